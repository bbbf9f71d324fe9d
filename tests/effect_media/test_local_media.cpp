/*
 * Checks LocalMediaLinks from both sides: the small JSON files it keeps, one per account, project
 * and key, and the calls it makes to the desktop host for bookmarks. The file tests write a link,
 * read it back and list the folder for leftovers. The bookmark tests first install a host handler,
 * either a FakeHost that records calls or a real MediaBookmarks, then run the task through
 * finish() and compare outcome and calls. That handler is global to the process, so cleanup() has
 * to clear it between tests.
 */
#include "effect_media/media_test_support.h"
#include "effect_media/test_effect_media.h"

#include "app/effect/local_media.h"
#include "app/services/method_channel.h"
#include "runner/media_bookmarks.h"
#include "support/async_test.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>

using namespace effect;
using mediatest::messageOf;

// A column type for addColumn and QFETCH has to be known to QMetaType.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A scripted host side of the desktop channel that records every call.
struct FakeHost {
    // Kept in call order, such as "openMediaBookmark old", so comparing the whole list also shows
    // that no further call was made.
    QStringList calls;  // "method argument"
    // May stay empty; the host then answers "not implemented" but still records the call.
    std::function<MethodResponse(const QString &, const QVariant &)> answer;

    // The handler holds `this`, so the FakeHost must not move and must live until the last call
    // through the channel.
    void install() {
        desktopChannel().setHostHandler([this](const QString &method, const QVariant &argument) {
            // Recorded before answering, so refused calls are listed too.
            calls << method + QLatin1Char(' ') + argument.toString();
            return answer ? answer(method, argument) : MethodResponse::notImplemented();
        });
    }
};

// Starts a task and waits up to 5 s for it on the test's own event loop. The outcome carries
// either a value or an error, so callers look at `error` before they use `value`.
template <typename T>
std::shared_ptr<testing::Outcome<T>> finish(QCoro::Task<T> task) {
    auto out = testing::start(std::move(task));
    // The macro leaves its function with a bare `return` on failure, which would not compile in a
    // function that gives back a pointer, hence the lambda. After a timeout the test is marked as
    // failed, but the caller goes on with an unfinished outcome.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(out->done, 5000); }();
    return out;
}

// Lists what lies below `root` by relative path: with root "/t", the entry "/t/YQ==" is cut at 2 +
// 1 characters and gives "YQ==". Hidden entries are included so that a leftover whose name starts
// with a dot is seen.
QStringList allEntries(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size() + 1);
    // The iterator promises no order, and the tests compare whole lists.
    out.sort();
    return out;
}

// The URL alphabet has "-" and "_" in place of "+" and "/", so an encoded part cannot hold a
// slash. Padding is kept: "a" gives "YQ==".
QString b64(const QString &s) { return QString::fromLatin1(s.toUtf8().toBase64(QByteArray::Base64UrlEncoding)); }

// An action that records the link it got and yields its path.
QCoro::Task<QString> recordLink(MediaLink link, std::shared_ptr<std::optional<MediaLink>> seen, bool fail) {
    *seen = link;
    // Thrown after the link is stored, so a failing action still shows that it ran and what it was
    // given.
    if (fail) throw MediaError(MediaError::Kind::Format, QStringLiteral("图片无法解码。"));
    co_return link.path;
}

}  // namespace

// The installed handlers refer to local objects of the test that has just ended. Clearing them
// keeps a later test from calling into a dead object, and gives the "no handler" rows the empty
// channel they count on.
void LocalMediaTest::cleanup() { desktopChannel().setHostHandler({}); }

void LocalMediaTest::writeThenReadEachKey_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<QString>>("bookmark");
    QTest::newRow("ids and a bookmark") << "u-1001" << "6f1c2a9e-0b7d-4c1e-9a55-3d2f8e7b1c40"
                                        << "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d" << std::optional<QString>("Ym9vaw==");
    // A link without a bookmark is written with an explicit null, not by leaving the key out.
    QTest::newRow("null bookmark") << "u" << "p" << "k" << std::optional<QString>();
    // Slashes, dots and other characters no file name may hold.
    QTest::newRow("hostile ids") << "../../etc" << "a/b\\c:d*?\"<>|" << ".." << std::optional<QString>("x");
    // The byte counts choose the padding: the account has 6 UTF-8 bytes and needs none, the
    // project has 6 + 4 = 10 and gets two "=", and "ab" has 2 and gets one.
    QTest::newRow("chinese, emoji, 1 and 2 pad characters")
        << QStringLiteral("用户") << QStringLiteral("项目🎬") << "ab" << std::optional<QString>();
}

void LocalMediaTest::writeThenReadEachKey() {
    QFETCH(QString, account);
    QFETCH(QString, project);
    QFETCH(QString, key);
    QFETCH(std::optional<QString>, bookmark);
    // Built without a folder, so it uses the application data folder that is worked out again
    // below.
    const LocalMediaLinks links;
    const QString root = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/video_media";
    QCOMPARE(links.root(), root);
    const QString file = links.file(account, project, key);
    // The parts are encoded one by one, which keeps the slash in "a/b" from adding a folder level.
    QCOMPARE(file, root + "/" + b64(account) + "/" + b64(project) + "/" + b64(key) + ".json");
    // The key ".." becomes "Li4=", so no part can climb out of the root.
    QVERIFY(!file.mid(root.size() + 1).contains(".."));

    // The path has quotes and non-ASCII letters to show how both are stored.
    const MediaLink link{QStringLiteral("/home/u/视频/a \"b\".mp4"), bookmark};
    auto written = finish(links.write(account, project, key, link));
    QVERIFY2(!written->error, qPrintable(messageOf(written->error)));
    // The bytes are compared, not the parsed values: path comes before bookmark, there are no
    // blanks, quotes are escaped and Chinese text stays as UTF-8. The bookmark is pasted in
    // without escaping, which works because the rows use plain letters, digits and "=".
    const QByteArray expected = bookmark ? "{\"path\":\"/home/u/视频/a \\\"b\\\".mp4\",\"bookmark\":\"" +
                                               bookmark->toUtf8() + "\"}"
                                         : QByteArray("{\"path\":\"/home/u/视频/a \\\"b\\\".mp4\",\"bookmark\":null}");
    QCOMPARE(testing::fileBytes(file), expected);

    auto read = finish(links.read(account, project, key));
    QVERIFY(!read->error);
    QCOMPARE(*read->value, std::optional<MediaLink>(link));
    // Another key of the same record has no link.
    auto other = finish(links.read(account, project, key + "x"));
    // A link that was never written is a null value, not an error.
    QVERIFY(!other->error);
    QCOMPARE(*other->value, std::optional<MediaLink>());
}

void LocalMediaTest::secondWriteReplacesAtomically() {
    QTemporaryDir dir;
    const LocalMediaLinks links(dir.path());
    auto first = finish(links.write("a", "p", "k", {"/one.png", "b1"}));
    QVERIFY(!first->error);
    // Has no bookmark, so any trace of "b1" in the result would mean that the two writes had been
    // mixed.
    auto second = finish(links.write("a", "p", "k", {"/two.png", std::nullopt}));
    QVERIFY(!second->error);
    // One file with the second content, no temporary folder left behind.
    QCOMPARE(allEntries(dir.path()),
             (QStringList{b64("a"), b64("a") + "/" + b64("p"), b64("a") + "/" + b64("p") + "/" + b64("k") + ".json"}));
    auto read = finish(links.read("a", "p", "k"));
    QCOMPARE(*read->value, std::optional<MediaLink>(MediaLink{"/two.png", std::nullopt}));

    // A write that cannot happen (its target is a folder) fails and leaves
    // nothing behind.
    const QString blocked = links.file("a", "p", "k2");
    // Makes the target's own name a folder with something in it, which a file cannot replace.
    QVERIFY(QDir().mkpath(blocked + "/inside"));
    auto refused = finish(links.write("a", "p", "k2", {"/three.png", std::nullopt}));
    QVERIFY(refused->error);
    QCOMPARE(messageOf(refused->error), QStringLiteral("本机素材关联无法保存。"));
    QCOMPARE(allEntries(dir.path() + "/" + b64("a") + "/" + b64("p")),
             (QStringList{b64("k") + ".json", b64("k2") + ".json", b64("k2") + ".json/inside"}));
    // The refused write must leave the link of the neighbouring key as it was.
    read = finish(links.read("a", "p", "k"));
    QCOMPARE(read->value->value().path, QStringLiteral("/two.png"));
}

// The rows leave out one part at a time, so a check that covered fewer than the three parts would
// be noticed.
void LocalMediaTest::emptyPartIsRefused_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("key");
    QTest::newRow("account") << "" << "p" << "k";
    QTest::newRow("record id") << "a" << "" << "k";
    QTest::newRow("media key") << "a" << "p" << "";
}

void LocalMediaTest::emptyPartIsRefused() {
    QFETCH(QString, account);
    QFETCH(QString, project);
    QFETCH(QString, key);
    QTemporaryDir dir;
    const LocalMediaLinks links(dir.path());
    // file() throws at the call itself; write() and read() are tasks, so the same refusal reaches
    // the test through the outcome.
    QVERIFY_THROWS_EXCEPTION(MediaError, links.file(account, project, key));
    auto written = finish(links.write(account, project, key, {"/x.png", std::nullopt}));
    QCOMPARE(messageOf(written->error), QStringLiteral("本机素材关联无效。"));
    auto read = finish(links.read(account, project, key));
    QCOMPARE(messageOf(read->error), QStringLiteral("本机素材关联无效。"));
    // The refusal has to come before any folder is made. An empty part encodes to nothing, so an
    // empty account with "p" and "k" would otherwise land in "cA==/aw==.json", one level too high.
    QCOMPARE(allEntries(dir.path()), QStringList());
}

// Two groups: JSON of the wrong shape counts as having no link, while text that is not JSON at all
// is an error.
void LocalMediaTest::readOfWrongContent_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");  // empty: null link
    QTest::newRow("array") << QByteArray("[\"/x\",null]") << "";
    QTest::newRow("path not text") << QByteArray("{\"path\":3,\"bookmark\":null}") << "";
    // A missing bookmark is not read as null; the key has to be present.
    QTest::newRow("bookmark missing") << QByteArray("{\"path\":\"/x\"}") << "";
    QTest::newRow("bookmark not text") << QByteArray("{\"path\":\"/x\",\"bookmark\":false}") << "";
    // Path and bookmark are well formed here, so it is the deeply nested extra member that makes
    // the link null.
    QTest::newRow("nested deeply") << QByteArray("{\"path\":\"/x\",\"bookmark\":null,\"n\":[[[[[[[[[[1]]]]]]]]]]}")
                                   << "";
    QTest::newRow("not json") << QByteArray("{\"path\":") << QStringLiteral("本机素材关联格式无效。");
    // An existing but empty file is an error, unlike a file that does not exist.
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("本机素材关联格式无效。");
}

void LocalMediaTest::readOfWrongContent() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const LocalMediaLinks links(dir.path());
    const QString file = links.file("a", "p", "k");
    // The content is written without links.write(), which would have made the folders itself.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Flushes the content, which read() would otherwise not see in the file.
    f.close();
    auto read = finish(links.read("a", "p", "k"));
    if (error.isEmpty()) {
        QVERIFY2(!read->error, qPrintable(messageOf(read->error)));
        QCOMPARE(*read->value, std::optional<MediaLink>());
    } else {
        QCOMPARE(messageOf(read->error), error);
    }
}

// No row expects an error: when the host gives no bookmark, the link is just the path without one.
void LocalMediaTest::captureAsksTheHost_data() {
    QTest::addColumn<int>("kind");  // 0 no handler, 1 error, 2 null, 3 bookmark
    QTest::addColumn<std::optional<QString>>("bookmark");
    QTest::newRow("no handler") << 0 << std::optional<QString>();
    QTest::newRow("platform error") << 1 << std::optional<QString>();
    QTest::newRow("null answer") << 2 << std::optional<QString>();
    QTest::newRow("bookmark") << 3 << std::optional<QString>("Qk0=");
}

void LocalMediaTest::captureAsksTheHost() {
    QFETCH(int, kind);
    QFETCH(std::optional<QString>, bookmark);
    FakeHost host;
    host.answer = [kind](const QString &, const QVariant &) {
        switch (kind) {
        case 1: return MethodResponse::error("PLATFORM", "denied");
        case 2: return MethodResponse::success();
        // Reached with kind 3; kind 0 installs no handler, so its answer is not asked for.
        default: return MethodResponse::success(QStringLiteral("Qk0="));
        }
    };
    // For kind 0 the channel stays as cleanup() left it, without a handler.
    if (kind != 0) host.install();
    auto out = finish(LocalMediaLinks().capture("/m/a.mp4"));
    QVERIFY(!out->error);
    // The path comes back exactly as given; the host adds nothing but the bookmark.
    QCOMPARE(*out->value, (MediaLink{"/m/a.mp4", bookmark}));
    if (kind != 0) QCOMPARE(host.calls, QStringList{"createMediaBookmark /m/a.mp4"});
}

void LocalMediaTest::withFileWithoutBookmarkCallsNoHost() {
    FakeHost host;
    // The host is ready to answer, so the empty call list below shows that it was not asked, not
    // that it was absent.
    host.answer = [](const QString &, const QVariant &) { return MethodResponse::success(); };
    host.install();
    auto seen = std::make_shared<std::optional<MediaLink>>();
    auto out = finish(LocalMediaLinks().withFile<QString>({"/m/a.png", std::nullopt}, [seen](MediaLink link) {
        return recordLink(std::move(link), seen, false);
    }));
    QVERIFY(!out->error);
    QCOMPARE(*out->value, QStringLiteral("/m/a.png"));
    // The first star opens the shared pointer, the second the optional, which is filled once the
    // action has run.
    QCOMPARE(**seen, (MediaLink{"/m/a.png", std::nullopt}));
    QCOMPARE(host.calls, QStringList());
}

// The three flags vary the open answer, the action and the close answer; the last row makes two
// steps fail to see which error wins.
void LocalMediaTest::withFileOpensAndClosesTheAccess_data() {
    QTest::addColumn<bool>("renewed");
    QTest::addColumn<bool>("actionFails");
    QTest::addColumn<bool>("closeFails");
    QTest::newRow("plain") << false << false << false;
    QTest::newRow("renewed bookmark") << true << false << false;
    QTest::newRow("action fails") << false << true << false;
    QTest::newRow("close fails") << false << false << true;
    QTest::newRow("action and close fail") << false << true << true;
}

void LocalMediaTest::withFileOpensAndClosesTheAccess() {
    QFETCH(bool, renewed);
    QFETCH(bool, actionFails);
    QFETCH(bool, closeFails);
    FakeHost host;
    // Captures by reference, which holds because finish() waits for the task while these locals
    // are alive.
    host.answer = [&](const QString &method, const QVariant &) {
        if (method == "openMediaBookmark") {
            QVariantMap answer{{"path", "/resolved/a.png"}, {"token", "T1"}};
            // The key is there just for a renewed bookmark; without it the caller keeps the one it
            // had.
            if (renewed) answer.insert("bookmark", "new");
            return MethodResponse::success(answer);
        }
        if (method == "closeMediaBookmark" && closeFails) return MethodResponse::error("PLATFORM", "gone");
        return MethodResponse::success();
    };
    host.install();
    auto seen = std::make_shared<std::optional<MediaLink>>();
    // The stored path differs from the resolved one, so the link seen by the action shows which of
    // them was used.
    auto out = finish(LocalMediaLinks().withFile<QString>({"/old/a.png", "old"}, [seen, actionFails](MediaLink link) {
        return recordLink(std::move(link), seen, actionFails);
    }));
    // Closed with the token, after the action, whatever the action did.
    QCOMPARE(host.calls, (QStringList{"openMediaBookmark old", "closeMediaBookmark T1"}));
    // The action gets the path the host resolved, together with the renewed bookmark or, if there
    // is none, the old one.
    QCOMPARE(**seen, (MediaLink{"/resolved/a.png", renewed ? "new" : "old"}));
    // The order of these branches is the rule: the action's error comes before a close error, so
    // with both failing "图片无法解码。" is expected. A close error after a good action still fails the
    // whole call, and its value is lost.
    if (actionFails)
        QCOMPARE(messageOf(out->error), QStringLiteral("图片无法解码。"));
    else if (closeFails)
        QCOMPARE(messageOf(out->error), QStringLiteral("素材访问无法关闭。"));
    else
        QCOMPARE(*out->value, QStringLiteral("/resolved/a.png"));
}

// The message is the same for the five rows; they differ in the error kind and in whether a close
// call must follow.
void LocalMediaTest::withFileRefusedBookmark_data() {
    QTest::addColumn<int>("kind");  // 0 null, 1 channel error, 2 no handler, 3 map without path, 4 not a map
    QTest::addColumn<int>("errorKind");
    QTest::addColumn<QStringList>("calls");
    // Null is how the host says that the bookmark leads to no file, hence the File kind; the other
    // rows are faults of the channel or its answer.
    QTest::newRow("null answer") << 0 << int(MediaError::Kind::File) << QStringList{"openMediaBookmark b"};
    QTest::newRow("channel error") << 1 << int(MediaError::Kind::Platform) << QStringList{"openMediaBookmark b"};
    QTest::newRow("no host") << 2 << int(MediaError::Kind::Platform) << QStringList{};
    // Opened but unusable: the access is given back.
    QTest::newRow("no path") << 3 << int(MediaError::Kind::Platform)
                             << QStringList{"openMediaBookmark b", "closeMediaBookmark T"};
    // An answer that is no map carries no token, so there is nothing to close.
    QTest::newRow("not a map") << 4 << int(MediaError::Kind::Platform) << QStringList{"openMediaBookmark b"};
}

void LocalMediaTest::withFileRefusedBookmark() {
    QFETCH(int, kind);
    QFETCH(int, errorKind);
    QFETCH(QStringList, calls);
    FakeHost host;
    host.answer = [kind](const QString &method, const QVariant &) {
        // Lets the close call of the "no path" row succeed, so its error can come from the open
        // answer alone.
        if (method != "openMediaBookmark") return MethodResponse::success();
        switch (kind) {
        case 0: return MethodResponse::success();
        case 1: return MethodResponse::error("PLATFORM", "stale");
        case 3: return MethodResponse::success(QVariantMap{{"token", "T"}});
        default: return MethodResponse::success(QStringLiteral("/x"));
        }
    };
    if (kind != 2) host.install();
    auto seen = std::make_shared<std::optional<MediaLink>>();
    auto out = finish(LocalMediaLinks().withFile<QString>({"/a.png", "b"}, [seen](MediaLink link) {
        return recordLink(std::move(link), seen, false);
    }));
    QVERIFY(out->error);
    QCOMPARE(messageOf(out->error), QStringLiteral("素材无法读取。"));
    // The kind can be read just from the typed exception, so the stored error is thrown again; an
    // error of another type would not be caught here.
    try {
        std::rethrow_exception(out->error);
    } catch (const MediaError &e) {
        QCOMPARE(int(e.kind()), errorKind);
    }
    QVERIFY(!seen->has_value());  // the action never ran
    QCOMPARE(host.calls, calls);
}

// The host's real bookmark record: capture, then open after the file was
// replaced (stale bookmark renewed); every access is closed afterwards.
void LocalMediaTest::withFileThroughTheRealBookmarkRecord() {
    QTemporaryDir dir;
    const QString path = dir.filePath("clip 1.mp4");
    auto writeFile = [&](const QByteArray &bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    writeFile("first");
    MediaBookmarks bookmarks;
    // Puts MediaBookmarks behind the channel: an empty result becomes a null answer, and an opened
    // one becomes a map of path and token, with a bookmark added if it was refreshed.
    desktopChannel().setHostHandler([&bookmarks](const QString &method, const QVariant &argument) {
        const QString text = argument.toString();
        if (method == "createMediaBookmark") {
            const auto b = bookmarks.create(text);
            return MethodResponse::success(b ? QVariant(*b) : QVariant());
        }
        if (method == "openMediaBookmark") {
            const auto opened = bookmarks.open(text);
            if (!opened) return MethodResponse::success();
            QVariantMap answer{{"path", opened->path}, {"token", opened->token}};
            if (opened->refreshedBookmark) answer.insert("bookmark", *opened->refreshedBookmark);
            return MethodResponse::success(answer);
        }
        // Whatever is neither create nor open is taken as the close call, whose argument is the
        // token.
        bookmarks.close(text);
        return MethodResponse::success();
    });
    const LocalMediaLinks links;
    auto captured = finish(links.capture(path));
    // Without a bookmark, withFile() would not ask the host and the rest would test nothing.
    QVERIFY(captured->value->bookmark.has_value());

    // A new file at the same path (a new inode while the old one still exists).
    {
        // The braces close the file, and so write its bytes, before it is renamed.
        QFile f(path + ".new");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("second");
    }
    // std::rename replaces an existing target in one step, while QFile::rename refuses to
    // overwrite.
    QVERIFY(std::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()) == 0);
    auto seen = std::make_shared<std::optional<MediaLink>>();
    auto out = finish(links.withFile<QString>(*captured->value, [seen](MediaLink link) {
        return recordLink(std::move(link), seen, false);
    }));
    QVERIFY2(!out->error, qPrintable(messageOf(out->error)));
    QVERIFY(seen->has_value());
    // Compared in canonical form, since the resolved path may spell the same file differently.
    QCOMPARE(QFileInfo((*seen)->path).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
    QVERIFY((*seen)->bookmark != captured->value->bookmark);  // renewed
    // The count falls back to zero just when each opened token has been closed.
    QCOMPARE(bookmarks.openCount(), 0);

    // The first bookmark is used again after its file has gone, so the open is refused. `seen`
    // still holds the earlier link, hence the message and the open count are what is checked.
    QFile::remove(path);
    auto gone = finish(links.withFile<QString>(*captured->value, [seen](MediaLink link) {
        return recordLink(std::move(link), seen, false);
    }));
    QCOMPARE(messageOf(gone->error), QStringLiteral("素材无法读取。"));
    QCOMPARE(bookmarks.openCount(), 0);
}
