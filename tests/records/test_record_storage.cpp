// Local record storage, the atomic write it goes through, and the draft id.
#include "app/cloud/export_draft.h"
#include "app/services/atomic_file.h"
#include "app/services/cloud_projects.h"
#include "app/services/record_storage.h"
#include "app/services/stale_staging.h"
#include "records/records_test.h"
#include "support/async_test.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Json = nlohmann::ordered_json;
using Record = RecordStorage::Record;

namespace {

// Nothing here waits after start(), so a read that is still running, one that failed and a record
// that reads as none all come back as a null pointer.
Record readNow(const RecordStorage &storage, const QString &name) {
    auto outcome = testing::start(storage.read(name));
    return outcome->done && outcome->value ? *outcome->value : nullptr;
}

// Gives back the exception of the write, or null when it succeeded, so `!writeNow(...)` means the
// write went through. A write that has not finished gets a runtime_error of its own, so it passes
// neither for a success nor for the RecordStorageError that the failure tests look for.
std::exception_ptr writeNow(const RecordStorage &storage, const QString &name, Json object) {
    auto outcome = testing::start(storage.write(name, std::move(object)));
    return outcome->done ? outcome->error : std::make_exception_ptr(std::runtime_error("write did not finish"));
}

// Writes past RecordStorage and its cache, which is how tests change the disk behind the storage's
// back. The result of mkpath is not checked, since a folder that could not be made lets open()
// fail. The file is flushed and closed when `file` goes out of scope, before the caller goes on.
bool writeText(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Leftovers of atomic writes anywhere below `folder`.
QStringList temporaryFolders(const QString &folder) {
    QStringList found;
    QDir dir(folder);
    // Names with a leading dot count as hidden on Unix, so QDir::Hidden is needed to see the
    // staging folders at all. NoDotAndDotDot keeps the recursion from walking into the folder
    // itself or its parent.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.fileName().startsWith(QLatin1String(".tmp-"))) found.append(entry.filePath());
        found += temporaryFolders(entry.filePath());
    }
    return found;
}

}  // namespace

// Each test works below a temporary folder that is set as the static storage root. The tests reuse
// the owner "u1" with the same kinds and record names, so they also count on a record cached in
// one test not turning up in the next one under its new root.
class RecordStorageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;

private slots:
    // Runs before each test function and each data row. Assigning m_root deletes the folder of the
    // test before, and a failed check here makes Qt Test skip the test itself.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        RecordStorage::setRootOverride(m_root->path());
    }
    void cleanup() { RecordStorage::setRootOverride(std::nullopt); }

    // The folder is the URL-safe base64 of the owner's UTF-8 bytes with the padding kept. "a" is
    // 0x61, or 01100001: the six-bit groups 011000 and 010000 give "Y" and "Q", and "==" fills up
    // to four characters. Six bytes, as in "public", need no padding.
    void ownerFolder_data() {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("folder");
        QTest::newRow("six bytes, no padding") << QStringLiteral("public") << QStringLiteral("cHVibGlj");
        QTest::newRow("one byte over") << QStringLiteral("a") << QStringLiteral("YQ==");
        QTest::newRow("two bytes over") << QStringLiteral("ab") << QStringLiteral("YWI=");
        QTest::newRow("url alphabet -") << QStringLiteral("?"
                                                          "?>")
                                        << QStringLiteral("Pz8-");
        // Three times 3F ends in the group 63, which is "_" here. The plain alphabet has "/"
        // there, and that would split the owner's folder into two path levels.
        QTest::newRow("url alphabet _") << QStringLiteral("?"
                                                          "??")
                                        << QStringLiteral("Pz8_");
        // The dots and the slash are encoded like other bytes, so this owner gets one folder below
        // "records" and does not climb out of it.
        QTest::newRow("slash stays inside") << QStringLiteral("../x") << QStringLiteral("Li4veA==");
        QTest::newRow("chinese utf-8") << QStringLiteral("用户") << QStringLiteral("55So5oi3");
    }
    // For "public" the key is "cHVibGlj/video" and the file is
    // <root>/records/cHVibGlj/video/history.json: root, "records", encoded owner, kind, then the
    // record name with ".json".
    void ownerFolder() {
        QFETCH(QString, owner);
        QFETCH(QString, folder);
        RecordStorage storage(owner, ProjectKind::video);
        QCOMPARE(storage.folderKey(), folder + QStringLiteral("/video"));
        QCOMPARE(storage.filePath(QStringLiteral("history")),
                 m_root->path() + QStringLiteral("/records/") + folder + QStringLiteral("/video/history.json"));
    }

    void defaultRootIsApplicationSupport() {
        // init() has set an override, which must go before root() can show its default.
        RecordStorage::setRootOverride(std::nullopt);
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(RecordStorage::root(), expected);
        // The test harness points XDG_DATA_HOME at a fresh folder.
        QVERIFY(expected.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    }

    void writeKeepsKeyOrderCompactAndLeavesNothingBehind() {
        RecordStorage storage(QStringLiteral("u1"), QStringLiteral("quote-production"));
        // The keys are in no sorted order, "time" before "rows" and "zeta" before "alpha", so a
        // JSON type that sorts its keys would fail the byte comparison below. ordered_json keeps
        // the order of insertion.
        Json object = Json::object();
        object["time"] = 5;
        object["rows"] = Json::array({Json{{"zeta", 1}, {"alpha", "二"}}});
        object["cursor"] = nullptr;
        QVERIFY(!writeNow(storage, QStringLiteral("history"), object));
        // Compares raw bytes: no spaces or line breaks, the Chinese character as plain UTF-8 and
        // not as an escape, and a null cursor written out and not left away.
        QCOMPARE(testing::fileBytes(storage.filePath(QStringLiteral("history"))),
                 QByteArray(R"({"time":5,"rows":[{"zeta":1,"alpha":"二"}],"cursor":null})"));
        QVERIFY(!writeNow(storage, QStringLiteral("pending"), object));
        QVERIFY(temporaryFolders(m_root->path()).isEmpty());

        // A fresh process (cold cache) reads back the same object.
        RecordStorage::clearCache();
        Record back = readNow(storage, QStringLiteral("history"));
        QVERIFY(back);
        QCOMPARE(back->dump(), object.dump());
    }

    void secondReadComesFromTheCache() {
        RecordStorage storage(QStringLiteral("u1"), ProjectKind::drawing);
        const QString path = storage.filePath(QStringLiteral("history"));
        QVERIFY(writeText(path, R"({"time":1})"));
        Record first = readNow(storage, QStringLiteral("history"));
        QVERIFY(first);
        // Changes the file without telling the storage, so a second read that went to the disk
        // would give 2.
        QVERIFY(writeText(path, R"({"time":2})"));
        // A separate RecordStorage with the same owner and kind gets the same object, so the cache
        // is shared between instances and not held by one of them.
        Record second = readNow(RecordStorage(QStringLiteral("u1"), ProjectKind::drawing), QStringLiteral("history"));
        QCOMPARE(second.get(), first.get());  // the very object, not a copy, and no disk read
        QCOMPARE((*second)["time"].get<int>(), 1);
    }

    void unusableFileReadsAsNoneAndIsNotCached_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("not json") << QByteArray("{time:");
        QTest::newRow("empty") << QByteArray();
        // nlohmann's parser skips a leading byte order mark by itself, so refusing this file takes
        // a check apart from the parser.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{}");
        // The byte FF does not occur in valid UTF-8, though the JSON around it is well formed.
        QTest::newRow("bad utf-8") << QByteArray("{\"a\":\"\xff\"}");
        QTest::newRow("too deep") << QByteArray(200, '[') + QByteArray(200, ']');
    }
    void unusableFileReadsAsNoneAndIsNotCached() {
        QFETCH(QByteArray, content);
        RecordStorage storage(QStringLiteral("u1"), ProjectKind::drawing);
        const QString path = storage.filePath(QStringLiteral("history"));
        QVERIFY(writeText(path, content));
        QVERIFY(!readNow(storage, QStringLiteral("history")));
        // exists() answers for the file's presence and not for its content, so a record can exist
        // and still read as none.
        QVERIFY(storage.exists(QStringLiteral("history")));
        // Had the failed read been remembered as "none", this good file would not be seen.
        QVERIFY(writeText(path, R"({"time":3})"));
        Record again = readNow(storage, QStringLiteral("history"));
        QVERIFY(again);
        QCOMPARE((*again)["time"].get<int>(), 3);
    }

    void fileThatIsNoPlainFileReadsAsNoneAtOnce() {
        RecordStorage storage(QStringLiteral("u1"), QStringLiteral("quote-production"));
        const QString path = storage.filePath(QStringLiteral("draft"));
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // Opening a FIFO for reading normally blocks until somebody opens it for writing, so a
        // read that simply opens the path would hang here.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // Should the read wait for a writer, this one comes after a while
        // with a good record, so that the wait ends and shows.
        std::atomic<bool> done = false;
        // The loop runs for at most 200 rounds of 10 ms, about two seconds, and only sleeps for
        // the first 50. A reader that blocks is thus let go after 500 ms at the earliest, clearly
        // past the 400 ms allowed below.
        std::thread writer([&done, fifo = QFile::encodeName(path)] {
            for (int i = 0; i < 200 && !done; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (i < 50) continue;
                // With O_NONBLOCK a write-only open of a FIFO without a reader fails at once. A
                // blocking open would hang this thread, and then join() as well, in the good case
                // where nobody reads.
                const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) continue;  // nobody reading
                [[maybe_unused]] const ssize_t n = ::write(fd, "{\"time\":1}", 10);
                ::close(fd);
                return;
            }
        });
        QElapsedTimer clock;
        clock.start();
        const Record read = readNow(storage, QStringLiteral("draft"));
        const qint64 took = clock.elapsed();
        done = true;
        // The join comes before the checks because a failed QVERIFY returns from the function, and
        // destroying a std::thread that is still joinable ends the whole process.
        writer.join();
        QVERIFY(!read);
        QVERIFY2(took < 400, qPrintable(QStringLiteral("the read took %1 ms").arg(took)));
        QVERIFY(storage.exists(QStringLiteral("draft")));

        // A folder in a record's place reads as none as well.
        QVERIFY(QDir().mkpath(storage.filePath(QStringLiteral("history"))));
        QVERIFY(!readNow(storage, QStringLiteral("history")));
    }

    // Two files that differ by one byte fix the limit as inclusive: kMaxAnswerBytes itself still
    // reads, one byte more does not.
    void recordOverTheServiceBodyCapReadsAsNone_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("at the cap") << CloudProjects::kMaxAnswerBytes << true;
        QTest::newRow("one byte over") << CloudProjects::kMaxAnswerBytes + 1 << false;
    }
    void recordOverTheServiceBodyCapReadsAsNone() {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        RecordStorage storage(QStringLiteral("u1"), QStringLiteral("quote-production"));
        // A JSON object of exactly `size` bytes.
        const QByteArray head = "{\"rows\":\"";
        const QByteArray tail = "\"}";
        // The head has 9 bytes and the tail 2, so the filler is size - 11 characters long; a size
        // of 100 would take 89.
        const QByteArray content = head + QByteArray(qsizetype(size) - head.size() - tail.size(), 'x') + tail;
        QCOMPARE(qint64(content.size()), size);
        QVERIFY(writeText(storage.filePath(QStringLiteral("draft")), content));
        const Record record = readNow(storage, QStringLiteral("draft"));
        QCOMPARE(bool(record), read);
        if (record) QCOMPARE(qint64((*record)["rows"].get<std::string>().size()), size - head.size() - tail.size());
    }

    void missingRecordIsNone() {
        RecordStorage storage(QStringLiteral("nobody"), ProjectKind::video);
        QVERIFY(!readNow(storage, QStringLiteral("pending")));
        QVERIFY(!storage.exists(QStringLiteral("pending")));
    }

    void cacheWriteSurvivesAFailedDiskWrite() {
        // "records" is a file: no record folder can be made below it.
        QVERIFY(writeText(m_root->path() + QStringLiteral("/records"), "x"));
        RecordStorage storage(QStringLiteral("u1"), ProjectKind::drawing);
        Json history{{"time", 9}};
        // The two record names fail differently. A "history" that cannot reach the disk stays in
        // the cache and the write reports nothing, while a "pending" further down throws and is
        // not cached, so it never looks stored when it is not.
        QVERIFY(!writeNow(storage, QStringLiteral("history"), history));  // swallowed
        Record back = readNow(storage, QStringLiteral("history"));
        QVERIFY(back);
        QCOMPARE((*back)["time"].get<int>(), 9);

        std::exception_ptr failure = writeNow(storage, QStringLiteral("pending"), Json{{"project", 1}});
        QVERIFY(testing::failureAs<RecordStorageError>(failure).has_value());
        QVERIFY(!readNow(storage, QStringLiteral("pending")));
    }

    void failedPendingWriteKeepsTheEarlierRecord() {
        RecordStorage storage(QStringLiteral("u1"), ProjectKind::video);
        QVERIFY(!writeNow(storage, QStringLiteral("pending"), Json{{"v", 1}}));
        const QString path = storage.filePath(QStringLiteral("pending"));
        // A folder with content where the file should go: the rename fails.
        QVERIFY(QFile::remove(path));
        // The folder "inside" makes the obstacle a directory that is not empty, which a rename
        // cannot replace with a file.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        std::exception_ptr failure = writeNow(storage, QStringLiteral("pending"), Json{{"v", 2}});
        QVERIFY(testing::failureAs<RecordStorageError>(failure).has_value());
        // The file is gone by now, so the 1 can only come from the cache: the failed write must
        // not have put its 2 there.
        Record back = readNow(storage, QStringLiteral("pending"));
        QVERIFY(back);
        QCOMPARE((*back)["v"].get<int>(), 1);
        QVERIFY(temporaryFolders(m_root->path()).isEmpty());
    }

    void clearPending() {
        RecordStorage storage(QStringLiteral("u1"), ProjectKind::drawing);
        auto cleared = testing::start(storage.clearPending());  // nothing there: fine
        QVERIFY(cleared->done && !cleared->error);

        QVERIFY(!writeNow(storage, QStringLiteral("pending"), Json{{"v", 1}}));
        // Both places must lose the record: the read afterwards would still find a cache entry
        // left behind, and the check of the path a file left behind.
        cleared = testing::start(storage.clearPending());
        QVERIFY(cleared->done && !cleared->error);
        QVERIFY(!readNow(storage, QStringLiteral("pending")));
        QVERIFY(!QFile::exists(storage.filePath(QStringLiteral("pending"))));

        // Something that cannot be deleted stays, and so does the cache entry.
        QVERIFY(!writeNow(storage, QStringLiteral("pending"), Json{{"v", 2}}));
        const QString path = storage.filePath(QStringLiteral("pending"));
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        cleared = testing::start(storage.clearPending());
        QVERIFY(cleared->done);
        QVERIFY(testing::failureAs<RecordStorageError>(cleared->error).has_value());
        // If the cache entry went before the deletion had succeeded, the record would read as none
        // while something still stood in its place on disk.
        Record still = readNow(storage, QStringLiteral("pending"));
        QVERIFY(still);
        QCOMPARE((*still)["v"].get<int>(), 2);
    }

    // The record is stored for one owner and one kind. Changing either must miss it in the cache
    // as well as on the disk.
    void ownersAndKindsNeverShare() {
        RecordStorage a(QStringLiteral("a"), ProjectKind::drawing);
        RecordStorage b(QStringLiteral("b"), ProjectKind::drawing);
        RecordStorage aVideo(QStringLiteral("a"), ProjectKind::video);
        QVERIFY(!writeNow(a, QStringLiteral("history"), Json{{"who", "a"}}));
        QVERIFY(!readNow(b, QStringLiteral("history")));
        QVERIFY(!readNow(aVideo, QStringLiteral("history")));
    }

    // With age = now - time, a record is fresh while -120000 <= age < 120000. So 119999 passes and
    // 120000 does not, while 120000 ms ahead passes and 120001 does not.
    void fresh_data() {
        QTest::addColumn<QByteArray>("object");  // empty: none
        QTest::addColumn<bool>("expected");
        const qint64 now = recordstest::kStart;
        auto timeAt = [](qint64 t) { return QByteArray("{\"time\":") + QByteArray::number(t) + "}"; };
        QTest::newRow("119999 ms old") << timeAt(now - 119999) << true;
        QTest::newRow("120000 ms old") << timeAt(now - 120000) << false;
        QTest::newRow("a little ahead") << timeAt(now + 5000) << true;
        QTest::newRow("120000 ms ahead") << timeAt(now + 120000) << true;
        // A clock set back must not keep a cached list fresh for good.
        QTest::newRow("120001 ms ahead") << timeAt(now + 120001) << false;
        QTest::newRow("far ahead") << timeAt(std::numeric_limits<qint64>::max()) << false;
        // kStart is positive, so subtracting the smallest qint64 from it would overflow; the age
        // check has to get by without that subtraction.
        QTest::newRow("far past") << timeAt(std::numeric_limits<qint64>::min()) << false;
        QTest::newRow("beyond int64") << QByteArray("{\"time\":18446744073709551615}") << false;
        QTest::newRow("text") << QByteArray(R"({"time":"x"})") << false;
        // The number equals kStart, so its age would be 0. Only its floating-point type makes it
        // not fresh.
        QTest::newRow("float") << QByteArray(R"({"time":1750000000000.0})") << false;
        QTest::newRow("null") << QByteArray(R"({"time":null})") << false;
        QTest::newRow("missing") << QByteArray(R"({"rows":[]})") << false;
        QTest::newRow("none") << QByteArray() << false;
    }
    void fresh() {
        QFETCH(QByteArray, object);
        QFETCH(bool, expected);
        Record record;
        // An empty byte array skips the parser, which would throw on it, and leaves the pointer
        // null to stand for no record at all.
        if (!object.isEmpty()) record = std::make_shared<const Json>(Json::parse(object.toStdString()));
        QCOMPARE(RecordStorage::fresh(record, recordstest::kStart), expected);
    }

    void atomicWriteReplacesAnExistingFile() {
        const QString target = m_root->path() + QStringLiteral("/deep/er/prefs");
        // Neither "deep" nor "er" exists yet, so the first write also has to make the parent
        // folders; the second has to replace a file.
        QVERIFY(writeFileAtomically(target, "one"));
        QVERIFY(writeFileAtomically(target, "two"));
        QCOMPARE(testing::fileBytes(target), QByteArray("two"));
        QVERIFY(temporaryFolders(m_root->path()).isEmpty());
        const AtomicWriteResult onFolder = writeFileAtomically(m_root->path() + QStringLiteral("/deep"), "folder");
        QVERIFY(!onFolder);  // a folder stays
        QVERIFY2(onFolder.error.contains(QStringLiteral("/deep")), qPrintable(onFolder.error));
        QVERIFY(temporaryFolders(m_root->path()).isEmpty());
    }

    // A caller's own staging prefix and file name; names that would stage
    // elsewhere are refused before anything is made.
    void atomicWriteStagesUnderTheCallersNames_data() {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("written");
        QTest::newRow("own prefix and name") << QStringLiteral(".export-") << QStringLiteral("video.part") << true;
        QTest::newRow("own prefix") << QStringLiteral(".export-") << QString() << true;
        QTest::newRow("prefix with a folder") << QStringLiteral("../.export-") << QString() << false;
        QTest::newRow("name with a folder") << QStringLiteral(".export-") << QStringLiteral("a/b") << false;
        // ".." holds no slash, so a check for separators alone would let it through; it has to be
        // refused as a name.
        QTest::newRow("parent as the name") << QStringLiteral(".export-") << QStringLiteral("..") << false;
        QTest::newRow("no prefix") << QString() << QString() << false;
    }
    void atomicWriteStagesUnderTheCallersNames() {
        QFETCH(QString, prefix);
        QFETCH(QString, fileName);
        QFETCH(bool, written);
        const QString target = m_root->path() + QStringLiteral("/out/video.mp4");
        const AtomicWriteResult result = writeFileAtomically(target, "frames", AtomicStaging{prefix, fileName});
        QCOMPARE(result.ok(), written);
        QCOMPARE(result.error.isEmpty(), written);
        QCOMPARE(QFileInfo::exists(target), written);
        if (written) QCOMPARE(testing::fileBytes(target), QByteArray("frames"));
        // Nothing staged is left behind, under any name.
        const auto everything = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        const QStringList left = QDir(m_root->path() + QStringLiteral("/out")).entryList(everything);
        QCOMPARE(left, written ? QStringList{QStringLiteral("video.mp4")} : QStringList());
        // The refused prefix "../.export-" would have staged beside "out", in the root, so the
        // search goes there too.
        QVERIFY(QDir(m_root->path()).entryList({QStringLiteral(".export-*")}, everything).isEmpty());
    }

    // Folders starting with ".tmp-" count at any depth. The "quote-catalog-" prefix counts only
    // directly below the root and only with six characters after it, so "production" with its ten
    // is kept. Either kind must also be old enough, as a newer one may belong to a running write.
    void startRemovesStagingFoldersOfInterruptedWrites_data() {
        QTest::addColumn<QString>("folder");  // below the application-support folder
        QTest::addColumn<QString>("file");    // what the killed write left inside
        QTest::addColumn<bool>("old");        // unchanged for two minutes
        QTest::addColumn<bool>("removed");
        QTest::newRow("record write") << "a/drawing/.tmp-AbC123" << "data.json" << true << true;
        QTest::newRow("record write, deeper") << "a/video/deeper/.tmp-x" << "data.json" << true << true;
        QTest::newRow("record write under way") << "b/drawing/.tmp-new" << "data.json" << false << false;
        QTest::newRow("catalog save") << "quote-catalog-Ab12Cd" << "catalog.json" << true << true;
        QTest::newRow("catalog save under way") << "quote-catalog-Ef34Gh" << "catalog.json" << false << false;
        // The public catalog's record kind shares the prefix.
        QTest::newRow("public catalog records")
            << "records/cHVibGlj/quote-catalog-production" << "catalog.json" << true << false;
        QTest::newRow("catalog-like name deeper down")
            << "records/quote-catalog-Ab12Cd" << "catalog.json" << true << false;
        QTest::newRow("catalog-like name, not six characters")
            << "quote-catalog-production" << "catalog.json" << true << false;
    }
    void startRemovesStagingFoldersOfInterruptedWrites() {
        // What a kill in the middle of a write leaves: its staging folder
        // with a half-written file.
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(bool, old);
        QFETCH(bool, removed);
        const QString root = m_root->path();
        const QString path = root + QLatin1Char('/') + folder;
        QVERIFY(writeText(path + QLatin1Char('/') + file, "{\"half"));
        const QString record = root + "/a/drawing/.tmp-like.json";  // a file, not a folder
        QVERIFY(writeText(record, "{}"));
        if (old) {
            std::error_code error;
            // The time is set on the folder, and only after the file is in it, because creating an
            // entry renews the folder's own modification time.
            std::filesystem::last_write_time(QFile::encodeName(path).toStdString(),
                                             std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2),
                                             error);
            QVERIFY(!error);
        }
        QCOMPARE(removeStaleStagingFolders(root), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path), !removed);
        QVERIFY(QFileInfo::exists(record));
        QCOMPARE(removeStaleStagingFolders(root + "/missing"), 0);
    }

    // An id lasts while the same owner keeps asking. Going from "a" to "b" and back gives a third
    // id and does not bring back the first.
    void draftId() {
        ExportDraft draft;
        const QString a1 = draft.idFor(QStringLiteral("a"));
        QCOMPARE(draft.idFor(QStringLiteral("a")), a1);
        const QString b1 = draft.idFor(QStringLiteral("b"));
        QVERIFY(b1 != a1);
        const QString a2 = draft.idFor(QStringLiteral("a"));
        QVERIFY(a2 != a1 && a2 != b1);
        QCOMPARE(draft.owner, std::optional<QString>(QStringLiteral("a")));

        // clear() drops the id but keeps the owner, so the same owner gets a new id next time.
        draft.clear();
        QCOMPARE(draft.owner, std::optional<QString>(QStringLiteral("a")));
        const QString a3 = draft.idFor(QStringLiteral("a"));
        QVERIFY(a3 != a2);

        // Signed out is an owner of its own.
        const QString none = draft.idFor(std::nullopt);
        QVERIFY(none != a3);
        QCOMPARE(draft.idFor(std::nullopt), none);
        // The pattern is that of a random UUID, with version digit 4 and a variant digit from 8 to
        // b. It is anchored because match() alone would accept a longer text that contains one.
        QVERIFY(QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral(
                                       "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
                    .match(none)
                    .hasMatch());
    }
};

REGISTER_TEST(RecordStorageTest)
#include "test_record_storage.moc"
