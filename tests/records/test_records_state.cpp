// The records panel's logic without widgets: listing and refresh, the save
// road with its pending copy, upload, retries and conflicts, and opening.
#include "app/cloud/export_draft.h"
#include "app/cloud/project_records_state.h"
#include "app/cloud/record_format_error.h"
#include "records/records_test.h"
#include "support/async_test.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/fake_project_store.h"
#include "support/memory_secure_store.h"

#include <QCoroSignal>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace recordstest;
using testing::FakeCloudService;
using testing::FakeFault;
using testing::FakeProject;
using testing::FakeProjectStore;
using testing::FakeResponse;
using testing::MemorySecureStore;
using Json = nlohmann::ordered_json;
using View = ProjectRecordsView;

namespace {

// Short, so that a timer's retry happens within a test. Tests that must act before the retry raise
// m_retryMs instead.
constexpr int kRetryMs = 200;

// Scripted answers to the panel's dialogs, and a log of what was asked.
class FakePrompts : public QObject, public ProjectRecordsPrompts {
    Q_OBJECT
public:
    // The flag asks for a copy when true and for saving over the current record when false. An
    // empty optional stands for a cancelled dialog.
    std::optional<RecordNameChoice> nameAnswer = RecordNameChoice{false, QStringLiteral("大厅主屏")};
    bool openAnswer = true;
    bool discardAnswer = true;
    bool holdConfirm = false;  // confirmOpen waits for release()
    // When set, signIn() restores the stored session of this client, so the prompt ends with a
    // signed-in user. Left null, the prompt returns without one, like a cancelled sign-in.
    CloudProjects *restoreOnSignIn = nullptr;
    QStringList asked;  // "signIn", "name:<existing id>", "open:<name>", "discard"
    QStringList errors;

    // A signal is not remembered: it reaches only a confirmOpen() that is already waiting. That
    // one logs its "open:" entry just before it waits, so tests wait for the entry in `asked` and
    // release after it.
    void release() { emit released(); }

    QCoro::Task<> signIn() override {
        asked << QStringLiteral("signIn");
        if (restoreOnSignIn) co_await restoreOnSignIn->restore();
    }
    QCoro::Task<std::optional<RecordNameChoice>> askName(QString title, std::optional<CloudProject> existing) override {
        asked << QStringLiteral("name:") + title + QLatin1Char(':') + (existing ? existing->id : QStringLiteral("-"));
        // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
        std::optional<RecordNameChoice> answer = nameAnswer;
        co_return answer;
    }
    QCoro::Task<bool> confirmOpen(QString name) override {
        asked << QStringLiteral("open:") + name;
        if (holdConfirm) co_await qCoro(this, &FakePrompts::released);
        co_return openAnswer;
    }
    QCoro::Task<bool> confirmDiscard() override {
        asked << QStringLiteral("discard");
        co_return discardAnswer;
    }
    void showError(QString message) override { errors << message; }

signals:
    void released();
};

// The tool's side: content, callbacks and what the panel told it.
class FakeTool : public QObject {
    Q_OBJECT
public:
    QByteArray content = "{\"kind\":\"led-drawing\",\"n\":1}";
    bool generateResult = true;
    int generated = 0;
    // While set, the capture callback throws this text as a RecordFormatError, before any bytes
    // are handed over.
    std::optional<QString> captureError;
    bool afterSaveFails = false;
    bool holdAfterSave = false;  // afterSave waits for release()
    QStringList afterSaves;
    std::optional<QString> openError;
    QList<QByteArray> opened;
    QList<CloudProject> associated;
    ExportDraft draft;
    int draftAsked = 0;

    void release() { emit released(); }

    // The owner and id come by value because the coroutine may be suspended long after the
    // caller's arguments are gone. The call is logged before the hold and the failure, so
    // afterSaves counts failed attempts too.
    QCoro::Task<> afterSave(QString owner, QString id) {
        afterSaves << owner + QLatin1Char('/') + id;
        if (holdAfterSave) co_await qCoro(this, &FakeTool::released);
        if (afterSaveFails) throw RecordFormatError(QStringLiteral("媒体链接无法保存。"));
        co_return;
    }
    // A scripted error is thrown before the bytes are logged, so `opened` lists only contents that
    // the tool accepted.
    QCoro::Task<> open(QString, CloudProject, QByteArray bytes) {
        if (openError) throw RecordFormatError(*openError);
        opened << bytes;
        co_return;
    }

    // The callbacks keep a plain pointer to this tool, so it has to outlive each state that is
    // built from the config; cleanup() drops the state first for that reason. The result is a
    // value, which tests change and hand to applyConfig() again.
    ProjectRecordsConfig config(CloudProjects *cloud, ProjectKind kind, bool withGenerate = true,
                                bool withAfterSave = false) {
        ProjectRecordsConfig config;
        config.cloud = cloud;
        config.kind = kind;
        config.active = true;
        config.capture = [this, withAfterSave] {
            if (captureError) throw RecordFormatError(*captureError);
            RecordCapture capture;
            capture.bytes = content;
            if (withAfterSave) capture.afterSave = [this](QString owner, QString id) { return afterSave(owner, id); };
            return capture;
        };
        config.open = [this](QString owner, CloudProject record, QByteArray bytes) {
            return open(owner, record, bytes);
        };
        // Clearing the draft here means that the next id asked for is a new one, so an id that now
        // belongs to a stored record is not given to another.
        config.associate = [this](QString, CloudProject record) {
            associated << record;
            draft.clear();
        };
        // The ids come from a real ExportDraft, so asking twice for the same owner gives the same
        // id until the draft is cleared. The counter shows whether the state asked at all.
        config.draftId = [this](QString owner) {
            ++draftAsked;
            return draft.idFor(owner);
        };
        // Without this callback the panel offers plain saving, and its button reads "保存" and not
        // "生成并保存".
        if (withGenerate)
            config.generate = [this] {
                ++generated;
                return generateResult;
            };
        return config;
    }

signals:
    void released();
};

// Keeps the order of the rows, so comparing the result also checks how the panel sorts them.
QStringList ids(const QList<ProjectRecordsRow> &rows) {
    QStringList out;
    for (const auto &row : rows)
        out << row.record.id;
    return out;
}

}  // namespace

// A real CloudProjects client and a real ProjectRecordsState run here against a fake service, fake
// prompts and a fake tool. Saving has two stages that the tests watch apart: the save writes a
// pending copy below the temporary root, then an upload sends it and removes it. Time stamps
// follow the clock in m_now, while the retry timer and the service's delays run in real time.
class RecordsStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<FakeCloudService> m_service;
    std::unique_ptr<FakeProjectStore> m_projects;
    std::shared_ptr<MemorySecureStore> m_secrets;
    // Shared, so that the client's options and the clock of the state read the same value, which
    // stays alive as long as either of them uses it.
    std::shared_ptr<qint64> m_now;
    std::unique_ptr<CloudProjects> m_client;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<FakeTool> m_tool;
    std::unique_ptr<ProjectRecordsState> m_state;
    // makeState() reads this, so a test has to change it before it builds the state.
    int m_retryMs = kRetryMs;

    QString addUser(const QString &name) { return m_service->addUser(name).id; }

    // Saves a session of the user as the client would have, to be restored.
    void seedSession(const QString &userId) { testing::saveSession(*m_service, *m_secrets, userId, *m_now + kHour); }
    // Signs in by restoring a stored session, without the prompt. It succeeds only if the client
    // then reports this very user and not one left from before.
    bool signIn(const QString &userId) {
        seedSession(userId);
        return testing::restoreSession(*m_client) && m_client->userId() == userId;
    }
    bool signOut() {
        // Waiting runs the event loop, without which the answer of the fake service could not
        // arrive. The result of the wait is dropped because the return line checks `done` itself,
        // also after the 10 s limit.
        auto outcome = testing::start(m_client->signOut());
        (void)QTest::qWaitFor([&] { return outcome->done; }, 10000);
        return outcome->done && !m_client->userId();
    }

    // Replaces the state of the test, so references from an earlier call no longer hold. The clock
    // captures its own shared pointer and does not depend on the fixture.
    ProjectRecordsState &makeState(ProjectRecordsConfig config) {
        ProjectRecordsOptions options;
        options.retryInterval = std::chrono::milliseconds(m_retryMs);
        auto now = m_now;
        options.clock = [now] { return *now; };
        m_state = std::make_unique<ProjectRecordsState>(std::move(config), m_prompts.get(), options);
        // Let the refresh that activation schedules start, so that idle()
        // means it has run.
        QCoreApplication::processEvents();
        return *m_state;
    }
    // With `active` false the panel does not refresh by itself, so a test can look at an action
    // without a list request or an upload that the refresh would start.
    ProjectRecordsState &makeState(ProjectKind kind = ProjectKind::drawing, bool active = true) {
        ProjectRecordsConfig config = m_tool->config(m_client.get(), kind);
        config.active = active;
        return makeState(std::move(config));
    }

    FakeProject seedProject(const QString &owner, const QString &id, const QString &name,
                            QString kind = QStringLiteral("drawing")) {
        // A seeded record has file version 4, and its bytes contain its id, so a mix-up of two
        // records would show. The copy handed back lets a test change fields and add the record
        // again, as if another device had saved it.
        FakeProject project;
        project.id = id;
        project.name = name;
        project.kind = std::move(kind);
        project.fileVersion = 4;
        project.updatedAt = kStart - 5000;
        project.bytes = "{\"kind\":\"led-drawing\",\"seed\":\"" + id.toUtf8() + "\"}";
        m_projects->add(owner, project);
        return project;
    }

    Json historyOf(QList<CloudProject> rows, qint64 time, std::optional<QString> cursor = std::nullopt) {
        Json list = Json::array();
        for (const CloudProject &row : rows)
            list.push_back(row.toJson());
        // Both branches of the cursor are wrapped in Json, as the conditional operator needs one
        // common type. A missing cursor is stored as null and not left out.
        return Json{{"time", time}, {"rows", list}, {"cursor", cursor ? Json(cursor->toStdString()) : Json(nullptr)}};
    }
    void writeRecord(const QString &owner, ProjectKind kind, const QString &name, Json object) {
        auto outcome = testing::start(RecordStorage(owner, kind).write(name, std::move(object)));
        // QVERIFY returns only from this helper: on a failure the test is marked as failed, but
        // its body goes on.
        QVERIFY(outcome->done && !outcome->error);
    }
    // The read goes through RecordStorage and may be answered from the cache that its instances
    // share. Tests that need the disk itself look at the file instead.
    RecordStorage::Record readRecord(const QString &owner, ProjectKind kind, const QString &name) {
        auto outcome = testing::start(RecordStorage(owner, kind).read(name));
        return outcome->done && outcome->value ? *outcome->value : nullptr;
    }
    // A pending copy has two parts, the project's description and the content in base64. `base` is
    // the version that the upload builds on; 0 means that the record is not on the service yet.
    Json pendingObject(const QString &id, const QString &name, qint64 base, QByteArray bytes,
                       ProjectKind kind = ProjectKind::drawing) {
        CloudProject project;
        project.id = id;
        project.name = name;
        project.fileVersion = base;
        project.kind = kind;
        project.updatedAt = kStart;
        return Json{{"project", project.toJson()}, {"bytes", bytes.toBase64().toStdString()}};
    }

    // Counts attempts and not successes: uploads that the service refuses or whose connection
    // drops are in the log too. Counting starts again at clearLog().
    int puts() const {
        int n = 0;
        for (const auto &request : m_service->requests())
            n += request.method == "PUT";
        return n;
    }
    // Only the two list paths count, so fetching a single record below "projects/" is left out.
    int lists() const {
        int n = 0;
        for (const auto &request : m_service->requests())
            n += request.method == "GET" &&
                 (request.path == QLatin1String("projects") || request.path == QLatin1String("projects/video"));
        return n;
    }

    // Runs a user action of the state to its end.
    bool finish(QCoro::Task<> task) {
        // True means that the coroutine ended without throwing and not that the action worked,
        // because the state reports its failures through the prompts. After save() it also does
        // not mean that the upload is over; tests wait for !pending() and idle() for that.
        auto outcome = testing::start(std::move(task));
        (void)QTest::qWaitFor([&] { return outcome->done; }, 10000);
        return outcome->done && !outcome->error;
    }
    // An armed retry and a conflict do not count as work, so the state can be idle with a pending
    // copy still waiting.
    bool idle() const { return !m_state->busy() && !m_state->syncing() && !m_state->loading(); }

private slots:
    // The order follows the dependencies: the project store attaches to the service, and the
    // client is built from the service, the secrets and the clock. The one fixture object serves
    // all tests, so m_retryMs has to be set back here.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        RecordStorage::setRootOverride(m_root->path());
        m_service = std::make_unique<FakeCloudService>();
        m_projects = std::make_unique<FakeProjectStore>(*m_service);
        m_projects->setNow(kStart);
        m_secrets = std::make_shared<MemorySecureStore>();
        m_now = std::make_shared<qint64>(kStart);
        m_client = std::make_unique<CloudProjects>(testing::fakeCloudOptions(*m_service, m_secrets, m_now));
        m_prompts = std::make_unique<FakePrompts>();
        m_tool = std::make_unique<FakeTool>();
        m_retryMs = kRetryMs;
    }
    // Takes things down from the user to the used: the state holds callbacks into the tool and
    // pointers to the prompts and the client, and the client talks to the service. The root
    // override goes last, so a write during the teardown still lands in the temporary folder.
    void cleanup() {
        m_state.reset();
        m_tool.reset();
        m_prompts.reset();
        m_client.reset();
        m_projects.reset();
        m_service.reset();
        RecordStorage::setRootOverride(std::nullopt);
    }

    // ------------------------------------------------------------ listing

    void signedOutShowsHeadingAndSignIn_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("withGenerate");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("saveLabel");
        QTest::newRow("drawing") << false << true << QStringLiteral("绘图记录") << QStringLiteral("生成并保存");
        QTest::newRow("video") << true << false << QStringLiteral("视频记录") << QStringLiteral("保存");
    }
    void signedOutShowsHeadingAndSignIn() {
        QFETCH(bool, video);
        QFETCH(bool, withGenerate);
        QFETCH(QString, title);
        QFETCH(QString, saveLabel);
        auto &state = makeState(
            m_tool->config(m_client.get(), video ? ProjectKind::video : ProjectKind::drawing, withGenerate));
        // The refresh of an active panel asks for a session restore.
        QTRY_COMPARE(m_secrets->reads, 1);
        const View view = state.view();
        QVERIFY(view.signedOut);
        QCOMPARE(view.title, title);
        QVERIFY(view.rows.isEmpty());
        QCOMPARE(view.saveLabel, saveLabel);
        QCOMPARE(view.saveToolTip, QStringLiteral("保存") + title);
        QVERIFY(view.saveEnabled);
        QCOMPARE(m_service->requests().size(), 0);

        // A restore that signs the user in leads to that user's list.
        const QString user = addUser(QStringLiteral("alice"));
        seedProject(user, QStringLiteral("p1"), QStringLiteral("一号"));
        seedSession(user);
        // The refresh restores the session that was stored after the panel had already come up
        // signed out, so signing in needs no prompt here.
        QVERIFY(finish(state.refresh()));
        QTRY_VERIFY(!state.view().signedOut && lists() == 1);
        QTRY_VERIFY(idle());
    }

    // The limit is the one of RecordStorage::fresh(): a history of 119999 ms is used as it is, one
    // of 120000 ms is listed anew.
    void cachedHistoryFreshness_data() {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("listed");
        QTest::newRow("119999 ms") << qint64(119999) << false;
        QTest::newRow("120000 ms") << qint64(120000) << true;
    }
    void cachedHistoryFreshness() {
        QFETCH(qint64, age);
        QFETCH(bool, listed);
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        CloudProject cached;
        cached.id = QStringLiteral("cached");
        cached.name = QStringLiteral("缓存");
        cached.fileVersion = 2;
        writeRecord(user, ProjectKind::drawing, QStringLiteral("history"), historyOf({cached}, kStart - age));
        // The service holds another record than the cache does, so the id in the list tells where
        // the rows came from.
        seedProject(user, QStringLiteral("fresh"), QStringLiteral("新"));
        // Takes the requests of the sign-in out of the log, so that the counts below belong to the
        // panel alone.
        m_service->clearLog();

        auto &state = makeState();
        QTRY_VERIFY(!state.rows().isEmpty());
        QTRY_VERIFY(idle());
        // Gives an unwanted list request time to show up; a count of 0 taken at once would prove
        // little.
        QTest::qWait(50);
        QCOMPARE(lists(), listed ? 1 : 0);
        QCOMPARE(ids(state.view().rows),
                 listed ? QStringList{QStringLiteral("fresh")} : QStringList{QStringLiteral("cached")});
        if (listed) {
            // The history now holds the listed page, written at the clock's time.
            auto history = readRecord(user, ProjectKind::drawing, QStringLiteral("history"));
            QVERIFY(history);
            QCOMPARE((*history)["time"].get<qint64>(), kStart);
            QCOMPARE(QString::fromStdString((*history)["rows"][0]["id"].get<std::string>()), QStringLiteral("fresh"));
            // The stored row is compared as bytes, key order included. Its updatedAt of
            // 1749999995000 is kStart - 5000, as seedProject() sets it.
            QCOMPARE(
                QByteArray::fromStdString((*history)["rows"][0].dump()),
                QByteArray(
                    R"({"id":"fresh","name":"新","formatVersion":1,"fileVersion":4,"kind":"drawing","updatedAt":1749999995000})"));
        }
    }

    void activationRefreshes() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        seedProject(user, QStringLiteral("a"), QStringLiteral("A"));
        m_service->clearLog();
        ProjectRecordsConfig config = m_tool->config(m_client.get(), ProjectKind::drawing);
        config.active = false;
        // makeState() takes the config by value, so this copy can be changed further and handed to
        // applyConfig().
        auto &state = makeState(config);
        QTest::qWait(20);
        QCOMPARE(lists(), 0);
        config.active = true;
        state.applyConfig(config);
        QCOMPARE(lists(), 0);  // after the current frame, not at once
        QTRY_COMPARE(lists(), 1);
        QTRY_VERIFY(idle());
        QCOMPARE(ids(state.view().rows), QStringList{QStringLiteral("a")});
        // Switching away stops nothing; switching back refreshes again (the
        // history is fresh now, so nothing is fetched).
        config.active = false;
        state.applyConfig(config);
        config.active = true;
        state.applyConfig(config);
        QTest::qWait(20);
        QCOMPARE(lists(), 1);
    }

    void pagingMergesAndDropsOtherKinds() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        // Three records with two to a page give "a" and "b" and leave a cursor for the rest.
        m_projects->setPageSize(2);
        seedProject(user, QStringLiteral("a"), QStringLiteral("A"));
        seedProject(user, QStringLiteral("b"), QStringLiteral("B"));
        seedProject(user, QStringLiteral("c"), QStringLiteral("C"));
        auto &state = makeState();
        QTRY_VERIFY(state.cursor().has_value() && idle());
        QCOMPARE(ids(state.view().rows), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QVERIFY(state.view().loadMore);

        // The next page repeats "b" with newer data and holds a video record.
        Json page{
            {"projects",
             Json::array({Json{{"id", "b"}, {"name", "B2"}, {"formatVersion", 1}, {"fileVersion", 9}},
                          Json{{"id", "v"}, {"name", "V"}, {"formatVersion", 1}, {"fileVersion", 1}, {"kind", "video"}},
                          Json{{"id", "c"}, {"name", "C"}, {"formatVersion", 1}, {"fileVersion", 1}}})}};
        // The fault answers one list request only, so the reload at the end gets the real first
        // page again. The scripted page has no cursor, which is why no further page is offered
        // after it.
        m_service->fault("GET", QStringLiteral("projects"), FakeFault::answer(FakeResponse::json(page)));
        QVERIFY(finish(state.loadMore()));
        // The repeated "b" takes its new name but keeps its place, so "c" is the only new row. The
        // video record is dropped, although the service sent it.
        QCOMPARE(ids(state.view().rows), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(state.rows()[1].name, QStringLiteral("B2"));
        QVERIFY(!state.view().loadMore);
        QCOMPARE(m_service->requests().last().target, QByteArray("/api/v1/projects?after=p2&kind=drawing"));

        // A list without "append" starts over with the first page.
        QVERIFY(finish(state.reload()));
        QCOMPARE(ids(state.view().rows), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void failedLoads() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        // Only the first list request meets this fault, so the reload below succeeds without
        // clearing it.
        m_service->fault("GET", QStringLiteral("projects"), FakeFault::status(500, QStringLiteral("BOOM")));
        auto &state = makeState();
        QTRY_VERIFY(state.loadFailed() && idle());
        QCOMPARE(state.view().footer, View::Footer::RetryLoad);
        QVERIFY(m_prompts->errors.isEmpty());  // a failed list shows no toast

        seedProject(user, QStringLiteral("a"), QStringLiteral("A"));
        QVERIFY(finish(state.reload()));
        QCOMPARE(state.view().footer, View::Footer::None);
        QCOMPARE(ids(state.view().rows), QStringList{QStringLiteral("a")});

        // With rows listed, a failure keeps them and reports nothing.
        m_service->fault("GET", QStringLiteral("projects"), FakeFault::dropped());
        QVERIFY(finish(state.reload()));
        // The failure is flagged only while there is nothing to show. The earlier rows are still
        // listed here, so no retry footer replaces them.
        QVERIFY(!state.loadFailed());
        QCOMPARE(ids(state.view().rows), QStringList{QStringLiteral("a")});

        // Nothing at all: the empty text.
        m_projects->remove(user, QStringLiteral("a"));
        QVERIFY(finish(state.reload()));
        QCOMPARE(state.view().footer, View::Footer::Empty);
        QCOMPARE(state.view().emptyText, QStringLiteral("暂无绘图记录"));
    }

    void accountChangeDropsALateList() {
        const QString alice = addUser(QStringLiteral("alice"));
        const QString bob = addUser(QStringLiteral("bob"));
        seedProject(alice, QStringLiteral("a"), QStringLiteral("A"));
        seedProject(bob, QStringLiteral("b"), QStringLiteral("B"));
        QVERIFY(signIn(alice));
        // The delay keeps the first account's list under way while the accounts change. A late
        // answer has to be dropped, or its rows would show up for the second account.
        m_service->fault("GET", QStringLiteral("projects"), FakeFault::delayed(300));
        auto &state = makeState();
        // The sign-out has to fall in the middle of the request, so the test goes on only once
        // loading has begun.
        QTRY_VERIFY(state.loading());
        QTRY_COMPARE(state.view().footer, View::Footer::Progress);
        QVERIFY(signOut());
        QVERIFY(state.view().signedOut);
        QVERIFY(signIn(bob));
        QTRY_VERIFY(!state.rows().isEmpty() && idle());
        QTest::qWait(400);  // alice's late page has arrived by now
        QCOMPARE(ids(state.view().rows), QStringList{QStringLiteral("b")});
    }

    // ----------------------------------------------------------------- save

    void firstSaveThenSaveOverThenCopy() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        auto &state = makeState();
        // Lets the first listing finish, so that it does not mix with the rows and requests of the
        // save.
        QTRY_VERIFY(idle() && lists() == 1);

        // finish() returns once the pending copy is stored; the next line waits for the upload
        // that follows. This pair comes after each save in this test.
        QVERIFY(finish(state.save()));
        QTRY_VERIFY(!state.pending() && idle());
        QCOMPARE(m_tool->generated, 1);
        QCOMPARE(m_prompts->asked, QStringList{QStringLiteral("name:绘图记录:-")});
        QCOMPARE(m_tool->draftAsked, 1);
        const testing::FakeRequest first =
            m_service->requestsTo("PUT", QStringLiteral("projects/") + state.rows()[0].id).value(0);
        // Base version 0 tells the service that the record is new. It is stored as version 1, and
        // that is what the tool is told below.
        QCOMPARE(first.header("x-project-base-version"), std::optional<QByteArray>("0"));
        QCOMPARE(first.body, m_tool->content);
        const QString id = state.rows()[0].id;
        QCOMPARE(m_tool->associated.size(), 1);
        QCOMPARE(m_tool->associated[0].id, id);
        QCOMPARE(m_tool->associated[0].fileVersion, 1);
        QVERIFY(state.view().rows[0].selected);
        QVERIFY(!readRecord(user, ProjectKind::drawing, QStringLiteral("pending")));
        auto history = readRecord(user, ProjectKind::drawing, QStringLiteral("history"));
        QVERIFY(history && (*history)["rows"].size() == 1);

        // The next save goes over the same record with the returned version.
        m_tool->content = "{\"kind\":\"led-drawing\",\"n\":2}";
        QVERIFY(finish(state.save()));
        QTRY_VERIFY(!state.pending() && idle());
        QCOMPARE(m_prompts->asked.last(), QStringLiteral("name:绘图记录:") + id);
        // The record is already the current one, so its id is used again and the tool is not asked
        // for a draft id. The upload goes out with base 1 and leaves version 2.
        QCOMPARE(m_tool->draftAsked, 1);
        QCOMPARE(m_service->requests().last().header("x-project-base-version"), std::optional<QByteArray>("1"));
        QCOMPARE(m_projects->find(user, id)->fileVersion, 2);

        // A copy takes a fresh id and base version 0, without asking the tool.
        m_prompts->nameAnswer = RecordNameChoice{true, QStringLiteral("副本")};
        QVERIFY(finish(state.save()));
        QTRY_VERIFY(!state.pending() && idle());
        QCOMPARE(m_tool->draftAsked, 1);
        // The newest save stands on top, so row 0 is the copy and the earlier record has moved to
        // row 1.
        const QString copyId = state.rows()[0].id;
        QVERIFY(copyId != id);
        QCOMPARE(state.rows().size(), 2);
        QCOMPARE(m_service->requests().last().header("x-project-base-version"), std::optional<QByteArray>("0"));
        QCOMPARE(m_projects->find(user, copyId)->name, QStringLiteral("副本"));
        QCOMPARE(state.current()->id, copyId);
    }

    void saveEndsQuietly_data() {
        QTest::addColumn<int>("how");  // 0: generate false, 1: name cancelled, 2: sign-in cancelled
        QTest::newRow("generate false") << 0;
        QTest::newRow("name cancelled") << 1;
        QTest::newRow("sign-in cancelled") << 2;
    }
    // Row 2 leaves both the client signed out and restoreOnSignIn null, so the prompt is shown but
    // no user comes of it.
    void saveEndsQuietly() {
        QFETCH(int, how);
        const QString user = addUser(QStringLiteral("alice"));
        if (how != 2) QVERIFY(signIn(user));
        if (how == 0) m_tool->generateResult = false;
        if (how == 1) m_prompts->nameAnswer.reset();
        auto &state = makeState(ProjectKind::drawing, false);
        QVERIFY(finish(state.save()));
        // The log also shows the order: a generate that fails ends the save before the name is
        // asked for, and a sign-in that is cancelled does too.
        QCOMPARE(m_prompts->asked, how == 0   ? QStringList{}
                                   : how == 1 ? QStringList{QStringLiteral("name:绘图记录:-")}
                                              : QStringList{QStringLiteral("signIn")});
        QVERIFY(m_prompts->errors.isEmpty());
        QVERIFY(!state.pending());
        QVERIFY(!readRecord(user, ProjectKind::drawing, QStringLiteral("pending")));
        QCOMPARE(puts(), 0);
    }

    void saveSignsInFirst() {
        const QString user = addUser(QStringLiteral("alice"));
        // Only stores the session. The panel is inactive and so does not restore it by itself,
        // which leaves it to the sign-in prompt to do so in the middle of the save.
        seedSession(user);
        m_prompts->restoreOnSignIn = m_client.get();
        auto &state = makeState(ProjectKind::drawing, false);
        QVERIFY(finish(state.save()));
        QCOMPARE(m_prompts->asked.value(0), QStringLiteral("signIn"));
        QCOMPARE(m_prompts->asked.value(1), QStringLiteral("name:绘图记录:-"));
        QTRY_VERIFY(!state.pending() && idle());
        QCOMPARE(m_projects->projects(user).size(), 1);
    }

    // 8 MiB is 8 * 1024 * 1024 = 8388608 bytes, and the limit is inclusive.
    void sizeLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("saved");
        QTest::newRow("8 MiB") << qint64(8388608) << true;
        QTest::newRow("one byte more") << qint64(8388609) << false;
    }
    void sizeLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, saved);
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        // The filler is not JSON, and the save goes through all the same: the state passes the
        // tool's bytes on without reading them.
        m_tool->content = QByteArray(size, 'x');
        auto &state = makeState(ProjectKind::drawing, false);
        QVERIFY(finish(state.save()));
        if (saved) {
            QTRY_VERIFY(!state.pending() && idle());
            QCOMPARE(m_projects->projects(user).value(0).bytes.size(), size);
            QVERIFY(m_prompts->errors.isEmpty());
        } else {
            QCOMPARE(m_prompts->errors, QStringList{QStringLiteral("记录参数过多，无法保存。")});
            // The size is checked before the pending copy is written. A copy that is too large
            // would otherwise wait for an upload that cannot succeed.
            QVERIFY(!readRecord(user, ProjectKind::drawing, QStringLiteral("pending")));
            QCOMPARE(puts(), 0);
        }
    }

    void captureAndAfterSaveFailures() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        // Video without generate but with afterSave, the step in which the tool stores its own
        // part under the record's id before the panel writes the pending copy.
        auto &state = makeState(m_tool->config(m_client.get(), ProjectKind::video, false, true));
        QTRY_VERIFY(idle());

        m_tool->captureError = QStringLiteral("视频记录格式无效。");
        QVERIFY(finish(state.save()));
        QCOMPARE(m_prompts->errors, QStringList{QStringLiteral("视频记录格式无效。")});
        m_tool->captureError.reset();

        // A failing afterSave ends the save before anything is written...
        m_tool->afterSaveFails = true;
        QVERIFY(finish(state.save()));
        QCOMPARE(m_prompts->errors.last(), QStringLiteral("媒体链接无法保存。"));
        QVERIFY(!readRecord(user, ProjectKind::video, QStringLiteral("pending")));
        QCOMPARE(puts(), 0);
        // One call and not two: the save whose capture failed never got as far as afterSave.
        QCOMPARE(m_tool->afterSaves.size(), 1);

        // ...and the next save uses the same id.
        m_tool->afterSaveFails = false;
        QVERIFY(finish(state.save()));
        QTRY_VERIFY(!state.pending() && idle());
        QCOMPARE(m_tool->afterSaves.size(), 2);
        QCOMPARE(m_tool->afterSaves[1], m_tool->afterSaves[0]);
        // The state kept the id of the failed attempt, as the tool was asked only once. A second
        // id would leave behind what the tool had stored under the first one.
        QCOMPARE(m_tool->draftAsked, 1);
        QCOMPARE(user + QLatin1Char('/') + state.rows()[0].id, m_tool->afterSaves[1]);
        QCOMPARE(m_service->requestsTo("PUT", QStringLiteral("projects/video/") + state.rows()[0].id).size(), 1);
    }

    void droppedConnectionRetries() {
        m_retryMs = 1000;  // long enough that "立即同步" comes first
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        auto &state = makeState();
        QTRY_VERIFY(idle());
        // repeat(-1) keeps the fault in place for each upload until clearFaults(), unlike the
        // faults elsewhere that hit a single request.
        m_service->fault("PUT", QStringLiteral("projects/{id}"), FakeFault::dropped().repeat(-1));
        QVERIFY(finish(state.save()));
        QTRY_VERIFY(state.retryArmed());
        View view = state.view();
        QCOMPARE(view.status, QStringLiteral("待同步"));
        QCOMPARE(view.syncAction, View::SyncAction::SyncNow);
        // There is room for one pending copy only, so saving is off until this one is uploaded or
        // discarded.
        QVERIFY(!view.saveEnabled);
        QCOMPARE(ids(view.rows).size(), 1);
        QVERIFY(view.rows[0].pending);
        QVERIFY(m_prompts->errors.isEmpty());  // uploads show no toast
        auto pendingOnDisk = readRecord(user, ProjectKind::drawing, QStringLiteral("pending"));
        QVERIFY(pendingOnDisk);
        QCOMPARE(QByteArray::fromStdString((*pendingOnDisk)["bytes"].get<std::string>()), m_tool->content.toBase64());
        // The copy on disk keeps the base version 0 it was saved with, so a later attempt sends
        // the same base again.
        QCOMPARE((*pendingOnDisk)["project"]["fileVersion"].get<int>(), 0);

        // "立即同步" tries at once (and fails again), arming a new retry.
        const int before = puts();
        QVERIFY(finish(state.syncNow()));
        QVERIFY(puts() > before);
        QVERIFY(state.retryArmed());
        QCOMPARE(state.view().status, QStringLiteral("待同步"));

        // The connection is back: the timer's attempt succeeds.
        m_service->clearFaults();
        // Taken after the faults are gone, so exactly one more upload, the timer's, has to be
        // enough.
        const int attempts = puts();
        QTRY_VERIFY_WITH_TIMEOUT(!state.pending(), m_retryMs * 3);
        QCOMPARE(puts(), attempts + 1);
        QCOMPARE(m_projects->projects(user).size(), 1);
        QVERIFY(state.view().saveEnabled);
        QVERIFY(state.view().status.isEmpty());
    }

    void conflictStopsUploads() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        // The service has version 4. Opening the record makes 4 the base of the next save, and
        // raising the stored one to 5 below makes that base stale, so the upload is refused.
        FakeProject existing = seedProject(user, QStringLiteral("old"), QStringLiteral("旧"));
        auto &state = makeState();
        QTRY_VERIFY(idle() && state.rows().size() == 1);
        QVERIFY(finish(state.openRecord(state.rows()[0])));
        QCOMPARE(state.current()->id, QStringLiteral("old"));
        // Someone else saved meanwhile: the base version is stale.
        existing.fileVersion = 5;
        m_projects->add(user, existing);

        QVERIFY(finish(state.save()));
        QTRY_VERIFY(state.conflict());
        QTRY_VERIFY(idle());
        View view = state.view();
        QCOMPARE(view.status, QStringLiteral("云端已有新版，当前参数保存在本机"));
        QCOMPARE(view.syncAction, View::SyncAction::Discard);
        QVERIFY(!state.retryArmed());
        // Two retry intervals pass, 400 ms, in which a retry would have sent a second upload. A
        // conflict cannot go away by trying again, so none may come.
        QTest::qWait(kRetryMs * 2);
        QCOMPARE(puts(), 1);
        QVERIFY(m_prompts->errors.isEmpty());

        // "保留" keeps everything; "删除本地记录" removes the copy and lists anew.
        m_prompts->discardAnswer = false;
        QVERIFY(finish(state.discardPending()));
        QVERIFY(state.pending() && state.conflict());
        m_prompts->discardAnswer = true;
        const int listsBefore = lists();
        QVERIFY(finish(state.discardPending()));
        QVERIFY(!state.pending() && !state.conflict());
        QVERIFY(!readRecord(user, ProjectKind::drawing, QStringLiteral("pending")));
        QVERIFY(!state.current());  // it was the discarded record
        QCOMPARE(lists(), listsBefore + 1);
        // Discarding removes only the local copy; the newer version on the service stays as it
        // was.
        QCOMPARE(m_projects->find(user, QStringLiteral("old"))->fileVersion, 5);
    }

    void lapsedSessionKeepsThePendingCopy() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        auto &state = makeState();
        QTRY_VERIFY(idle());
        // The 401 makes the client give up its session, as the next wait shows. The upload cannot
        // be repeated without a user, so no retry is armed, but the copy stays on disk.
        m_service->fault("PUT", QStringLiteral("projects/{id}"),
                         FakeFault::status(401, QStringLiteral("UNAUTHENTICATED")));
        QVERIFY(finish(state.save()));
        QTRY_VERIFY(!m_client->userId());
        QTRY_VERIFY(idle());
        QVERIFY(state.view().signedOut);
        QVERIFY(!state.retryArmed() && !state.conflict());
        QVERIFY(readRecord(user, ProjectKind::drawing, QStringLiteral("pending")));

        // Signing in again makes the active panel refresh; it finds the copy and uploads it. The
        // fault is used up by then.
        QVERIFY(signIn(user));
        QTRY_VERIFY_WITH_TIMEOUT(m_projects->projects(user).size() == 1, 5000);
        QTRY_VERIFY(!state.pending() && idle());
        QVERIFY(!readRecord(user, ProjectKind::drawing, QStringLiteral("pending")));
    }

    // ----------------------------------------------------------------- open

    void openAsksAndAssociates() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        const FakeProject stored = seedProject(user, QStringLiteral("r1"), QStringLiteral("东门 屏"));
        auto &state = makeState();
        QTRY_VERIFY(idle() && state.rows().size() == 1);

        // Cancelled: nothing changes.
        m_prompts->openAnswer = false;
        QVERIFY(finish(state.openRecord(state.rows()[0])));
        QCOMPARE(m_prompts->asked, QStringList{QStringLiteral("open:东门 屏")});
        QVERIFY(m_tool->opened.isEmpty() && !state.current());

        // Confirmed, with the progress bar only while bytes move, not while asking.
        m_prompts->openAnswer = true;
        m_prompts->holdConfirm = true;
        // The delay makes the transfer last long enough for the test to see the progress footer.
        m_service->fault("GET", QStringLiteral("projects/{id}"), FakeFault::delayed(150));
        auto opening = testing::start(state.openRecord(state.rows()[0]));
        QTRY_VERIFY(state.transferring());
        QCOMPARE(state.view().footer, View::Footer::Progress);
        // The second entry is the question of this attempt; the first came from the cancelled one.
        // The bytes are fetched before the question, so the transfer is over by now.
        QTRY_COMPARE(m_prompts->asked.size(), 2);
        QVERIFY(!state.transferring());
        m_prompts->release();
        AWAIT(opening);
        QCOMPARE(m_tool->opened, QList<QByteArray>{stored.bytes});
        QCOMPARE(state.current()->fileVersion, 4);
        QVERIFY(state.view().rows[0].selected);
        QCOMPARE(m_tool->associated.value(0).id, QStringLiteral("r1"));

        // The next save goes over it, without the draft id.
        m_prompts->holdConfirm = false;
        QVERIFY(finish(state.save()));
        QTRY_VERIFY(!state.pending() && idle());
        // The opened record brings its own id, so no draft id is needed, and the save takes it
        // from version 4 to 5.
        QCOMPARE(m_tool->draftAsked, 0);
        QCOMPARE(m_projects->find(user, QStringLiteral("r1"))->fileVersion, 5);
    }

    void openRefusesWhatItCannotRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("format");
        QTest::newRow("format version 2") << QStringLiteral("drawing") << qint64(2);
        QTest::newRow("a video in the drawing tool") << QStringLiteral("video") << qint64(1);
    }
    void openRefusesWhatItCannotRead() {
        QFETCH(QString, kind);
        QFETCH(qint64, format);
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        FakeProject stored = seedProject(user, QStringLiteral("r1"), QStringLiteral("一"));
        auto &state = makeState();
        // The row is listed before the scripted answer is set up, so it shows a drawing of a known
        // format and can be pressed.
        QTRY_VERIFY(idle() && state.rows().size() == 1);
        // What the row lists is fine; the headers of the fetched bytes say otherwise.
        stored.kind = kind;
        stored.formatVersion = format;
        FakeResponse response = FakeResponse::bytes(stored.bytes);
        response.headers = {{"X-Project-Name", "x"},
                            {"X-Project-Format", QByteArray::number(format)},
                            {"X-Project-File-Version", "4"},
                            {"X-Project-Kind", kind.toUtf8()}};
        m_service->fault("GET", QStringLiteral("projects/{id}"), FakeFault::answer(response));
        QVERIFY(finish(state.openRecord(state.rows()[0])));
        QCOMPARE(m_prompts->errors, QStringList{QStringLiteral("当前版本无法打开此记录。")});
        // The headers are checked before the user is asked, so nobody confirms an open that cannot
        // work.
        QVERIFY(m_prompts->asked.isEmpty());
        QVERIFY(m_tool->opened.isEmpty() && !state.current());
    }

    void openFailures() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        seedProject(user, QStringLiteral("gone"), QStringLiteral("没了"));
        seedProject(user, QStringLiteral("bad"), QStringLiteral("坏"));
        auto &state = makeState();
        QTRY_VERIFY(idle() && state.rows().size() == 2);
        // Removed after the listing, so the panel still shows a row for a record that is gone. The
        // failed open reports it and leaves the row for the next refresh.
        m_projects->remove(user, QStringLiteral("gone"));
        QVERIFY(finish(state.openRecord(state.rows()[0])));
        QCOMPARE(m_prompts->errors.value(0), QStringLiteral("记录已不存在，请刷新后重试。"));
        QCOMPARE(ids(state.view().rows), (QStringList{QStringLiteral("gone"), QStringLiteral("bad")}));

        m_tool->openError = QStringLiteral("项目中的绘图参数无效。");
        QVERIFY(finish(state.openRecord(state.rows()[1])));
        QCOMPARE(m_prompts->errors.value(1), QStringLiteral("项目中的绘图参数无效。"));
        // The tool refused the content, so the record must not become the current one. Otherwise
        // the next save would go over a record that was never opened.
        QVERIFY(!state.current() && m_tool->associated.isEmpty());
    }

    void pendingRowOpensWithoutARequest() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        // Base version 0 claims a new record, but the service gets one with the same id at version
        // 4, so the upload ends in a conflict and the pending row stays for the test.
        writeRecord(user, ProjectKind::drawing, QStringLiteral("pending"),
                    pendingObject(QStringLiteral("p1"), QStringLiteral("待传"), 0, "local-bytes"));
        seedProject(user, QStringLiteral("p1"), QStringLiteral("云上"));  // so the upload conflicts
        m_projects->setPageSize(20);
        auto &state = makeState();
        QTRY_VERIFY(state.conflict() && idle());
        // Listed once, as the pending row on top.
        QCOMPARE(ids(state.view().rows), QStringList{QStringLiteral("p1")});
        QVERIFY(state.view().rows[0].pending);
        QCOMPARE(state.view().rows[0].record.name, QStringLiteral("待传"));
        // From here on the log holds only what the open sends, and that is nothing: the bytes come
        // out of the local copy.
        m_service->clearLog();
        QVERIFY(finish(state.openRecord(state.view().rows[0].record)));
        QCOMPARE(m_service->requests().size(), 0);
        QCOMPARE(m_tool->opened, QList<QByteArray>{QByteArray("local-bytes")});
        QCOMPARE(m_prompts->asked, QStringList{QStringLiteral("open:待传")});
    }

    void uploadAfterOpeningAnotherRecordKeepsTheOpenedOne_data() {
        QTest::addColumn<bool>("waitForRetry");
        QTest::newRow("opened while the upload runs") << false;
        QTest::newRow("opened while the retry waits") << true;
    }
    void uploadAfterOpeningAnotherRecordKeepsTheOpenedOne() {
        QFETCH(bool, waitForRetry);
        m_retryMs = 1000;  // the open comes first
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        seedProject(user, QStringLiteral("other"), QStringLiteral("另一个"));
        auto &state = makeState();
        QTRY_VERIFY(idle() && state.rows().size() == 1);
        // The 500 hits one upload and leaves the retry waiting; the 300 ms delay keeps the first
        // upload running. Either way the other record is opened before the upload has succeeded.
        m_service->fault("PUT", QStringLiteral("projects/{id}"),
                         waitForRetry ? FakeFault::status(500, QStringLiteral("INTERNAL")) : FakeFault::delayed(300));
        QVERIFY(finish(state.save()));
        if (waitForRetry)
            QTRY_VERIFY(state.retryArmed() && !state.syncing());
        else
            QVERIFY(state.syncing());
        const QString uploaded = pendingIdOf(state);
        // rows() holds the records of the list without the pending one, so index 0 is "other".
        // view().rows puts the pending row on top of them.
        QVERIFY(finish(state.openRecord(state.rows()[0])));
        QCOMPARE(state.current()->id, QStringLiteral("other"));
        QTRY_VERIFY_WITH_TIMEOUT(!state.pending() && idle(), 5000);
        QCOMPARE(state.current()->id, QStringLiteral("other"));
        // Only the opened record is associated. Telling the tool about the upload that finished
        // later would tie its content to the wrong record.
        QCOMPARE(m_tool->associated.size(), 1);
        QCOMPARE(m_tool->associated[0].id, QStringLiteral("other"));
        QCOMPARE(ids(state.view().rows), (QStringList{uploaded, QStringLiteral("other")}));
        QVERIFY(!readRecord(user, ProjectKind::drawing, QStringLiteral("pending")));
    }

    void pendingRowOpenedWhileItsUploadSucceeds() {
        m_retryMs = 5000;  // only "立即同步" uploads here
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        auto &state = makeState();
        QTRY_VERIFY(idle());
        m_service->fault("PUT", QStringLiteral("projects/{id}"), FakeFault::status(500, QStringLiteral("INTERNAL")));
        QVERIFY(finish(state.save()));
        QTRY_VERIFY(state.retryArmed() && !state.syncing());
        const QString id = pendingIdOf(state);

        // The upload goes through while the user confirms opening the pending row.
        m_prompts->holdConfirm = true;
        auto opening = testing::start(state.openRecord(state.view().rows[0].record));
        // The first entry is the name question of the save, the second the open question that is
        // now held.
        QTRY_COMPARE(m_prompts->asked.size(), 2);
        QVERIFY(finish(state.syncNow()));
        QVERIFY(!state.pending());
        m_prompts->release();
        AWAIT(opening);

        // The tool goes on with the version now on the service, so the next
        // save goes over it instead of meeting a conflict.
        QCOMPARE(state.current()->id, id);
        // The pending row was opened with base version 0, but the upload made it version 1 in the
        // meantime. Had the open kept the 0, the next save would be refused; with 1 as its base it
        // leaves version 2.
        QCOMPARE(state.current()->fileVersion, 1);
        QCOMPARE(m_tool->associated.last().fileVersion, 1);
        m_prompts->holdConfirm = false;
        QVERIFY(finish(state.save()));
        QTRY_VERIFY(!state.pending() && idle());
        QVERIFY(!state.conflict());
        QCOMPARE(m_projects->find(user, id)->fileVersion, 2);
    }

    // ------------------------------------------- sound behaviour on bad input

    void malformedPendingWaitsForTheUser_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("project without id") << QByteArray(R"({"project":{"name":"x"},"bytes":"eA=="})");
        QTest::newRow("bytes not base64") << QByteArray(
            R"({"project":{"id":"p","name":"x","formatVersion":1,"fileVersion":0,"kind":"drawing","updatedAt":null},"bytes":"!!"})");
        QTest::newRow("another kind") << QByteArray(
            R"({"project":{"id":"p","name":"x","formatVersion":1,"fileVersion":0,"kind":"video","updatedAt":null},"bytes":"eA=="})");
        QTest::newRow("not json") << QByteArray("{\"project\":");
    }
    void malformedPendingWaitsForTheUser() {
        QFETCH(QByteArray, file);
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        const QString path = RecordStorage(user, ProjectKind::drawing).filePath(QStringLiteral("pending"));
        // The file is written by hand, because write() takes a JSON object and could not produce
        // the broken ones. It has to be there before makeState(), whose refresh reads it.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        // Closing flushes QFile's buffer; until then the state could find an empty or partial
        // file.
        out.close();
        auto &state = makeState();
        // A copy that cannot be read is treated like a conflict: it blocks saving, is not uploaded
        // and leaves the discard to the user.
        QTRY_VERIFY(state.conflict() && idle());
        QVERIFY(!state.retryArmed());  // nothing will try again by itself
        QCOMPARE(puts(), 0);
        View view = state.view();
        QCOMPARE(view.syncAction, View::SyncAction::Discard);
        QVERIFY(!view.saveEnabled);

        // A save never overwrites it.
        const QByteArray before = file;
        QVERIFY(finish(state.save()));
        QFile again(path);
        QVERIFY(again.open(QIODevice::ReadOnly));
        // The save ends without touching the file, byte for byte, as it may still be the only copy
        // of somebody's work.
        QCOMPARE(again.readAll(), before);

        QVERIFY(finish(state.discardPending()));
        QVERIFY(!QFile::exists(path));
        QVERIFY(!state.pending() && !state.conflict());
        QVERIFY(state.view().saveEnabled);
    }

    void saveFindsAnUnreadPendingCopy() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        // Inactive: the panel never refreshed, so it has not read the copy.
        auto &state = makeState(ProjectKind::drawing, false);
        // Written after the state was made, so the save itself has to look on the disk before it
        // stores a copy of its own.
        writeRecord(user, ProjectKind::drawing, QStringLiteral("pending"),
                    pendingObject(QStringLiteral("waiting"), QStringLiteral("早先的"), 0, "earlier"));
        QVERIFY(finish(state.save()));
        // The save takes up the copy it found and lets it upload. The tool's present content is
        // not saved this time, as the single stored record with the earlier bytes shows.
        QVERIFY(state.pending());
        QTRY_VERIFY(!state.pending() && idle());
        QCOMPARE(m_projects->projects(user).size(), 1);
        QCOMPARE(m_projects->projects(user)[0].id, QStringLiteral("waiting"));
        QCOMPARE(m_projects->projects(user)[0].bytes, QByteArray("earlier"));
    }

    void deletionFailureKeepsTheUpload() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        auto &state = makeState();
        QTRY_VERIFY(idle());
        // The delay leaves time to replace the pending file while the upload is under way.
        m_service->fault("PUT", QStringLiteral("projects/{id}"), FakeFault::delayed(150));
        QVERIFY(finish(state.save()));
        // While the upload runs, the pending file turns into something that cannot be deleted.
        const QString path = RecordStorage(user, ProjectKind::drawing).filePath(QStringLiteral("pending"));
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        // The upload succeeded but its copy could not be deleted. The state still counts as
        // pending and arms a retry, this time for the deletion alone.
        QTRY_VERIFY(state.retryArmed());
        QCOMPARE(puts(), 1);
        QCOMPARE(m_projects->projects(user).value(0).fileVersion, 1);

        // The retry deletes again without uploading again (which would now
        // be refused with a stale base version).
        QVERIFY(QDir(path).removeRecursively());
        QTRY_VERIFY_WITH_TIMEOUT(!state.pending(), kRetryMs * 10);
        QTRY_VERIFY(idle());
        QCOMPARE(puts(), 1);
        QVERIFY(!state.conflict());
        QCOMPARE(state.current()->fileVersion, 1);
        // The tool is told of the saved record once, although finishing the upload took two
        // attempts.
        QCOMPARE(m_tool->associated.size(), 1);
    }

    void accountSwitchUploadsTheNewAccountsCopy() {
        const QString alice = addUser(QStringLiteral("alice"));
        const QString bob = addUser(QStringLiteral("bob"));
        // The second account's copy is put in its own folder before anyone signs in, so it must
        // not show up while the first account is using the panel.
        writeRecord(bob, ProjectKind::drawing, QStringLiteral("pending"),
                    pendingObject(QStringLiteral("bobs"), QStringLiteral("鲍勃的"), 0, "bob-bytes"));
        QVERIFY(signIn(alice));
        auto &state = makeState();
        QTRY_VERIFY(idle());
        m_service->fault("PUT", QStringLiteral("projects/{id}"), FakeFault::delayed(400));
        QVERIFY(finish(state.save()));
        QVERIFY(state.syncing());
        // The request has to have reached the service before the sign-out, for the upload to
        // finish for the account that started it.
        QTRY_COMPARE(puts(), 1);  // on the service before the sign-out
        QVERIFY(signOut());
        QVERIFY(signIn(bob));
        QTRY_VERIFY(state.pending());  // bob's copy, read by the refresh
        QTRY_VERIFY_WITH_TIMEOUT(m_projects->find(bob, QStringLiteral("bobs")).has_value(), 5000);
        QTRY_VERIFY(!state.pending() && idle());
        QCOMPARE(m_projects->projects(alice).size(), 1);  // alice's upload finished on its own
        // The late upload also clears the copy of its own account, although the panel belongs to
        // another by then.
        QVERIFY(!readRecord(alice, ProjectKind::drawing, QStringLiteral("pending")));
        QCOMPARE(ids(state.view().rows).value(0), QStringLiteral("bobs"));
    }

    void saveOutlivesThePanel() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        auto &state = makeState(m_tool->config(m_client.get(), ProjectKind::video, false, true));
        QTRY_VERIFY(idle());
        m_tool->holdAfterSave = true;
        auto saving = testing::start(state.save());
        // The entry shows that the save is now suspended inside the tool's afterSave.
        QTRY_COMPARE(m_tool->afterSaves.size(), 1);
        // The tool screen goes away while the tool stores its local part.
        m_state.reset();
        m_tool->release();
        QTRY_VERIFY(saving->done);
        // The tool kept its part for this id; so does the pending copy.
        auto pending = readRecord(user, ProjectKind::video, QStringLiteral("pending"));
        QVERIFY(pending);
        // The id has to be the same on both sides: if the copy had another id or were missing,
        // what the tool stored would belong to no record.
        QCOMPARE(user + QLatin1Char('/') + QString::fromStdString((*pending)["project"]["id"].get<std::string>()),
                 m_tool->afterSaves[0]);
        QCOMPARE(QByteArray::fromStdString((*pending)["bytes"].get<std::string>()), m_tool->content.toBase64());
    }

    void failedPendingWriteIsReported() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        auto &state = makeState(ProjectKind::drawing, false);
        // The kind folder is a file: no pending copy can be written.
        const QString folder =
            QFileInfo(RecordStorage(user, ProjectKind::drawing).filePath(QStringLiteral("pending"))).absolutePath();
        // Makes only the owner's folder; the name of the kind folder is left free for the blocking
        // file.
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(finish(state.save()));
        QCOMPARE(m_prompts->errors, QStringList{QStringLiteral("云记录操作失败，请重试。")});
        // Nothing was stored, so nothing may be uploaded: the pending copy has to be on disk
        // before the upload starts.
        QVERIFY(!state.pending());
        QCOMPARE(puts(), 0);
    }

    // --------------------------------------------------------------- errors

    void errorMessages_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("version conflict") << 0 << QStringLiteral("云端记录已更新，请重新打开或另存。");
        QTest::newRow("kind conflict") << 1 << QStringLiteral("云端记录已更新，请重新打开或另存。");
        QTest::newRow("not found") << 2 << QStringLiteral("记录已不存在，请刷新后重试。");
        QTest::newRow("too large") << 3 << QStringLiteral("记录参数过多，无法保存。");
        QTest::newRow("401 of any code") << 4 << QStringLiteral("会话已失效，请重新登录。");
        QTest::newRow("no connection") << 5 << QStringLiteral("网络连接失败，请重试。");
        QTest::newRow("connection lost") << 6 << QStringLiteral("网络连接失败，请重试。");
        QTest::newRow("time-out") << 7 << QStringLiteral("网络连接失败，请重试。");
        QTest::newRow("tool's format error") << 8 << QStringLiteral("项目文件无法读取。");
        QTest::newRow("other refusal") << 9 << QStringLiteral("云记录操作失败，请重试。");
        // The status is 409 as in the two conflicts above, but the message is the general one, so
        // the code decides and not the status.
        QTest::newRow("account changed") << 10 << QStringLiteral("云记录操作失败，请重试。");
        QTest::newRow("client format failure") << 11 << QStringLiteral("云记录操作失败，请重试。");
        QTest::newRow("anything else") << 12 << QStringLiteral("云记录操作失败，请重试。");
    }
    void errorMessages() {
        QFETCH(int, which);
        QFETCH(QString, message);
        std::exception_ptr error;
        // The numbers match the first column of the data rows; exceptions of different types
        // cannot share a column, so they are made here. Row 12 takes the default branch.
        switch (which) {
        case 0: error = std::make_exception_ptr(CloudError(409, QStringLiteral("PROJECT_VERSION_CONFLICT"))); break;
        case 1: error = std::make_exception_ptr(CloudError(409, QStringLiteral("PROJECT_KIND_CONFLICT"))); break;
        case 2: error = std::make_exception_ptr(CloudError(404, QStringLiteral("PROJECT_NOT_FOUND"))); break;
        case 3: error = std::make_exception_ptr(CloudError(413, QStringLiteral("PROJECT_TOO_LARGE"))); break;
        // The code is not one of a lapsed session by name; the status 401 alone leads to the
        // message about signing in again.
        case 4: error = std::make_exception_ptr(CloudError(401, QStringLiteral("TOKEN_REVOKED"))); break;
        case 5: error = std::make_exception_ptr(CloudNetworkError(CloudNetworkError::Reason::ConnectionFailed)); break;
        case 6: error = std::make_exception_ptr(CloudNetworkError(CloudNetworkError::Reason::ConnectionLost)); break;
        case 7: error = std::make_exception_ptr(CloudTimeoutError()); break;
        // A RecordFormatError carries a text meant for the user, which is shown unchanged. The
        // CloudFormatError in row 11 is technical and gets the general message.
        case 8: error = std::make_exception_ptr(RecordFormatError(QStringLiteral("项目文件无法读取。"))); break;
        case 9: error = std::make_exception_ptr(CloudError(500, QStringLiteral("REQUEST_FAILED"))); break;
        case 10: error = std::make_exception_ptr(CloudError(409, QStringLiteral("PROJECT_ACCOUNT_CHANGED"))); break;
        case 11: error = std::make_exception_ptr(CloudFormatError("answer is not a JSON object")); break;
        default: error = std::make_exception_ptr(std::runtime_error("disk full")); break;
        }
        QCOMPARE(ProjectRecordsState::errorMessage(error), message);
    }

    void busyAndDisabledStopActions() {
        const QString user = addUser(QStringLiteral("alice"));
        QVERIFY(signIn(user));
        seedProject(user, QStringLiteral("r"), QStringLiteral("R"));
        ProjectRecordsConfig config = m_tool->config(m_client.get(), ProjectKind::drawing);
        auto &state = makeState(config);
        QTRY_VERIFY(idle() && state.rows().size() == 1);
        config.enabled = false;
        state.applyConfig(config);
        View view = state.view();
        QVERIFY(!view.saveEnabled);
        QVERIFY(!view.rows[0].pressable);
        // The actions check for themselves and do not rely on the disabled button: the calls go
        // past the view and still must neither ask nor generate.
        QVERIFY(finish(state.save()));
        QVERIFY(finish(state.openRecord(state.rows()[0])));
        QVERIFY(m_prompts->asked.isEmpty());
        QCOMPARE(m_tool->generated, 0);

        // An open that finds the tool busy after its confirmation ends quietly.
        config.enabled = true;
        state.applyConfig(config);
        m_prompts->holdConfirm = true;
        auto opening = testing::start(state.openRecord(state.rows()[0]));
        QTRY_COMPARE(m_prompts->asked.size(), 1);
        // The state is busy for as long as the question is open, so neither a save nor a second
        // open can start beside it.
        QVERIFY(state.busy() && !state.view().saveEnabled && !state.view().rows[0].pressable);
        // The tool becomes disabled while the question is open, so the check made before it no
        // longer holds. The state has to look again after the answer, or it would load content
        // into a tool that is at work.
        config.enabled = false;
        state.applyConfig(config);
        m_prompts->release();
        AWAIT(opening);
        QVERIFY(m_tool->opened.isEmpty() && m_prompts->errors.isEmpty());
    }

private:
    // Gives an empty string when nothing is pending. Tests take the id before the upload ends, as
    // the pending project is gone afterwards.
    static QString pendingIdOf(const ProjectRecordsState &state) {
        const auto project = state.pendingProject();
        return project ? project->id : QString();
    }
};

REGISTER_TEST(RecordsStateTest)
#include "test_records_state.moc"
