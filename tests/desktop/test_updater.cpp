/*
 * Runs the updater against a fake site on this machine and checks its three steps: check reads the
 * manifest, download fetches the release it names, install opens the folder of the fetched file.
 * Each step returns its value through a task and also announces an UpdateResult by signal, which
 * the tests collect in m_results in order of arrival. Later steps build on earlier ones, so a
 * download needs a successful check first, and the index into m_results counts the steps so far.
 * Failures are provoked with faults on the fake site or by editing the manifest it serves.
 */
#include "app/services/updater.h"
#include "support/async_test.h"
#include "support/fake_cloud_service.h"
#include "support/file_bytes.h"
#include "support/test_registry.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;

struct OpenLog {
    QStringList opened;
    // Read when the opener runs, so a test can change it between two installs.
    bool succeed = true;
};

// The parameters are values, so the coroutine's frame owns the log and the address.
QCoro::Task<bool> recordOpen(std::shared_ptr<OpenLog> log, QString address) {
    log->opened << address;
    co_return log->succeed;
}

}  // namespace

class UpdaterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::FakeCloudService> m_site;
    std::unique_ptr<Updater> m_updater;
    // Shared with the opener inside the updater's options, which keeps it alive on its own.
    std::shared_ptr<OpenLog> m_opens;
    // One folder for all tests of the class, so files of earlier downloads may still lie in it.
    QTemporaryDir m_downloads;
    QList<UpdateResult> m_results;
    // The route reads this when a request arrives, so a test can change the manifest after init()
    // and the next check sees the change.
    Json m_manifest;
    QByteArray m_release = QByteArray(5000, 'r');

    QUrl siteUrl(const QString &path) const { return m_site->apiBase().resolved(QUrl(path)); }

    // The fake site speaks plain HTTP, which the updater takes only with allowLoopbackHttp. The
    // limits are cut to 300 ms so that the tests with a silent server end quickly.
    UpdaterOptions options() const {
        UpdaterOptions options;
        options.manifest = siteUrl(QStringLiteral("latest.json"));
        options.downloadFolder = m_downloads.path();
        options.allowLoopbackHttp = true;
        options.checkConnectLimit = std::chrono::milliseconds(300);
        options.downloadConnectLimit = std::chrono::milliseconds(300);
        options.inactivityLimit = std::chrono::milliseconds(300);
        auto opens = m_opens;
        options.opener = [opens](QString address) { return recordOpen(opens, address); };
        return options;
    }
    // Replaces the updater; destroying the old one also ends its connection, so no result is
    // collected twice. The current version 1.3.8 is what makes the manifest's 1.4.0 an update.
    void makeUpdater(UpdaterOptions updaterOptions) {
        m_updater = std::make_unique<Updater>(std::move(updaterOptions));
        m_updater->setCurrentVersion(QStringLiteral("1.3.8"));
        connect(m_updater.get(), &Updater::result, this, [this](const UpdateResult &r) { m_results << r; });
    }
    // Runs a check to its end. The task's value is an optional inside an optional: the outer one
    // is empty when the task gave no value, the inner one when the check found no usable manifest.
    // value_or folds both into nullopt, so a test that must tell them apart starts the task
    // itself.
    std::optional<UpdateInfo> check(bool report = true) {
        auto out = testing::start(m_updater->check(report));
        // The lambda is there because QTRY_VERIFY returns without a value. After a timeout the
        // function goes on and yields nullopt.
        [&] { QTRY_VERIFY(out->done); }();
        return out->value.value_or(std::nullopt);
    }
    std::optional<QString> download() {
        auto out = testing::start(m_updater->download());
        [&] { QTRY_VERIFY(out->done); }();
        return out->value.value_or(std::nullopt);
    }

private slots:
    // The order matters: the manifest and the options take their addresses from the site, and the
    // options copy the pointer to the open log, so both must exist before the updater is made.
    void init() {
        m_site = std::make_unique<testing::FakeCloudService>();
        m_opens = std::make_shared<OpenLog>();
        m_results.clear();
        m_manifest = Json{{"version", "1.4.0"},
                          {"notes", "更快的导出"},
                          {"publishedAt", "2026-12-01"},
                          {"linux",
                           {{"downloadUrl",
                             siteUrl(QStringLiteral("files/Orvanel-1.4.0.AppImage")).toString().toStdString()}}},
                          {"windows", {{"downloadUrl", "https://example.invalid/setup.exe"}}}};
        m_site->route("GET", QStringLiteral("latest.json"),
                      [this](const testing::FakeRequest &) { return testing::FakeResponse::json(m_manifest); });
        m_site->route("GET", QStringLiteral("files/{name}"),
                      [this](const testing::FakeRequest &) { return testing::FakeResponse::bytes(m_release); });
        makeUpdater(options());
    }
    // The updater goes first, so that it never outlives the site it talks to.
    void cleanup() {
        m_updater.reset();
        m_site.reset();
    }

    void compareVersion_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        // The pieces are compared as numbers: 10 is more than 9, although as text "10" would sort
        // before "9".
        QTest::newRow("patch with two digits") << "1.3.10" << "1.3.9" << 1;
        QTest::newRow("missing patch") << "1.4" << "1.3.8" << 1;
        QTest::newRow("pre-release dropped") << "2.0.0-beta.1" << "2.0.0" << 0;
        QTest::newRow("build dropped") << "1.3.8+5" << "1.3.8" << 0;
        // The "v" is not stripped. The first piece "v1" does not count as 1, so v1.4.0 ranks below
        // 1.3.8.
        QTest::newRow("leading v") << "v1.4.0" << "1.3.8" << -1;
        // Missing pieces count as 0, so even an empty text equals 0.0.0.
        QTest::newRow("empty") << "" << "0.0.0" << 0;
        QTest::newRow("older") << "1.2.99" << "1.3.0" << -1;
        QTest::newRow("fourth piece ignored") << "1.3.8.9" << "1.3.8" << 0;
    }
    void compareVersion() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int result = Updater::compareVersion(a, b);
        // Only the sign of the result is promised. A result of 5 becomes 1 - 0 = 1, and -5 becomes
        // 0 - 1 = -1.
        QCOMPARE((result > 0) - (result < 0), sign);
    }

    void downloadFileName_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");  // empty: refused
        QTest::newRow("AppImage") << "1.4.0" << "https://d.example/Orvanel-1.4.0.AppImage"
                                  << "Zelvanor-Suite-Setup-1.4.0.AppImage";
        // Only what follows the last dot is kept, so .tar.gz turns into .gz. The version may hold
        // "-" and "+".
        QTest::newRow("last extension") << "1.4.0-beta+2" << "https://d.example/o.tar.gz"
                                        << "Zelvanor-Suite-Setup-1.4.0-beta+2.gz";
        QTest::newRow("no extension") << "1.4.0" << "https://d.example/latest" << "Zelvanor-Suite-Setup-1.4.0";
        // The decoded extension would contain a blank. The extension is left out then, but the
        // name is not refused.
        QTest::newRow("odd extension dropped")
            << "1.4.0" << "https://d.example/a.b%20c" << "Zelvanor-Suite-Setup-1.4.0";
        // The version comes from the manifest and becomes part of a file name, so one that could
        // lead out of the folder gives no name at all.
        QTest::newRow("slash") << "../../.bashrc" << "https://d.example/a.deb" << "";
        QTest::newRow("dots only") << ".." << "https://d.example/a.deb" << "";
        QTest::newRow("empty") << "" << "https://d.example/a.deb" << "";
        QTest::newRow("blank") << "1.4 .0" << "https://d.example/a.deb" << "";
    }
    void downloadFileName() {
        QFETCH(QString, version);
        QFETCH(QString, address);
        QFETCH(QString, name);
        // A refusal is nullopt, and value_or turns it into the empty text used in the rows.
        QCOMPARE(Updater::downloadFileName(version, QUrl(address)).value_or(QString()), name);
    }

    void aCheckReadsTheManifestAndAnnouncesLater() {
        auto out = testing::start(m_updater->check(false));
        bool doneAtDelivery = false;
        // Notes whether the task was already finished when the signal came. A result emitted from
        // inside the check would find done still false.
        connect(m_updater.get(), &Updater::result, this, [&] { doneAtDelivery = out->done; });
        QTRY_COMPARE(m_results.size(), 1);
        // The result arrives after the check has returned to its caller.
        QVERIFY(doneAtDelivery);
        QCOMPARE(m_results[0].status, UpdateStatus::Update);
        QCOMPARE(m_results[0].info->version, QStringLiteral("1.4.0"));
        QCOMPARE(m_results[0].info->notes, QStringLiteral("更快的导出"));
        QVERIFY(m_results[0].info->downloadUrl.endsWith(QStringLiteral("/files/Orvanel-1.4.0.AppImage")));
        // The returned info and the announced one must agree.
        QCOMPARE(*out->value, m_results[0].info);
        const auto requests = m_site->requestsTo("GET", QStringLiteral("latest.json"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("accept"), std::optional<QByteArray>("application/json"));

        m_manifest["version"] = "1.3.8";
        // The check still returns an info when the version is not newer; only the status tells
        // Latest from Update.
        QVERIFY(check());
        QTRY_COMPARE(m_results.size(), 2);
        QCOMPARE(m_results[1].status, UpdateStatus::Latest);
    }

    void aManifestWithoutThisPlatformIsAcceptedButCannotBeDownloaded() {
        m_manifest.erase("linux");
        m_manifest.erase("windows");
        QVERIFY(check());
        // Has to come before the call that logs. The expected warning is swallowed, and the test
        // fails if it never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[updater\\] download failed: ")));
        QCOMPARE(download(), std::nullopt);
        // The first result is the successful check, the second the failed download.
        QTRY_COMPARE(m_results.size(), 2);
        QCOMPARE(m_results[1].status, UpdateStatus::Error);
        QVERIFY(m_results[1].message.startsWith(QStringLiteral("下载安装包失败：")));
    }

    void aStatusOtherThan200FailsTheCheck() {
        m_site->fault("GET", QStringLiteral("latest.json"), testing::FakeFault::status(404, QStringLiteral("NOPE")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[updater\\] check failed: .*404")));
        QCOMPARE(check(true), std::nullopt);
        QTRY_COMPARE(m_results.size(), 1);
        QCOMPARE(m_results[0].status, UpdateStatus::Error);
        QVERIFY(!m_results[0].info);
        QVERIFY(m_results[0].message.startsWith(QStringLiteral("检查更新失败：")));
        QVERIFY(m_results[0].message.contains(QStringLiteral("升级接口返回 404")));
        // A failure must release the busy state, or no later check could start.
        QVERIFY(!m_updater->isBusy());
    }

    void badManifestsFailTheCheck_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("why");
        QTest::newRow("version is a number") << QByteArray(R"({"version":2})") << "version";
        // The sections of other platforms are checked too, so a malformed one fails the check on
        // Linux as well.
        QTest::newRow("windows is a text") << QByteArray(R"({"version":"1.4.0","windows":"x"})") << "windows";
        QTest::newRow("macos is a text") << QByteArray(R"({"version":"1.4.0","macos":"x"})") << "macos";
        QTest::newRow("linux url is a number")
            << QByteArray(R"({"version":"1.4.0","linux":{"downloadUrl":1}})") << "downloadUrl";
        QTest::newRow("publishedAt is a number")
            << QByteArray(R"({"version":"1.4.0","publishedAt":5})") << "publishedAt";
        QTest::newRow("a list") << QByteArray(R"(["1.4.0"])") << "JSON 对象";
        QTest::newRow("not JSON") << QByteArray("<html>") << "JSON";
        // The byte 0xFF is never valid UTF-8, and the message names the encoding and not the JSON.
        QTest::newRow("not UTF-8") << QByteArray("{\"version\":\"1.4\xff\"}") << "UTF-8";
        // These bytes are valid UTF-8, but the mark is not skipped, so the text is refused as
        // JSON.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"version\":\"1.4.0\"}") << "JSON";
    }
    void badManifestsFailTheCheck() {
        QFETCH(QByteArray, body);
        QFETCH(QString, why);
        // The fault answers in place of the route set in init().
        m_site->fault("GET", QStringLiteral("latest.json"),
                      testing::FakeFault::answer(testing::FakeResponse::bytes(body, 200, "application/json")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[updater\\] check failed: ")));
        QCOMPARE(check(true), std::nullopt);
        QTRY_COMPARE(m_results.size(), 1);
        QVERIFY2(m_results[0].message.contains(why), qPrintable(m_results[0].message));
        // No check has succeeded yet, so there is no info to fall back on.
        QCOMPARE(m_updater->latest(), std::nullopt);
    }

    void aSilentFailureKeepsTheLatestInfoAndPublishesNothing() {
        // The argument false silences failures only: a success is announced all the same, as the
        // next line shows.
        QVERIFY(check(false));
        QTRY_COMPARE(m_results.size(), 1);
        m_site->fault("GET", QStringLiteral("latest.json"), testing::FakeFault::status(503, QStringLiteral("BUSY")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[updater\\] check failed: ")));
        QCOMPARE(check(false), std::nullopt);
        // Time for a wrongly published result to arrive. Without the wait the count below would
        // prove nothing.
        QTest::qWait(50);
        QCOMPARE(m_results.size(), 1);
        QCOMPARE(m_updater->latest()->version, QStringLiteral("1.4.0"));
    }

    void oversizedTruncatedAndStalledManifestsFail_data() {
        QTest::addColumn<int>("kind");
        // The numbers are indexes into the faults array of the test, so rows and array must keep
        // the same order.
        QTest::newRow("over the cap with a length") << 0;
        QTest::newRow("over the cap without a length") << 1;
        QTest::newRow("cut short") << 2;
        QTest::newRow("no answer") << 3;
    }
    void oversizedTruncatedAndStalledManifestsFail() {
        QFETCH(int, kind);
        UpdaterOptions capped = options();
        // The fault sends 1001 bytes, one more than this cap. The cap has to hold with an
        // announced length and also when only the received bytes can be counted.
        capped.maxManifestBytes = 1000;
        makeUpdater(capped);
        // The body is complete JSON of 19 bytes, but the header promises 400. Only the comparison
        // with the length shows that the answer was cut short, so parsing alone would accept it.
        testing::FakeResponse cut = testing::FakeResponse::bytes(R"({"version":"1.4.0"})", 200, "application/json");
        cut.sendLength = false;
        cut.headers.emplaceBack("Content-Length", "400");
        const testing::FakeFault faults[] = {testing::FakeFault::oversized(1001),
                                             testing::FakeFault::oversized(1001, 200, false),
                                             testing::FakeFault::answer(cut), testing::FakeFault::hanging()};
        m_site->fault("GET", QStringLiteral("latest.json"), faults[kind]);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[updater\\] check failed: ")));
        QCOMPARE(check(true), std::nullopt);
        QTRY_COMPARE(m_results.size(), 1);
        QCOMPARE(m_results[0].status, UpdateStatus::Error);
    }

    void plainHttpIsRefusedWithoutARequest() {
        UpdaterOptions strict = options();
        strict.allowLoopbackHttp = false;
        makeUpdater(strict);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[updater\\] check failed: .*https")));
        QCOMPARE(check(true), std::nullopt);
        // No connection at all: the address is refused before the network is touched.
        QCOMPARE(m_site->connections(), 0);
    }

    void aSecondCheckWhileBusyMakesNoRequest() {
        // The 200 ms keep the first check in flight while the others are tried, and stay under the
        // 300 ms limits so that it still succeeds.
        m_site->fault("GET", QStringLiteral("latest.json"), testing::FakeFault::delayed(200));
        auto first = testing::start(m_updater->check(false));
        auto second = testing::start(m_updater->check(false));
        // Done at once, without a turn of the event loop: a check that finds the updater busy
        // returns nullopt and does not queue.
        QVERIFY(second->done);
        QCOMPARE(*second->value, std::nullopt);
        QVERIFY(m_updater->isBusy());
        // Nor does a download start meanwhile.
        auto blocked = testing::start(m_updater->download());
        QVERIFY(blocked->done);
        QCOMPARE(*blocked->value, std::nullopt);
        QTRY_VERIFY(first->done);
        QCOMPARE(m_site->count("GET", QStringLiteral("latest.json")), 1);
        // The turned-away calls announce nothing, so the first check's result stays the only one.
        QTRY_COMPARE(m_results.size(), 1);
    }

    void aDownloadBeforeAnyCheckDoesNothing() {
        // The address of the release comes from an earlier check. Without one the call ends
        // quietly, with no warning and no result.
        QCOMPARE(download(), std::nullopt);
        QTest::qWait(20);
        QVERIFY(m_results.isEmpty());
        QCOMPARE(m_site->connections(), 0);
    }

    void aDownloadLandsInAFreshFolderWithProgress() {
        QVERIFY(check());
        QList<double> progress;
        m_updater->onProgress = [&progress](double fraction) { progress << fraction; };
        const std::optional<QString> path = download();
        QVERIFY(path);
        QCOMPARE(QFileInfo(*path).fileName(), QStringLiteral("Zelvanor-Suite-Setup-1.4.0.AppImage"));
        // The file goes into a subfolder with this prefix, not straight into the download folder.
        QVERIFY(QFileInfo(*path).absolutePath().startsWith(m_downloads.path() + QStringLiteral("/zelvanor-update-")));
        QCOMPARE(testing::fileBytes(*path), m_release);
        QVERIFY(!progress.isEmpty());
        // Fractions run up to 1.0, here 5000 of 5000 bytes.
        QCOMPARE(progress.last(), 1.0);
        QTRY_COMPARE(m_results.size(), 2);
        QCOMPARE(m_results[1].status, UpdateStatus::Downloaded);
        // For Downloaded the message carries the path of the file and not a text for the user.
        QCOMPARE(m_results[1].message, *path);
    }

    void aDownloadWithoutALengthNeverReportsProgress() {
        testing::FakeResponse unsized = testing::FakeResponse::bytes(m_release);
        // Without a total there is no fraction to compute, so the callback stays silent, yet the
        // download is complete and valid.
        unsized.sendLength = false;
        m_site->fault("GET", QStringLiteral("files/{name}"), testing::FakeFault::answer(unsized));
        QVERIFY(check());
        int calls = 0;
        m_updater->onProgress = [&calls](double) { ++calls; };
        const std::optional<QString> path = download();
        QVERIFY(path);
        QCOMPARE(testing::fileBytes(*path), m_release);
        QCOMPARE(calls, 0);
    }

    void failedDownloadsAreReported_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("why");
        // The numbers select the branches of the test below, and the text is the start of the
        // expected message.
        QTest::newRow("404") << 0 << "下载安装包失败：下载失败：HTTP 404";
        QTest::newRow("cut short") << 1 << "下载安装包失败：内容不完整";
        QTest::newRow("no answer") << 2 << "下载安装包失败：连接超时";
        QTest::newRow("version unfit for a file name") << 3 << "下载安装包失败：版本号";
    }
    void failedDownloadsAreReported() {
        QFETCH(int, kind);
        QFETCH(QString, why);
        // Sends 100 bytes under a header that promises 5000.
        testing::FakeResponse cut = testing::FakeResponse::bytes(QByteArray(100, 'r'));
        cut.sendLength = false;
        cut.headers.emplaceBack("Content-Length", "5000");
        if (kind == 0)
            m_site->fault("GET", QStringLiteral("files/{name}"),
                          testing::FakeFault::status(404, QStringLiteral("GONE")));
        if (kind == 1) m_site->fault("GET", QStringLiteral("files/{name}"), testing::FakeFault::answer(cut));
        if (kind == 2) m_site->fault("GET", QStringLiteral("files/{name}"), testing::FakeFault::hanging());
        // Set before the check, which accepts it: 9.9.9 is newer and any text will do as a version
        // there. The slashes are refused only when the download builds its file name.
        if (kind == 3) m_manifest["version"] = "9.9.9/../../x";
        QVERIFY(check());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[updater\\] download failed: ")));
        QCOMPARE(download(), std::nullopt);
        QTRY_COMPARE(m_results.size(), 2);
        QCOMPARE(m_results[1].status, UpdateStatus::Error);
        QVERIFY2(m_results[1].message.startsWith(why), qPrintable(m_results[1].message));
        QVERIFY(!m_updater->isBusy());
        // The name is settled before the request, so the unfit version costs no transfer.
        if (kind == 3) QCOMPARE(m_site->count("GET", QStringLiteral("files/Orvanel-1.4.0.AppImage")), 0);
    }

    void installShowsTheFolderAndRunsNothing() {
        QVERIFY(check());
        const std::optional<QString> path = download();
        QVERIFY(path);
        auto out = testing::start(m_updater->install(*path));
        QTRY_VERIFY(out->done);
        QVERIFY(*out->value);
        // The opener gets the folder that holds the file, not the file, so the user starts the
        // installer.
        QCOMPARE(m_opens->opened, QStringList{QFileInfo(*path).absolutePath()});
        // Check, download and install have each announced one result.
        QTRY_COMPARE(m_results.size(), 3);
        QCOMPARE(m_results[2].status, UpdateStatus::Started);
        QCOMPARE(m_results[2].info->version, QStringLiteral("1.4.0"));

        // An opener that answers false is treated as a failed start: install returns false and
        // announces an error.
        m_opens->succeed = false;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^\\[updater\\] launch installer failed: ")));
        out = testing::start(m_updater->install(*path));
        QTRY_VERIFY(out->done);
        QVERIFY(!*out->value);
        QTRY_COMPARE(m_results.size(), 4);
        QVERIFY(m_results[3].message.startsWith(QStringLiteral("启动安装程序失败：")));
    }

    void nothingIsPublishedAfterDispose() {
        auto out = testing::start(m_updater->check(true));
        // The check is already under way. Its task must still finish, so that a waiting caller is
        // not left hanging, but its result is no longer announced.
        m_updater->dispose();
        QTRY_VERIFY(out->done);
        QTest::qWait(20);
        QVERIFY(m_results.isEmpty());
    }
};

REGISTER_TEST(UpdaterTest)
#include "test_updater.moc"
