/*
 * Exercises the desktop host's four methods, appearance changes and the create, open and close
 * steps of media bookmarks, and then the same kind of calls through the main window's channel.
 * Each test gets a new window and host, while the temporary directory is shared by them all, so
 * files are kept apart by name. Requests go through one helper that expects a successful response,
 * so a refused argument shows up as a null value and not as an error. Bookmark tests follow one
 * path: a file becomes a bookmark, the bookmark is exchanged for a path and a token, and the token
 * is what closes the access. The open count is checked along the way to show that refusals leave
 * nothing open.
 */
#include "app/services/method_channel.h"
#include "runner/desktop_host.h"
#include "runner/main_window.h"
#include "support/test_registry.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestDesktopHost : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<DesktopHost> m_host;
    QStringList m_appearances;

    // The file object closes as the function returns, so the content is on disk before the caller
    // uses the path.
    QString makeFile(const QString &name, const QByteArray &content = "frame") {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // Sends a request straight to the host and returns only the value. Tests that expect another
    // kind of response call handle() themselves.
    QVariant call(const QString &method, const QVariant &argument = {}) {
        const auto answer = m_host->handle(method, argument);
        // QCOMPARE leaves the enclosing function with a bare return, which a function returning
        // QVariant cannot contain, hence the lambda. A mismatch is recorded as a failure, but
        // call() still goes on and returns the value.
        [&] { QCOMPARE(answer.kind, MethodResponse::Kind::Success); }();
        return answer.value;
    }

private slots:
    // Qt Test runs this before every test function and again for every data row, so recorded
    // appearances and open tokens never carry over.
    void init() {
        m_window = std::make_unique<QWidget>();
        m_appearances.clear();
        m_host = std::make_unique<DesktopHost>(m_window.get(), [this](const QString &mode) { m_appearances << mode; });
    }

    void setAppearance_data() {
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<QString>("applied");
        QTest::newRow("light") << QVariant(QStringLiteral("light")) << "light";
        QTest::newRow("dark") << QVariant(QStringLiteral("dark")) << "dark";
        QTest::newRow("system") << QVariant(QStringLiteral("system")) << "system";
        // From here on the rows hold unusable arguments: each must fall back to "system" instead
        // of being refused or passed on.
        QTest::newRow("empty text") << QVariant(QString()) << "system";
        QTest::newRow("no argument") << QVariant() << "system";
        QTest::newRow("not a text") << QVariant(3) << "system";
    }
    void setAppearance() {
        QFETCH(QVariant, argument);
        QFETCH(QString, applied);
        QVERIFY(call(QStringLiteral("setAppearance"), argument).isNull());
        // Comparing the whole list also proves that the callback ran exactly once.
        QCOMPARE(m_appearances, QStringList{applied});
    }

    void createRefusesBadArguments_data() {
        QTest::addColumn<QVariant>("argument");
        QTest::newRow("empty") << QVariant(QString());
        QTest::newRow("missing") << QVariant();
        QTest::newRow("not a text") << QVariant(QByteArray("x"));
        QTest::newRow("no such file") << QVariant(QStringLiteral("/nonexistent/clip.mp4"));
    }
    void createRefusesBadArguments() {
        QFETCH(QVariant, argument);
        // The refusal is a successful response with a null value, since call() checks the kind as
        // well.
        QVERIFY(call(QStringLiteral("createMediaBookmark"), argument).isNull());
    }

    void openGivesFreshTokensPerAccess() {
        const QString path = makeFile(QStringLiteral("clip.mp4"));
        const QString bookmark = call(QStringLiteral("createMediaBookmark"), path).toString();
        QVERIFY(!bookmark.isEmpty());
        // Standard padded base64, no line breaks.
        QVERIFY(QRegularExpression(QStringLiteral("\\A[A-Za-z0-9+/]+={0,2}\\z")).match(bookmark).hasMatch());
        // Padding brings the length to a multiple of four: 10 characters of data would need two
        // "=" to reach 12.
        QCOMPARE(bookmark.size() % 4, 0);

        const QVariantMap first = call(QStringLiteral("openMediaBookmark"), bookmark).toMap();
        const QVariantMap second = call(QStringLiteral("openMediaBookmark"), bookmark).toMap();
        QCOMPARE(first.value(QStringLiteral("path")).toString(), QFileInfo(path).canonicalFilePath());
        // QVariantMap keeps its keys sorted, so the order is fixed. The exact match also shows
        // that a current bookmark comes back without a "bookmark" entry.
        QCOMPARE(first.keys(), (QStringList{QStringLiteral("path"), QStringLiteral("token")}));
        const QString token = first.value(QStringLiteral("token")).toString();
        // Upper-case hexadecimal in groups of 8-4-4-4-12, without the braces QUuid adds by
        // default.
        QVERIFY(QRegularExpression(QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"))
                    .match(token)
                    .hasMatch());
        QVERIFY(token != second.value(QStringLiteral("token")).toString());
        // Accesses are counted per token, not per file: the same bookmark opened twice counts as
        // two.
        QCOMPARE(m_host->bookmarks().openCount(), 2);

        QVERIFY(call(QStringLiteral("closeMediaBookmark"), token).isNull());
        QCOMPARE(m_host->bookmarks().openCount(), 1);
        // Closing the first token must leave the second usable, although both stand for the same
        // file.
        QVERIFY(m_host->bookmarks().isOpen(second.value(QStringLiteral("token")).toString()));
        // Closing again, or a token never issued, changes nothing.
        QVERIFY(call(QStringLiteral("closeMediaBookmark"), token).isNull());
        QVERIFY(call(QStringLiteral("closeMediaBookmark"), QStringLiteral("UNKNOWN")).isNull());
        QVERIFY(call(QStringLiteral("closeMediaBookmark")).isNull());
        QCOMPARE(m_host->bookmarks().openCount(), 1);
    }

    void openRefusesWhatIsNotABookmark_data() {
        QTest::addColumn<QVariant>("argument");
        QTest::newRow("not base64") << QVariant(QStringLiteral("@@not base64@@"));
        // Ten characters, not a multiple of four: unpadded base64 is refused even though a lenient
        // decoder would take it.
        QTest::newRow("missing padding") << QVariant(QStringLiteral("eyJ2IjoxfQ"));
        QTest::newRow("line break") << QVariant(QStringLiteral("eyJ2\nIjoxfQ=="));
        QTest::newRow("base64 of junk") << QVariant(QString::fromLatin1(QByteArray("junk").toBase64()));
        // Well-formed JSON with an absolute path, so the version number is what sets this row
        // apart.
        QTest::newRow("wrong version") << QVariant(
            QString::fromLatin1(QByteArray(R"({"v":2,"path":"/etc/hostname"})").toBase64()));
        // The version is 1 here, which leaves the missing leading slash as the difference.
        QTest::newRow("relative path") << QVariant(
            QString::fromLatin1(QByteArray(R"({"v":1,"path":"etc/hostname"})").toBase64()));
        QTest::newRow("not a text") << QVariant(42);
        QTest::newRow("missing") << QVariant();
    }
    void openRefusesWhatIsNotABookmark() {
        QFETCH(QVariant, argument);
        QVERIFY(call(QStringLiteral("openMediaBookmark"), argument).isNull());
        // A refused bookmark must not leave a token behind.
        QCOMPARE(m_host->bookmarks().openCount(), 0);
    }

    // The bookmark is valid when made; only the later loss of its file makes the open return null,
    // again without a token.
    void openOfRemovedFileFails() {
        const QString path = makeFile(QStringLiteral("gone.png"));
        const QString bookmark = call(QStringLiteral("createMediaBookmark"), path).toString();
        QVERIFY(QFile::remove(path));
        QVERIFY(call(QStringLiteral("openMediaBookmark"), bookmark).isNull());
        QCOMPARE(m_host->bookmarks().openCount(), 0);
    }

    // A bookmark whose file was replaced still opens, but the answer then carries a third entry, a
    // new bookmark to store in place of the old one.
    void replacedFileIsStaleAndRefreshed() {
        const QString path = makeFile(QStringLiteral("logo.png"));
        const QString bookmark = call(QStringLiteral("createMediaBookmark"), path).toString();
        // A new file at the same path: a new inode.
        const QString other = makeFile(QStringLiteral("logo-new.png"), "other");
        // The replacement was written while the original still existed, so the two cannot share an
        // inode number. The original has to go first because QFile::rename does not overwrite an
        // existing file.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));

        const QVariantMap opened = call(QStringLiteral("openMediaBookmark"), bookmark).toMap();
        QCOMPARE(opened.value(QStringLiteral("path")).toString(), QFileInfo(path).canonicalFilePath());
        const QString refreshed = opened.value(QStringLiteral("bookmark")).toString();
        QVERIFY(!refreshed.isEmpty());
        QVERIFY(refreshed != bookmark);
        // The refreshed bookmark is current.
        QVERIFY(!call(QStringLiteral("openMediaBookmark"), refreshed).toMap().contains(QStringLiteral("bookmark")));
    }

    void unknownMethodIsNotImplemented() {
        // Calls handle() directly because call() would report anything but success as a failure.
        QCOMPARE(m_host->handle(QStringLiteral("quit"), {}).kind, MethodResponse::Kind::NotImplemented);
    }

    void everyCallIsNotImplementedOnceTheWindowIsGone() {
        const QString path = makeFile(QStringLiteral("a.png"));
        // Destroys the window but keeps the host. The file above exists, so a missing file cannot
        // be the reason for the answers below.
        m_window.reset();
        for (const char *method : {"setAppearance", "createMediaBookmark", "openMediaBookmark", "closeMediaBookmark"})
            QCOMPARE(m_host->handle(QString::fromLatin1(method), path).kind, MethodResponse::Kind::NotImplemented);
        QVERIFY(m_appearances.isEmpty());
    }

    // Covers both directions of the channel: requests to the host are answered while the window
    // exists, and the settings action sends one to the library.
    void mainWindowServesTheChannelAndSendsOpenSettings() {
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Orvanel"));
        QCOMPARE(window.minimumSize(), QSize(760, 520));
        // Asks for less than the minimum, so 400 by 300 has to end up as at least 760 by 520.
        window.resize(400, 300);
        QVERIFY(window.width() >= 760 && window.height() >= 520);

        auto &channel = desktopChannel();
        // The library's theme host alone writes the application palette.
        const QPalette before = QApplication::palette();
        QCOMPARE(channel.invokeHost(QStringLiteral("setAppearance"), QStringLiteral("dark")).kind,
                 MethodResponse::Kind::Success);
        QCOMPARE(QApplication::palette(), before);
        QCOMPARE(window.property("appearance").toString(), QStringLiteral("dark"));
        QCOMPARE(channel.invokeHost(QStringLiteral("nope")).kind, MethodResponse::Kind::NotImplemented);

        int opened = 0;
        // The handler captures a local counter by reference, so it must be removed before this
        // function ends.
        channel.setLibraryHandler([&](const QString &method, const QVariant &) {
            if (method == QLatin1String("openSettings")) ++opened;
            return MethodResponse::success();
        });
        auto *action = window.findChild<QAction *>(QStringLiteral("showSettingsAction"));
        QVERIFY(action);
        QVERIFY(action->shortcut().isEmpty());
        action->trigger();
        QCOMPARE(opened, 1);
        // An empty handler detaches the library side. The call below shows that the host side goes
        // on answering without it.
        channel.setLibraryHandler({});
        QCOMPARE(channel.invokeHost(QStringLiteral("setAppearance"), QStringLiteral("system")).kind,
                 MethodResponse::Kind::Success);
    }
};

// The test creates widgets, so the main function below is given QApplication and not
// QCoreApplication.
REGISTER_TEST(TestDesktopHost)
TEST_MAIN(QApplication)
#include "test_desktop_host.moc"
