// The save and open dialogs on top of the host's file-dialog plugin.
#include "drawing_screen/fake_file_dialogs.h"
#include "support/async_test.h"
#include "support/file_bytes.h"
#include "support/test_registry.h"

#include "app/services/desktop_dialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace screentest;

namespace {

// Restores HOME and USERPROFILE after a test changed them.
class EnvGuard {
public:
    // Both variables are read here, so the guard must be created before a test's first qputenv or
    // qunsetenv. Its destructor then restores them even when a failing QCOMPARE returns early from
    // the test function.
    EnvGuard() : m_home(read("HOME")), m_profile(read("USERPROFILE")) {}
    ~EnvGuard() {
        put("HOME", m_home);
        put("USERPROFILE", m_profile);
    }

private:
    // An unset variable becomes nullopt and a variable set to an empty text stays an empty array.
    // The difference matters because an empty HOME is a case of its own in the tests below.
    static std::optional<QByteArray> read(const char *name) {
        if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
        return qgetenv(name);
    }
    // Unsets the variable when it was absent before, since writing an empty value would not bring
    // that state back.
    static void put(const char *name, const std::optional<QByteArray> &value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    std::optional<QByteArray> m_home;
    std::optional<QByteArray> m_profile;
};

}  // namespace

// The dialog tests script the fake's answer, start the operation with testing::start and let
// QTRY_VERIFY run the event loop until it is done. Then they look at the calls the fake recorded,
// at the result or error, and at the files in the temporary folder. Q_OBJECT in a .cpp file is why
// the moc output is included at the very end.
class DesktopDialogsTest : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeFileDialogs> m_dialogs;
    // Held by pointer so that init() can swap in a new folder; destroying the old QTemporaryDir
    // also removes its files from disk.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QTemporaryDir &dir() { return *m_tmp; }

private slots:
    // Qt Test runs this before each test function and again before each data row. Checks such as
    // saves.size() being 1 rely on the fake starting without recorded calls.
    void init() {
        m_dialogs = installFakeDialogs();
        m_tmp = std::make_unique<QTemporaryDir>();
    }

    void startFolderFollowsTheEnvironment_data() {
        // The two environment columns are QVariant so that an invalid one can mean "unset" while
        // QVariant("") means "set but empty".
        QTest::addColumn<QVariant>("home");
        QTest::addColumn<QVariant>("profile");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("start");  // the folder does not exist: the dialog starts at home
        // HOME wins over USERPROFILE when both are set. The start value falls back to /h because
        // /h/Pictures is expected not to exist on the machine running the test.
        QTest::newRow("home, picture") << QVariant("/h") << QVariant("/p") << false << "/h/Pictures" << "/h";
        QTest::newRow("home, video") << QVariant("/h") << QVariant() << true << "/h/Movies" << "/h";
        // An empty HOME does not fall through to /p: the folder becomes "" + "/Pictures", and the
        // dialog's fallback is the empty home itself.
        QTest::newRow("empty home is used") << QVariant("") << QVariant("/p") << false << "/Pictures" << "";
        QTest::newRow("profile without home") << QVariant() << QVariant("/p") << true << "/p/Movies" << "/p";
        // With neither variable the home is ".", so the result depends on the working directory
        // having no Pictures folder.
        QTest::newRow("neither") << QVariant() << QVariant() << false << "./Pictures" << ".";
    }
    void startFolderFollowsTheEnvironment() {
        QFETCH(QVariant, home);
        QFETCH(QVariant, profile);
        QFETCH(bool, video);
        QFETCH(QString, folder);
        QFETCH(QString, start);
        EnvGuard guard;
        if (home.isValid())
            qputenv("HOME", home.toString().toUtf8());
        else
            qunsetenv("HOME");
        if (profile.isValid())
            qputenv("USERPROFILE", profile.toString().toUtf8());
        else
            qunsetenv("USERPROFILE");
        // defaultDirectory names the folder whether or not it exists; the fallback to home shows
        // up in the dialog's initialDirectory, checked further down.
        QCOMPARE(defaultDirectory(video), folder);

        // A cancelled dialog is enough here: the start folder is part of the request, and nothing
        // gets written.
        m_dialogs->answer = std::nullopt;
        auto out = testing::start(saveFileDialog("x", "webm", "clip", video));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->error);
        // Checked before indexing, because QCOMPARE leaves the function on a mismatch and so
        // protects the access to saves[0].
        QCOMPARE(m_dialogs->saves.size(), 1);
        QCOMPARE(m_dialogs->saves[0].initialDirectory, start);
    }

    void startsInThePicturesFolderOnlyWhenItExists_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("sub");
        QTest::newRow("picture") << false << "Pictures";
        QTest::newRow("video") << true << "Movies";
    }
    // Saves twice under the same HOME, before and after the subfolder is created. The second
    // result differs from the first, so the existence check has to be made per save and not
    // remembered.
    void startsInThePicturesFolderOnlyWhenItExists() {
        QFETCH(bool, video);
        QFETCH(QString, sub);
        EnvGuard guard;
        // Setting HOME is enough, as it takes precedence over whatever USERPROFILE holds.
        qputenv("HOME", dir().path().toUtf8());
        m_dialogs->answer = std::nullopt;
        auto missing = testing::start(saveFileDialog("x", "png", "a", video));
        QTRY_VERIFY(missing->done);
        QCOMPARE(m_dialogs->saves.last().initialDirectory, dir().path());
        QVERIFY(QDir(dir().path()).mkdir(sub));
        auto present = testing::start(saveFileDialog("x", "png", "a", video));
        QTRY_VERIFY(present->done);
        // The expected path is joined with the platform's own separator, so a backslash is wanted
        // on Windows.
        QCOMPARE(m_dialogs->saves.last().initialDirectory, dir().path() + QDir::separator() + sub);
    }

    void addsTheFormatsExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "drawing" << "drawing.png";
        // A different suffix is kept and the format's one is appended, so ".v2" is treated as part
        // of the name.
        QTest::newRow("another extension") << "drawing.v2" << "drawing.v2.png";
        QTest::newRow("its extension") << "drawing.png" << "drawing.png";
        // The suffix is matched without regard to case, and the name keeps the spelling the user
        // typed.
        QTest::newRow("upper-case extension") << "DRAWING.PNG" << "DRAWING.PNG";
    }
    void addsTheFormatsExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        m_dialogs->answer = dir().filePath(typed);
        auto out = testing::start(saveFileDialog("bytes", "png", "drawing", false));
        QTRY_VERIFY(out->done);
        QVERIFY2(!out->error, testing::errorText(out->error).c_str());
        QCOMPARE(out->value->value(), dir().filePath(written));
        // Listing the folder also proves that no second file was left under the typed name.
        QCOMPARE(QDir(dir().path()).entryList(QDir::Files), QStringList{written});
        QCOMPARE(testing::fileBytes(dir().filePath(written)), QByteArray("bytes"));
    }

    void errorReasonsInWords_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no folder") << ENOENT << "文件夹不存在";
        // ENOTDIR shares the text of ENOENT, since in both cases the folder part of the path does
        // not lead to a folder.
        QTest::newRow("part of the path is a file") << ENOTDIR << "文件夹不存在";
        QTest::newRow("no permission") << EACCES << "没有写入权限";
        QTest::newRow("disk full") << ENOSPC << "磁盘空间不足";
        QTest::newRow("read-only") << EROFS << "磁盘为只读";
        // The expected text is computed with strerror at run time, because it depends on the
        // platform and the locale.
        QTest::newRow("the rest keeps the system's text") << EIO << QString::fromLocal8Bit(std::strerror(EIO));
    }
    void errorReasonsInWords() {
        QFETCH(int, error);
        QFETCH(QString, reason);
        QCOMPARE(fileErrorReason(error), reason);
    }

    void missingFolderIsSaidInWords() {
        // The folder "gone" is not created by the save, so the write has to fail.
        m_dialogs->answer = dir().filePath("gone/drawing.png");
        auto out = testing::start(saveFileDialog("new", "png", "drawing", false));
        QTRY_VERIFY(out->done);
        QVERIFY(out->error);
        // The error arrives as a stored exception; rethrowing it is the way to check its type and
        // read its message.
        try {
            std::rethrow_exception(out->error);
        } catch (const FileWriteError &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("无法写入文件 %1（文件夹不存在）").arg(dir().filePath("gone/drawing.png")));
        } catch (...) {
            QFAIL("not a FileWriteError");
        }
    }

    void offersOneFilterOfTheExtension_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("label");
        // The label joins the upper-cased extension with a noun chosen by the video flag, not by
        // the extension: "webm" with true gives "WEBM 视频".
        QTest::newRow("webm video") << "webm" << true << "WEBM 视频";
        QTest::newRow("xlsx is a drawing too") << "xlsx" << false << "XLSX 图纸";
        QTest::newRow("svg") << "svg" << false << "SVG 图纸";
    }
    void offersOneFilterOfTheExtension() {
        QFETCH(QString, extension);
        QFETCH(bool, video);
        QFETCH(QString, label);
        auto out = testing::start(saveFileDialog("x", extension, "LED-完整图", video));
        QTRY_VERIFY(out->done);
        QCOMPARE(m_dialogs->saves.size(), 1);
        const auto &call = m_dialogs->saves[0];
        QCOMPARE(call.groups.size(), 1);
        QCOMPARE(call.groups[0].label, label);
        QCOMPARE(call.groups[0].extensions, QStringList{extension});
        QCOMPARE(call.suggestedName, "LED-完整图." + extension);
    }

    void suggestedNameLosesOnlySeparatorsAndControls() {
        // Both kinds of slash become an underscore, so a typed name cannot turn into a path.
        QCOMPARE(suggestedFileName("a/b\\c", "png"), QString("a_b_c.png"));
        // Newline, 0x7f and 0x85 are replaced one for one, hence two underscores between b and c.
        // The control characters are added as QChar because "\x85c" in a literal would take the c
        // as another hex digit.
        QCOMPARE(suggestedFileName(QString("a\nb") + QChar(0x7f) + QChar(0x85) + "c", "png"), QString("a_b__c.png"));
        // Spaces, brackets and trailing dots survive: ".." followed by ".xlsx" gives three dots.
        QCOMPARE(suggestedFileName("报价 (1) ..", "xlsx"), QString("报价 (1) ...xlsx"));
    }

    void cancelWritesNothing() {
        m_dialogs->answer = std::nullopt;
        auto out = testing::start(saveFileDialog("bytes", "png", "name", false));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->error);
        // Cancelling is a normal result: the operation has a value, and that value is an empty
        // optional.
        QVERIFY(!out->value->has_value());
        // NoDotAndDotDot is needed, as "." and ".." would otherwise keep the list from being
        // empty.
        QVERIFY(QDir(dir().path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    void writesAndReplacesTheChosenFile() {
        const QString path = dir().filePath("drawing.png");  // no extension is added to this
        // The old content is much longer than "new", so a write that failed to shorten the file
        // would leave a tail of "o" behind.
        QVERIFY(testing::writeFileBytes(path, QByteArray(10000, 'o')));
        m_dialogs->answer = path;
        auto out = testing::start(saveFileDialog("new", "png", "drawing", false));
        QTRY_VERIFY(out->done);
        QVERIFY2(!out->error, testing::errorText(out->error).c_str());
        QCOMPARE(out->value->value(), path);
        QCOMPARE(testing::fileBytes(path), QByteArray("new"));
        QCOMPARE(QDir(dir().path()).entryList(QDir::Files), QStringList{"drawing.png"});
    }

    void failedWriteKeepsTheOldFile() {
        // A name at the file system's length limit: the replacement cannot be
        // prepared beside it, so the write fails, and the file the user chose
        // to replace keeps its content (root included, unlike permissions).
        const QString path = dir().filePath(QString(250, 'a') + ".svg");
        // The name has 250 + 4 = 254 characters, which still fits the usual limit of 255, so this
        // direct write works while a longer temporary name does not.
        QVERIFY(testing::writeFileBytes(path, "old content"));
        m_dialogs->answer = path;
        auto out = testing::start(saveFileDialog("new", "svg", "old", false));
        QTRY_VERIFY(out->done);
        QVERIFY(out->error);
        QCOMPARE(testing::fileBytes(path), QByteArray("old content"));
        QCOMPARE(QDir(dir().path()).entryList(QDir::Files).size(), 1);
    }

    void folderChosenAsFileFails() {
        m_dialogs->answer = dir().path();
        auto out = testing::start(saveFileDialog("new", "svg", "x", false));
        QTRY_VERIFY(out->done);
        QVERIFY(out->error);
        try {
            std::rethrow_exception(out->error);
        } catch (const FileWriteError &error) {
            // Only the path is looked for, which leaves the wording around it and the reason open.
            QVERIFY(error.message().contains(dir().path()));
        } catch (...) {
            QFAIL("not a FileWriteError");
        }
    }

    void openDialogOffersOneGroup_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("extensions");
        // Lists are compared in order, so the sequence of the extensions is part of the
        // expectation.
        QTest::newRow("video") << true << "视频" << QStringList{"mp4", "webm", "mov", "m4v", "avi", "mkv"};
        QTest::newRow("picture") << false << "图片" << QStringList{"png", "jpg", "jpeg", "gif", "bmp", "webp"};
    }
    void openDialogOffersOneGroup() {
        QFETCH(bool, video);
        QFETCH(QString, label);
        QFETCH(QStringList, extensions);
        // The path has no extension and need not exist: the open dialog's answer is expected back
        // unchanged.
        m_dialogs->answer = QString("/media/clip");
        auto out = testing::start(openMediaDialog(video));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->value->value(), QString("/media/clip"));
        QCOMPARE(m_dialogs->opens.size(), 1);
        QCOMPARE(m_dialogs->opens[0].size(), 1);
        QCOMPARE(m_dialogs->opens[0][0].label, label);
        QCOMPARE(m_dialogs->opens[0][0].extensions, extensions);

        m_dialogs->answer = std::nullopt;
        auto cancelled = testing::start(openMediaDialog(video));
        QTRY_VERIFY(cancelled->done);
        QVERIFY(!cancelled->value->has_value());
    }
};

REGISTER_TEST(DesktopDialogsTest)
#include "test_desktop_dialogs.moc"
