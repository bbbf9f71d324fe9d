// The drawing screen inside its records panel: saving stores the drawing
// record, opening restores the form, a bad record changes nothing, and a
// failed generation saves nothing.
#include "drawing_screen/fake_file_dialogs.h"
#include "drawing_screen/screen_input.h"
#include "support/async_test.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/fake_project_store.h"
#include "support/memory_secure_store.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include "app/drawing/screen/drawing_screen.h"
#include "app/drawing/screen/screen_form.h"
#include "app/drawing/screen/screen_toolbar.h"
#include "app/drawing/screen/screen_workspace.h"
#include "app/services/cloud_projects.h"
#include "app/services/record_storage.h"
#include "app/services/saved_session.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/number_field.h"
#include "app/widgets/record_list.h"
#include "app/widgets/workbench_buttons.h"
#include "app/widgets/workbench_sidebar.h"

#include <QDateTime>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace drawing;
using screentest::typeInto;
using testing::commitText;
using testing::FakeProject;
using Json = nlohmann::ordered_json;

namespace {

// An hour in milliseconds, 60 * 60 * 1000. signIn adds it to the current time, so the saved
// session has not yet expired when the client restores it.
constexpr qint64 kHour = 3'600'000;

template <typename T>
T *byName(QWidget *root, const QString &name) {
    // Takes a root so that a lookup can be limited to the open dialog, away from a button of the
    // same name elsewhere on the screen.
    return testing::findVisibleByAccessibleName<T>(root, name);
}

}  // namespace

// Each test gets a new service, project store, client and screen from init and drives them with
// mouse clicks and typed text. The helpers read live state on every call, so they can be polled
// with QTRY_VERIFY while work is still running.
class DrawingScreenRecordsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    // The store and the client options are both built from this service, so it is created before
    // them and released after them.
    std::unique_ptr<testing::FakeCloudService> m_service;
    std::unique_ptr<testing::FakeProjectStore> m_projects;
    std::shared_ptr<testing::MemorySecureStore> m_secrets;
    std::unique_ptr<CloudProjects> m_client;
    // Built on a raw pointer to m_client, which therefore has to outlive it.
    std::unique_ptr<DrawingScreen> m_screen;
    QString m_user;

    DrawingController *state() const { return m_screen->controller(); }
    DrawingForm *form() const { return m_screen->workspace()->form(); }
    ProjectRecordsState *panel() const { return m_screen->records()->state(); }
    // True once none of the panel's four kinds of work is running. Tests wait for it before they
    // read stored projects or rows, because a load or save ends some time after the click that
    // started it.
    bool settled() const {
        return !panel()->loading() && !panel()->busy() && !panel()->syncing() && !panel()->transferring();
    }
    AppDialog *dialog() const {
        // Hidden dialogs may still be children of the screen, so the visibility check decides;
        // with none visible the result is null, which the tests use as "no dialog open".
        for (AppDialog *d : m_screen->findChildren<AppDialog *>())
            if (d->isVisible()) return d;
        return nullptr;
    }
    QStringList toasts() const {
        QStringList out;
        // Finished toasts are left out, and errors get the suffix " [error]", so a single
        // comparison checks the text, the severity and the number of toasts.
        for (AppToast *toast : m_screen->findChildren<AppToast *>())
            if (!toast->isFinished()) out << toast->message() + (toast->isError() ? " [error]" : "");
        return out;
    }
    // Writes a session into the secret store and lets the client restore it, with no login form
    // involved. The result is true only if the client ends up with the new user's id, so m_client
    // must already exist and share m_secrets.
    bool signIn() {
        m_user = m_service->addUser("alice").id;
        testing::saveSession(*m_service, *m_secrets, m_user, QDateTime::currentMSecsSinceEpoch() + kHour);
        (void)testing::restoreSession(*m_client);
        return m_client->userId() == m_user;
    }
    void openRow(int row) {
        // Renders first so that the row widgets match the panel's state before one is picked by
        // index. The row must exist, as the index is not checked.
        m_screen->records()->render();
        QTest::mouseClick(m_screen->records()->recordList()->rows()[row]->button(), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        QTest::mouseClick(byName<AppButton>(dialog(), "打开"), Qt::LeftButton);
    }

private slots:
    void init() {
        m_root = std::make_unique<QTemporaryDir>();
        // Set before the client and the screen exist, so records they keep on disk go to the
        // temporary directory. cleanup lifts the override again.
        RecordStorage::setRootOverride(m_root->path());
        m_service = std::make_unique<testing::FakeCloudService>();
        m_projects = std::make_unique<testing::FakeProjectStore>(*m_service);
        m_secrets = std::make_shared<testing::MemorySecureStore>();
        m_client = std::make_unique<CloudProjects>(testing::fakeCloudOptions(*m_service, m_secrets));
        // The user is signed in before the screen is built, so the screen starts with a known
        // user.
        QVERIFY(signIn());
        m_screen = std::make_unique<DrawingScreen>(m_client.get());
        m_screen->resize(1388, 860);
        m_screen->configure({.active = true});
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        // Lets the work started by showing the screen finish, so a test's own clicks do not
        // overlap with it.
        QTRY_VERIFY(settled());
    }
    void cleanup() {
        // Released in the reverse order of creation: the screen uses the client by raw pointer,
        // and the client and the store were set up from the service.
        m_screen.reset();
        m_client.reset();
        m_projects.reset();
        m_service.reset();
        RecordStorage::setRootOverride(std::nullopt);
    }

    void panelSitsBelowTheForm() {
        WorkbenchPrimaryAction *save = m_screen->records()->saveAction();
        QCOMPARE(save->config().label, QString("生成并保存"));
        // The save action and the record list are parts of one panel placed in two hosts, the
        // toolbar and the sidebar.
        QVERIFY(m_screen->workspace()->toolbar()->isAncestorOf(save));
        QWidget *section = m_screen->records()->recordsSection();
        QVERIFY(m_screen->workspace()->sidebar()->isAncestorOf(section));
        // Both positions are mapped to the screen widget, since y values relative to different
        // parents could not be compared. The section has to start below the form's bottom edge.
        QVERIFY(section->mapTo(m_screen.get(), QPoint()).y() >
                form()->mapTo(m_screen.get(), QPoint()).y() + form()->height());
    }

    void saveStoresTheDrawingRecord() {
        // Column count, view and picture size are set by the test; the other values in the
        // expected record are the form's own.
        typeInto(form()->field("cols"), "12");
        state()->switchView("steel");
        state()->setPngSize(QString("2400"));
        QTest::mouseClick(m_screen->records()->saveAction(), Qt::LeftButton);
        QTRY_VERIFY(dialog());
        QVERIFY(!state()->stale());  // the panel generated first
        commitText(dialog()->findChild<AppTextField *>()->lineEdit(), "东门主屏");
        QTest::mouseClick(byName<AppButton>(dialog(), "保存"), Qt::LeftButton);
        QTRY_COMPARE(m_projects->projects(m_user).size(), 1);
        // An uploaded project alone is not the end of a save: the panel must also be idle with
        // nothing pending before the links between drawing and record are checked.
        QTRY_VERIFY(settled() && !panel()->pending());

        const FakeProject stored = m_projects->projects(m_user)[0];
        QCOMPARE(stored.name, QString("东门主屏"));
        // Compared byte for byte, so key order, numbers kept as text such as "50.0" and the empty
        // "vtubes" are all part of the stored format. A change to any of them fails here.
        QCOMPARE(stored.bytes,
                 QByteArray(
                     R"({"kind":"led-drawing","preset":"2","vertical":false,"fields":{"cols":"12","rows":"24",)"
                     R"("gap":"50.0","moduleWatts":"15.0","supplyWatts":"200.0","voltage":"5.0","loadPercent":"80.0",)"
                     R"("modulesPerSupply":"6","powerGroupColumns":"3","mw":"320.0","mh":"160.0","tubeW":"40.0",)"
                     R"("tubeH":"20.0","wt":"1.0","htubes":"2","vtubes":"","frameW":"50.0","frameH":"100.0",)"
                     R"("wtFrame":"1.0"},"view":"steel","pngSize":"2400"})"));
        // The drawing now belongs to the record, and the draft id is spent.
        QCOMPARE(state()->quoteDrawing().projectId, std::optional<QString>(stored.id));
        QVERIFY(!state()->draft().id.has_value());

        // Opening it again after edits restores every field.
        typeInto(form()->field("cols"), "5");
        // The edits cover two fields, the mounting and the view, so each of the later checks on
        // them can only pass if opening the record really put the value back.
        typeInto(form()->field("gap"), "10");
        state()->chooseMounting(1);
        state()->switchView("power");
        QTRY_VERIFY(state()->vertical());
        openRow(0);
        // Only the first check waits. The others follow at once, so the record has to be applied
        // as a whole and not field by field over time.
        QTRY_COMPARE(form()->field("cols")->text(), QString("12"));
        QCOMPARE(form()->field("gap")->text(), QString("50.0"));
        QVERIFY(!state()->vertical());
        QCOMPARE(state()->view(), QString("steel"));
        QCOMPARE(state()->pngSize(), QString("2400"));
        QVERIFY(!state()->stale());
        // Capturing the reopened drawing gives the stored bytes again, so opening and saving
        // without edits does not alter a record.
        QCOMPARE(state()->captureDrawing(), stored.bytes);
    }

    void badRecordChangesNothing() {
        FakeProject bad;
        bad.id = "bad-1";
        bad.name = "坏记录";
        bad.fileVersion = 1;
        // Starts from a valid capture and spoils a single field, so the refusal can only come from
        // "abc" as the column count.
        Json record = Json::parse(state()->captureDrawing().toStdString());
        record["fields"]["cols"] = "abc";
        bad.bytes = QByteArray::fromStdString(record.dump());
        m_projects->add(m_user, bad);
        QTRY_VERIFY(settled());
        // The record was put straight into the fake store, so the panel has to reload before it
        // can list it.
        QVERIFY(QMetaObject::invokeMethod(panel(), [this] { runDetached(panel()->reload(), "Could not reload: "); }));
        QTRY_VERIFY(settled() && panel()->rows().size() == 1);

        // This edit makes the form differ from the record, which was captured earlier, and leaves
        // the drawing stale. Even a partly applied record would then show in the comparisons
        // below.
        typeInto(form()->field("rows"), "9");
        const auto before = state()->fieldTexts();
        const auto model = state()->model();
        openRow(0);
        QTRY_COMPARE(toasts(), QStringList{"项目中的绘图参数无效。 [error]"});
        QCOMPARE(state()->fieldTexts(), before);
        QCOMPARE(state()->model(), model);
        // Still stale means the refused record did not trigger a generation, and the empty current
        // project means the drawing was not tied to it.
        QVERIFY(state()->stale());
        QVERIFY(!state()->currentCloudProject());
    }

    void failedGenerationSavesNothing() {
        // An empty column count makes generation fail, and the save action generates before it
        // asks for a name.
        typeInto(form()->field("cols"), "");
        QTest::mouseClick(m_screen->records()->saveAction(), Qt::LeftButton);
        QTRY_VERIFY(form()->errorLine()->isVisible());
        QCOMPARE(form()->errorLine()->text(), QString("行数、列数和横管数应为 1–200 的整数。"));
        // Something that must not happen cannot be polled for, so the test gives a late dialog or
        // toast 50 ms to appear.
        QTest::qWait(50);
        QVERIFY(!dialog());
        QVERIFY(m_projects->projects(m_user).isEmpty());
        QVERIFY(toasts().isEmpty());
    }

    void exportDisablesThePanel() {
        QVERIFY(m_screen->records()->config().enabled);
        QTRY_VERIFY(m_screen->records()->saveAction()->isEnabled());
        auto dialogs = screentest::installFakeDialogs();
        // Holds the fake file dialog open, which keeps the export running while the panel is
        // checked. The empty answer then ends it with no file chosen.
        dialogs->holdAnswer = true;
        dialogs->answer = std::nullopt;
        runDetached(state()->exportDrawing("svg"), "Could not export: ");
        QTRY_VERIFY(dialogs->waiting);
        // The config is already off while the file dialog waits, but the button may follow later,
        // so only the button is polled.
        QVERIFY(!m_screen->records()->config().enabled);
        QTRY_VERIFY(!m_screen->records()->saveAction()->isEnabled());
        dialogs->release();
        QTRY_VERIFY(m_screen->records()->config().enabled);
        QTRY_VERIFY(m_screen->records()->saveAction()->isEnabled());

        m_screen->configure({.active = false});
        // Deactivating the screen has to reach the panel's config directly, without waiting.
        QVERIFY(!m_screen->records()->config().active);
    }
};

REGISTER_TEST(DrawingScreenRecordsTest)
#include "test_screen_records.moc"
