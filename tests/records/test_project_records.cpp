// The records panel widget in a test host: what it shows, and its dialogs
// and toasts driven as a user would.
#include "app/cloud/account_entry.h"
#include "app/cloud/export_draft.h"
#include "app/cloud/project_records.h"
#include "app/cloud/record_format_error.h"
#include "app/theme/theme_host.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_card.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/record_list.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/workbench_buttons.h"
#include "records/records_test.h"
#include "support/async_test.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/fake_project_store.h"
#include "support/memory_secure_store.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

using namespace recordstest;
using testing::commitText;
using testing::FakeCloudService;
using testing::FakeFault;
using testing::FakeProject;
using testing::FakeProjectStore;
using testing::findByAccessibleName;
using Json = nlohmann::ordered_json;

namespace {

// Stands in for a tool screen: it supplies the panel's callbacks and lays
// the records section out in a side column and the save action in a toolbar.
class TestHost : public QWidget {
public:
    QByteArray content = "{\"kind\":\"led-drawing\"}";
    QList<QByteArray> opened;
    QList<CloudProject> associated;
    ExportDraft draft;
    int generated = 0;

    explicit TestHost(CloudProjects *cloud, ProjectKind kind, bool withGenerate) {
        auto *host = new ThemeHost(appLightTheme());
        host->attach(this);
        setAutoFillBackground(true);
        resize(720, 560);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        ProjectRecordsConfig config;
        config.cloud = cloud;
        config.kind = kind;
        config.active = true;
        // Reads content at the moment of the call, so a test that changes it later gets the new
        // bytes captured.
        config.capture = [this] { return RecordCapture{content, {}}; };
        // This lambda is no coroutine itself: it returns the task of a member function, whose
        // frame refers to the TestHost and not to the closure.
        config.open = [this](QString owner, CloudProject record, QByteArray bytes) {
            return openRecord(owner, record, bytes);
        };
        config.associate = [this](QString, CloudProject record) {
            associated << record;
            draft.clear();
        };
        config.draftId = [this](QString owner) { return draft.idFor(owner); };
        // Without withGenerate the callback stays unset, and the save action then reads "保存"
        // instead of "生成并保存", as signedOut() checks.
        if (withGenerate)
            config.generate = [this] {
                ++generated;
                return true;
            };
        // The panel passes in its two widgets and gets back a workspace that has no parent yet.
        // Adding section and save to layouts inside it makes Qt reparent them, so they live and
        // die with the workspace.
        config.buildWorkspace = [](QWidget *section, QWidget *save) {
            auto *workspace = new QWidget;
            auto *row = new QHBoxLayout(workspace);
            row->setContentsMargins(16, 16, 16, 16);
            auto *side = new AppCard;
            side->setFixedWidth(260);
            side->content()->addWidget(section);
            side->content()->addStretch(1);
            row->addWidget(side);
            auto *main = new QVBoxLayout;
            main->addWidget(save, 0, Qt::AlignRight);
            main->addStretch(1);
            row->addLayout(main, 1);
            return workspace;
        };
        ProjectRecordsOptions options;
        // At 200 ms a retry fits many times into the five seconds that the QTRY macros wait by
        // default.
        options.retryInterval = std::chrono::milliseconds(200);
        panel = new ProjectRecords(config, options, this);
        layout->addWidget(panel);
    }

    // Takes its arguments by value so that the coroutine frame holds its own copies. It finishes
    // without suspending, so the bytes are in opened as soon as the task has run.
    QCoro::Task<> openRecord(QString, CloudProject, QByteArray bytes) {
        opened << bytes;
        co_return;
    }

    ProjectRecords *panel = nullptr;
};

}  // namespace

// Drives the panel against fakes that init() builds anew for each test and each data row. A test
// that needs an account calls signIn() first, then seed(), which files projects under m_user, and
// last show(), so that the panel finds everything in place when it loads. Checks on widgets come
// after a wait on settled().
class ProjectRecordsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<FakeCloudService> m_service;
    std::unique_ptr<FakeProjectStore> m_projects;
    std::shared_ptr<testing::MemorySecureStore> m_secrets;
    std::unique_ptr<CloudProjects> m_client;
    std::unique_ptr<TestHost> m_host;
    QString m_user;

    // Stores a session that ends an hour from the real clock's now, then has the client restore
    // it. The restore's own result is dropped, because the comparison of user ids already tells
    // whether it worked.
    bool signIn() {
        m_user = m_service->addUser(QStringLiteral("alice")).id;
        testing::saveSession(*m_service, *m_secrets, m_user, QDateTime::currentMSecsSinceEpoch() + kHour);
        (void)testing::restoreSession(*m_client);
        return m_client->userId() == m_user;
    }

    // The time is 10:30 local time, well away from midnight. The id goes into the JSON unescaped,
    // so it must hold no quotes or backslashes; it also gives each project different bytes.
    void seed(const QString &id, const QString &name, QDate day) {
        FakeProject project;
        project.id = id;
        project.name = name;
        project.fileVersion = 2;
        project.updatedAt = QDateTime(day, QTime(10, 30)).toMSecsSinceEpoch();
        project.bytes = "{\"kind\":\"led-drawing\",\"id\":\"" + id.toUtf8() + "\"}";
        m_projects->add(m_user, project);
    }

    // Returns null when the window is not exposed in time, so callers wrap it in QVERIFY. signIn()
    // and any stored records must come before it.
    TestHost *show(ProjectKind kind = ProjectKind::drawing, bool withGenerate = true) {
        m_host = std::make_unique<TestHost>(m_client.get(), kind, withGenerate);
        m_host->show();
        if (!QTest::qWaitForWindowExposed(m_host.get())) return nullptr;
        return m_host.get();
    }

    ProjectRecords *panel() const { return m_host->panel; }
    // True when none of the four kinds of work is running. A pending or conflicting copy does not
    // count as work, so a panel stuck in a conflict is still settled.
    bool settled() const {
        auto *state = panel()->state();
        return !state->loading() && !state->busy() && !state->syncing() && !state->transferring();
    }
    // Skips hidden dialogs that are still children of the host, so null means that no dialog is
    // showing.
    AppDialog *dialog() const {
        const QList<AppDialog *> dialogs = m_host->findChildren<AppDialog *>();
        for (AppDialog *d : dialogs)
            if (d->isVisible()) return d;
        return nullptr;
    }
    // Null means either no open dialog or no such button. A check that a button is absent
    // therefore proves something only after dialog() has been seen to be set.
    AppButton *dialogButton(const QString &label) const {
        AppDialog *d = dialog();
        return d ? findByAccessibleName<AppButton>(d, label) : nullptr;
    }
    // Leaves out finished toasts and marks errors with a suffix, so one string comparison covers
    // both the text and the kind of toast.
    QStringList toasts() const {
        QStringList out;
        for (AppToast *toast : m_host->findChildren<AppToast *>())
            if (!toast->isFinished())
                out << toast->message() + (toast->isError() ? QStringLiteral(" [error]") : QString());
        return out;
    }
    QStringList rowNames() const {
        QStringList out;
        for (RecordListRow *row : panel()->recordList()->rows())
            out << row->config().name;
        return out;
    }

private slots:
    // The storage root moves to a fresh temporary folder before the client is built, which keeps
    // local records of one test out of the next. The store and the client both need the service,
    // so it is made ahead of them.
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        RecordStorage::setRootOverride(m_root->path());
        m_service = std::make_unique<FakeCloudService>();
        m_projects = std::make_unique<FakeProjectStore>(*m_service);
        m_secrets = std::make_shared<testing::MemorySecureStore>();
        m_client = std::make_unique<CloudProjects>(testing::fakeCloudOptions(*m_service, m_secrets));
    }
    void cleanup() {
        // Teardown runs against the order of construction: the host holds a raw pointer to the
        // client, and the project store was built on the service.
        m_host.reset();
        m_client.reset();
        m_projects.reset();
        m_service.reset();
        // Drops the handler set by signedOut(), which refers to a local variable of that test.
        // cleanup() also runs when a check fails and the test returns early.
        setShowAccountDialog({});
        RecordStorage::setRootOverride(std::nullopt);
    }

    void signedOut_data() {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("saveLabel");
        QTest::newRow("drawing, with generate") << false << QStringLiteral("绘图记录") << QStringLiteral("生成并保存");
        QTest::newRow("video, without generate") << true << QStringLiteral("视频记录") << QStringLiteral("保存");
    }
    void signedOut() {
        QFETCH(bool, video);
        QFETCH(QString, title);
        QFETCH(QString, saveLabel);
        QWidget *seenContext = nullptr;
        // The outer lambda notes the context at once and returns the task of an inner one. The
        // inner lambda captures nothing, so its frame does not depend on the temporary closure.
        setShowAccountDialog([&seenContext](QWidget *context) -> QCoro::Task<> {
            seenContext = context;
            return []() -> QCoro::Task<> { co_return; }();
        });
        QVERIFY(show(video ? ProjectKind::video : ProjectKind::drawing, !video));
        QTRY_VERIFY(settled());
        // Runs the events still queued once the state flags are clear, so the checks below see the
        // widgets after them.
        QCoreApplication::processEvents();
        QCOMPARE(panel()->heading()->text(), title);
        QVERIFY(panel()->signInButton()->isVisible());
        QCOMPARE(panel()->signInButton()->config().label, QStringLiteral("登录查看记录"));
        // Signed out, the panel shows neither the list nor the "empty" text, yet saving stays
        // enabled.
        QVERIFY(!panel()->recordList()->isVisible());
        QVERIFY(!panel()->emptyLabel()->isVisible());
        QVERIFY(!panel()->statusLabel()->isVisible());
        QCOMPARE(panel()->saveAction()->config().label, saveLabel);
        QVERIFY(panel()->saveAction()->isEnabled());
        QCOMPARE(panel()->saveAction()->toolTip(), QStringLiteral("保存") + title);
        QVERIFY(panel()->saveAction()->width() >= 124 && panel()->saveAction()->height() >= 40);
        shot(m_host.get(), video ? QStringLiteral("panel-signed-out-video") : QStringLiteral("panel-signed-out"));

        QTest::mouseClick(panel()->signInButton(), Qt::LeftButton);
        QTRY_VERIFY(seenContext != nullptr);
        // Accepts the panel itself or any widget above or below it, so the test does not depend on
        // which of them the panel passes as context.
        QVERIFY(seenContext == panel() || panel()->isAncestorOf(seenContext) || seenContext->isAncestorOf(panel()));
    }

    void rowsStatusAndScreenshot() {
        QVERIFY(signIn());
        seed(QStringLiteral("a"), QStringLiteral("东门 LED 主屏"), QDate(2025, 3, 7));
        seed(QStringLiteral("b"), QStringLiteral("<b>展厅</b> & 副屏"), QDate(2024, 12, 25));
        seed(QStringLiteral("c"), QStringLiteral("一个非常非常长的记录名称，用来看省略号是否出现在行尾"),
             QDate(2025, 1, 2));
        // A pending copy whose upload the service refuses: the conflict state.
        CloudProject waiting;
        // Same id as the first seeded project but version 1 against the service's 2, so the upload
        // is refused. The newer name and date show which copy the row is drawn from.
        waiting.id = QStringLiteral("a");
        waiting.name = QStringLiteral("东门 LED 主屏（本机）");
        waiting.fileVersion = 1;
        waiting.updatedAt = QDateTime(QDate(2025, 3, 8), QTime(8, 0)).toMSecsSinceEpoch();
        auto written = testing::start(
            RecordStorage(m_user, ProjectKind::drawing)
                .write(QStringLiteral("pending"), Json{{"project", waiting.toJson()}, {"bytes", "eA=="}}));
        // Checked without waiting, so the write must be complete when start() returns. It also has
        // to precede show(), so that the panel finds the pending copy on loading.
        QVERIFY(written->done && !written->error);

        QVERIFY(show());
        // Both conditions are needed: settled() alone could hold before the upload has been tried
        // and refused.
        QTRY_VERIFY(panel()->state()->conflict() && settled());
        panel()->render();
        // Three rows, not four, because the local copy takes the place of the service's record
        // "a". The order is that of seeding, not of dates: "b" from December 2024 stands before
        // "c" from January 2025.
        QCOMPARE(rowNames(), (QStringList{QStringLiteral("东门 LED 主屏（本机）"), QStringLiteral("<b>展厅</b> & 副屏"),
                                          QStringLiteral("一个非常非常长的记录名称，用来看省略号是否出现在行尾")}));
        QCOMPARE(panel()->recordList()->rows()[0]->dateLabel()->accessibleName(), QStringLiteral("3月8日"));
        // The label leaves out the year even for a date in 2024, and row 0 above shows 8 March
        // from the local copy, not the seeded 7 March.
        QCOMPARE(panel()->recordList()->rows()[1]->dateLabel()->accessibleName(), QStringLiteral("12月25日"));
        QVERIFY(!panel()->recordList()->rows()[0]->hasMenu());
        QVERIFY(!panel()->signInButton()->isVisible());
        QVERIFY(panel()->statusLabel()->isVisible());
        QCOMPARE(panel()->statusLabel()->text(), QStringLiteral("云端已有新版，当前参数保存在本机"));
        QCOMPARE(panel()->statusLabel()->textFormat(), Qt::PlainText);
        QVERIFY(panel()->syncButton()->isVisible());
        QCOMPARE(panel()->syncButton()->config().label, QStringLiteral("取消同步"));
        // Saving is blocked while the conflict stands and comes back once the local copy is
        // deleted, as checked at the end.
        QVERIFY(!panel()->saveAction()->isEnabled());
        shot(m_host.get(), QStringLiteral("panel-rows-conflict"));

        // "取消同步" asks first; "删除本地记录" removes the copy.
        QTest::mouseClick(panel()->syncButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        QCOMPARE(dialog()->titleLabel()->text(), QStringLiteral("取消待同步记录？"));
        QVERIFY(dialogButton(QStringLiteral("保留")));
        shot(m_host.get(), QStringLiteral("discard-dialog"));
        QTest::mouseClick(dialogButton(QStringLiteral("删除本地记录")), Qt::LeftButton);
        QTRY_VERIFY(!panel()->state()->pending() && settled());
        panel()->render();
        // With the copy gone the row falls back to the service's name. value(0) gives an empty
        // string for an empty list, so the comparison fails instead of reading out of range.
        QCOMPARE(rowNames().value(0), QStringLiteral("东门 LED 主屏"));
        QVERIFY(!panel()->statusLabel()->isVisible());
        QVERIFY(panel()->saveAction()->isEnabled());
        shot(m_host.get(), QStringLiteral("panel-rows"));
    }

    void saveThroughTheNameDialog() {
        QVERIFY(signIn());
        QVERIFY(show());
        QTRY_VERIFY(settled());
        panel()->render();
        QVERIFY(panel()->emptyLabel()->isVisible());
        QCOMPARE(panel()->emptyLabel()->text(), QStringLiteral("暂无绘图记录"));

        QTest::mouseClick(panel()->saveAction(), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        // The generate callback has run exactly once by the time the dialog asks for a name.
        QCOMPARE(m_host->generated, 1);
        QCOMPARE(dialog()->titleLabel()->text(), QStringLiteral("保存绘图记录"));
        QVERIFY(!dialogButton(QStringLiteral("另存为新记录")));  // nothing to save over yet
        AppButton *save = dialogButton(QStringLiteral("保存"));
        QVERIFY(save && !save->isEnabled());
        AppTextField *field = dialog()->findChild<AppTextField *>();
        QVERIFY(field);
        QCOMPARE(field->config().maxLength, std::optional<int>(120));
        commitText(field->lineEdit(), QStringLiteral("   "));
        QVERIFY(!dialogButton(QStringLiteral("保存"))->isEnabled());  // blanks only
        // The blanks around the name are there to be trimmed: the service must end up with "大厅屏".
        // The button is looked up again after each edit instead of relying on the earlier pointer.
        commitText(field->lineEdit(), QStringLiteral("  大厅屏  "));
        QVERIFY(dialogButton(QStringLiteral("保存"))->isEnabled());
        shot(m_host.get(), QStringLiteral("save-dialog"));
        QTest::mouseClick(dialogButton(QStringLiteral("保存")), Qt::LeftButton);

        // Waits for the project to reach the service first, since the pending flag is also clear
        // before the save has begun.
        QTRY_VERIFY(m_projects->projects(m_user).size() == 1);
        QTRY_VERIFY(!panel()->state()->pending() && settled());
        QCOMPARE(m_projects->projects(m_user)[0].name, QStringLiteral("大厅屏"));
        panel()->render();
        QCOMPARE(rowNames(), QStringList{QStringLiteral("大厅屏")});
        QCOMPARE(panel()->recordList()->rows()[0]->config().selected, true);

        // Saving again offers "另存为新记录", prefilled with the name.
        QTest::mouseClick(panel()->saveAction(), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        QVERIFY(dialogButton(QStringLiteral("另存为新记录")));
        QCOMPARE(dialog()->findChild<AppTextField *>()->text(), QStringLiteral("大厅屏"));
        QTest::mouseClick(dialogButton(QStringLiteral("取消")), Qt::LeftButton);
        QTRY_VERIFY(!dialog() && settled());
        // Still version 1, so cancelling the second save uploaded nothing over the record.
        QCOMPARE(m_projects->projects(m_user)[0].fileVersion, 1);
    }

    void openThroughTheConfirmation() {
        QVERIFY(signIn());
        seed(QStringLiteral("a"), QStringLiteral("东门主屏"), QDate(2025, 3, 7));
        QVERIFY(show());
        // Waits for the row as well as for quiet, because rows()[0] is read right after.
        QTRY_VERIFY(settled() && panel()->state()->rows().size() == 1);
        panel()->render();
        QTest::mouseClick(panel()->recordList()->rows()[0]->button(), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        QCOMPARE(dialog()->titleLabel()->text(), QStringLiteral("打开「东门主屏」"));
        QVERIFY(!dialog()->findChildren<AppLabel *>().isEmpty());
        AppLabel *body = nullptr;
        for (AppLabel *label : dialog()->findChildren<AppLabel *>())
            if (label->text() == QStringLiteral("当前编辑内容将被替换，未保存的改动会丢失。")) body = label;
        QVERIFY(body);
        QVERIFY(dialogButton(QStringLiteral("取消")));
        // The text on one line (the dialog grows to fit it), and the body
        // does not scroll.
        QTRY_COMPARE(body->height(), body->heightForWidth(QWIDGETSIZE_MAX));
        QTRY_VERIFY(!dialog()->bodyArea()->verticalScrollBar()->isVisible());
        shot(m_host.get(), QStringLiteral("open-dialog"));
        QTest::mouseClick(dialogButton(QStringLiteral("打开")), Qt::LeftButton);
        QTRY_COMPARE(m_host->opened.size(), 1);
        QTRY_VERIFY(settled());
        // Associating is checked after settled(), as the wait on opened shows only that the bytes
        // were handed over.
        QCOMPARE(m_host->associated.value(0).id, QStringLiteral("a"));
        panel()->render();
        QVERIFY(panel()->recordList()->rows()[0]->config().selected);

        // A record gone from the service: the error toast.
        m_projects->remove(m_user, QStringLiteral("a"));
        // The test does not refresh the list after the removal, so the old row is still there to
        // click.
        QTest::mouseClick(panel()->recordList()->rows()[0]->button(), Qt::LeftButton);
        QTRY_COMPARE(toasts(), QStringList{QStringLiteral("记录已不存在，请刷新后重试。 [error]")});
        // The error comes in place of the confirmation, so the user is not asked to give up edits
        // for a missing record.
        QVERIFY(!dialog());
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output must be included here, after its
// definition.
REGISTER_TEST(ProjectRecordsTest)
#include "test_project_records.moc"
