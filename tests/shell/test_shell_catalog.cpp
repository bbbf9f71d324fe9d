// The shell's custom quote catalog against the fake service: what it loads at
// start and on account changes, the editor it opens from the settings menu,
// and where the editor's saves go.
#include "app/async/task_runner.h"
#include "app/main/led_app.h"
#include "app/quote/screen/quote_screen.h"
#include "app/services/cloud_projects.h"
#include "app/settings/custom_catalog_entry_dialog.h"
#include "app/settings/quote_catalog_dialog.h"
#include "app/settings/settings_menu.h"
#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/app_toast.h"
#include "shell/shell_test.h"
#include "support/async_test.h"
#include "support/dialog_test.h"
#include "support/fake_cloud_accounts.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/fake_project_store.h"
#include "support/memory_secure_store.h"
#include "support/widget_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include "support/test_registry.h"

#include <QTest>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// The two catalogs share no id, kind, brand, model or load tier, so any item seen in a test tells
// at once whether it came from the file or from the account.
const char *kLocal = R"({"items": [{"id": "local-1", "kind": "module", "brandId": "local-b", "model": "L1"}],
                         "loadTiers": [16]})";
const char *kAccount = R"({"items": [{"id": "acc-1", "kind": "power", "brandId": "acc-b", "model": "A1"}],
                           "loadTiers": [12]})";

// Writes to the very path the shell reads. Call it before start(), which is when the shell first
// looks at the file; the file is closed when the function returns.
void writeLocal(const QByteArray &bytes) {
    const QString path = CustomQuoteCatalog::filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that is missing or can't be opened gives the same empty bytes as an empty one.
QByteArray readLocal() {
    QFile file(CustomQuoteCatalog::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList itemIds(const CustomQuoteCatalogPtr &catalog) {
    QStringList ids;
    // An item without an id adds an empty string, so it still shows up in a comparison instead of
    // vanishing from the list.
    for (const Json &item : catalog->items())
        ids << QString::fromStdString(item.value("id", std::string()));
    return ids;
}

}  // namespace

// init() prepares the service and a signed-out cloud object but no shell. A test first sets up the
// local file and the account's copy, then calls start(), because the shell reads its catalog as it
// starts.
class TestShellCatalog : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::FakeCloudService> m_service;
    std::unique_ptr<testing::FakeProjectStore> m_projects;
    std::shared_ptr<testing::MemorySecureStore> m_store;
    std::unique_ptr<CloudProjects> m_cloud;
    std::unique_ptr<Updater> m_updater;  // the shell's start-up check goes nowhere
    std::unique_ptr<LedApp> m_app;
    // The user id the service gave alice; the fake project store keeps her catalog under it.
    QString m_alice;

    void start(bool signedIn) {
        if (signedIn) signIn();
        // This frees the previous test's updater, so no shell may be alive here. cleanup() has
        // dropped the last one, and a test calls start() once.
        m_updater = testing::offlineUpdater();
        m_app = std::make_unique<LedApp>(nullptr, m_cloud.get(), m_updater.get());
        m_app->resize(1280, 800);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        // Only the account restore is over at this point. The catalog may still be on its way,
        // which is why tests poll customCatalog() after start().
        QTRY_VERIFY(!m_app->accountRestoreRunning());
    }

    void signIn() {
        auto out = testing::start(m_cloud->authenticate(QStringLiteral("alice"), QStringLiteral("password-a"), false));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->error);
    }

    QAbstractButton *menuEntry(const QString &name) const {
        AppPopover *popover = m_app->settingsMenu()->popover();
        if (!popover || !popover->isVisible()) return nullptr;
        for (auto *button : popover->findChildren<QAbstractButton *>())
            if (button->accessibleName() == name && button->isVisibleTo(popover)) return button;
        return nullptr;
    }

    // Presses the menu's entry "自定义报价配置" and returns the editor once shown.
    QuoteCatalogDialog *openEditor() {
        m_app->openSettings();
        QAbstractButton *entry = menuEntry(QStringLiteral("自定义报价配置"));
        if (!entry) return nullptr;
        entry->click();
        QuoteCatalogDialog *editor = nullptr;
        // The editor opens only after its catalog has been read, so this polls 300 times with 10
        // ms between, about three seconds. A null result means it never came.
        for (int i = 0; i < 300 && !editor; ++i) {
            QTest::qWait(10);
            editor = QuoteCatalogDialog::of(testing::topDialog(m_app.get()));
        }
        return editor;
    }

    // Adds a load tier through the editor's entry dialog.
    void addTier(QuoteCatalogDialog *editor, const QString &tier) {
        editor->selectKind(CatalogKind::Load);
        // No entry passed means a new one is added. The call waits for the entry dialog, so it is
        // left running while the lines below fill that dialog in.
        runDetached(editor->edit(std::nullopt), "Could not add a tier: ");
        CatalogEntryDialog *entry = CatalogEntryDialog::of(testing::topDialog(m_app.get()));
        QVERIFY(entry);
        entry->field(QStringLiteral("每台电源带载张数"))->setText(tier);
        entry->submit();
        // The editor's save starts once the entry dialog has closed; a
        // refusal may end it at once.
        QTRY_COMPARE(testing::topDialog(m_app.get()), editor->dialog());
        // isBusy() is also false before the save has begun. The fixed wait gives it time to start,
        // so the poll doesn't end too early.
        QTest::qWait(50);
        QTRY_VERIFY(!editor->isBusy());
    }

    // The revision each catalog save was based on, one for each PUT the service has received.
    QList<qint64> sentRevisions() const {
        QList<qint64> revisions;
        for (const auto &request : m_service->requestsTo("PUT", QStringLiteral("quote/personal-catalog")))
            revisions << request.json()["revision"].get<qint64>();
        return revisions;
    }

private slots:
    void initTestCase() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
        MotionPolicy::setReducedMotionForTesting(true);
    }

    void init() {
        // The file outlives a test, so it is removed before each one; a test that wants a local
        // catalog writes its own.
        QFile::remove(CustomQuoteCatalog::filePath());
        m_service = std::make_unique<testing::FakeCloudService>();
        testing::FakeAccounts::install(*m_service);
        m_projects = std::make_unique<testing::FakeProjectStore>(*m_service);
        m_alice = m_service->addUser(QStringLiteral("alice"), QStringLiteral("password-a")).id;
        m_store = std::make_shared<testing::MemorySecureStore>();
        m_cloud = std::make_unique<CloudProjects>(testing::fakeCloudOptions(*m_service, m_store));
    }

    void cleanup() {
        // Users go before what they use: the shell holds the cloud object, and the project store
        // was built on the service. The updater stays until the next start() replaces it.
        m_app.reset();
        m_cloud.reset();
        m_projects.reset();
        m_service.reset();
    }

    void signedOutTheLocalFileIsEditedAndSaved() {
        writeLocal(kLocal);
        start(false);
        QTRY_COMPARE(itemIds(m_app->customCatalog()), QStringList{QStringLiteral("local-1")});
        QuoteCatalogDialog *editor = openEditor();
        QVERIFY(editor);
        QVERIFY(!m_app->settingsMenuOpen());
        QVERIFY(editor->importButton()->isHidden());  // never offered signed out
        addTier(editor, QStringLiteral("20"));
        QCOMPARE(editor->errorMessage(), std::nullopt);
        // The quotation tool gets the saved object itself.
        QCOMPARE(m_app->customCatalog(), editor->catalog());
        QCOMPARE(m_app->quoteScreen()->customCatalog(), editor->catalog());
        // 20 follows the 16 that came from the file, and the text has no spaces, unlike kLocal, so
        // this is a newly written file.
        QVERIFY(readLocal().contains("\"loadTiers\":[16,20]"));
        QVERIFY(m_service->requestsTo("PUT", QStringLiteral("quote/personal-catalog")).isEmpty());
    }

    void signedOutACorruptFileOpensAnEmptyEditor() {
        writeLocal("{\"items\": [");
        // The broken file is read twice, at start-up and again for the editor, with one message
        // each time. An expected message that doesn't arrive fails the test, so both reads are
        // proven.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Could not read custom quote catalog: ")));
        start(false);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Could not read custom quote catalog: ")));
        QuoteCatalogDialog *editor = openEditor();
        QVERIFY(editor);
        QVERIFY(editor->catalog()->isEmpty());
        QCOMPARE(m_app->customCatalog(), CustomQuoteCatalog::empty());
        addTier(editor, QStringLiteral("20"));
        // Saving replaces the broken file.
        QCOMPARE(readLocal(), QByteArray("{\"loadTiers\":[20]}"));
    }

    void signedInTheAccountCopyIsEditedAndTheLocalOneOffered() {
        writeLocal(kLocal);
        // Stored at revision 4, so the first save must send 4. The service then answers with 5,
        // which the second save has to send.
        m_projects->setPersonalCatalog(m_alice, Json::parse(kAccount), 4);
        start(true);
        QTRY_COMPARE(itemIds(m_app->customCatalog()), QStringList{QStringLiteral("acc-1")});
        QuoteCatalogDialog *editor = openEditor();
        QVERIFY(editor);
        QCOMPARE(itemIds(editor->catalog()), QStringList{QStringLiteral("acc-1")});
        // Offered because the account's copy is being edited while a local catalog exists beside
        // it.
        QVERIFY(editor->importButton()->isVisible());
        addTier(editor, QStringLiteral("20"));
        addTier(editor, QStringLiteral("24"));
        // Each save sends the revision the one before got back.
        QCOMPARE(sentRevisions(), (QList<qint64>{4, 5}));
        QCOMPARE(m_app->customCatalog(), editor->catalog());
        QCOMPARE(m_app->quoteScreen()->customCatalog(), editor->catalog());
        // Compared as text, so a difference in the order of keys fails too, not only one in the
        // values.
        QCOMPARE(QByteArray::fromStdString(m_projects->personalCatalog(m_alice)->dump()),
                 QByteArray::fromStdString(editor->catalog()->writableData().dump()));
        // The local file is left alone.
        QVERIFY(readLocal().contains("local-1"));
        // kLocal contains no "20", so finding it would mean that an account save had also gone to
        // the file.
        QVERIFY(!readLocal().contains("20"));
    }

    void aReplyWithoutARevisionSavesFromZero() {
        start(true);
        Json reply = Json::object();
        reply["catalog"] = Json::parse(kAccount);
        m_service->fault("GET", QStringLiteral("quote/personal-catalog"),
                         testing::FakeFault::answer(testing::FakeResponse::json(reply)));
        QuoteCatalogDialog *editor = openEditor();
        QVERIFY(editor);
        QVERIFY(editor->importButton()->isHidden());  // no local catalog to offer
        addTier(editor, QStringLiteral("20"));
        addTier(editor, QStringLiteral("24"));
        // A missing revision counts as 0. Nothing is stored for alice, so the service accepts a
        // save from 0 and answers 1, which the next save sends.
        QCOMPARE(sentRevisions(), (QList<qint64>{0, 1}));
    }

    void aRefusedSaveKeepsTheCatalogInForce() {
        start(true);
        QuoteCatalogDialog *editor = openEditor();
        QVERIFY(editor);
        // Kept to show that a failed save leaves the shell on the same catalog as before, although
        // the editor already had the new tier entered.
        const CustomQuoteCatalogPtr before = m_app->customCatalog();
        m_service->fault("PUT", QStringLiteral("quote/personal-catalog"),
                         testing::FakeFault::status(400, QStringLiteral("INVALID_CUSTOM_CATALOG")));
        addTier(editor, QStringLiteral("20"));
        // The service's error code has a message of its own, telling the user what to correct; the
        // malformed reply further down gets the general one.
        QCOMPARE(editor->errorMessage(), std::optional(QStringLiteral("目录规格无效，请检查填写的内容。")));
        QCOMPARE(m_app->customCatalog(), before);
        // A reply of the wrong shape is a failure like any other.
        Json odd = Json::object();
        // Both fields are present but of the wrong type: a list where the catalog object belongs,
        // and a revision given as text.
        odd["catalog"] = Json::array();
        odd["revision"] = "7";
        m_service->fault("PUT", QStringLiteral("quote/personal-catalog"),
                         testing::FakeFault::answer(testing::FakeResponse::json(odd)));
        addTier(editor, QStringLiteral("20"));
        QCOMPARE(editor->errorMessage(), std::optional(QStringLiteral("保存失败，请重试。")));
        QCOMPARE(m_app->customCatalog(), before);
    }

    void aSaveAfterAnAccountSwitchIsRefused() {
        writeLocal(kLocal);
        start(true);
        QuoteCatalogDialog *editor = openEditor();
        QVERIFY(editor);
        // The editor stays open across the sign-out, so it still belongs to alice while the shell
        // has moved on to the local file.
        auto out = testing::start(m_cloud->signOut());
        QTRY_VERIFY(out->done);
        // Signed out, the shell reads the local file again.
        QTRY_COMPARE(itemIds(m_app->customCatalog()), QStringList{QStringLiteral("local-1")});
        const CustomQuoteCatalogPtr local = m_app->customCatalog();
        addTier(editor, QStringLiteral("20"));
        QCOMPARE(editor->errorMessage(), std::optional(QStringLiteral("账号已切换，请重新打开设置。")));
        // The refused save must reach neither side: no request goes out, and the file and the
        // catalog in force stay as they were.
        QVERIFY(m_service->requestsTo("PUT", QStringLiteral("quote/personal-catalog")).isEmpty());
        QCOMPARE(m_app->customCatalog(), local);
        QVERIFY(!readLocal().contains("20"));
    }

    void signingInEmptiesTheCatalogAndReadsTheAccount() {
        writeLocal(kLocal);
        m_projects->setPersonalCatalog(m_alice, Json::parse(kAccount), 1);
        start(false);
        QTRY_COMPARE(itemIds(m_app->customCatalog()), QStringList{QStringLiteral("local-1")});
        CustomQuoteCatalogPtr atTheChange;
        // Takes the catalog inside the signal, because the account's own copy replaces the empty
        // one soon after. It is connected after the shell was built, so handlers the shell
        // attached earlier have already run.
        connect(m_cloud.get(), &CloudProjects::userIdChanged, this, [&] { atTheChange = m_app->customCatalog(); });
        signIn();
        QCOMPARE(atTheChange, CustomQuoteCatalog::empty());
        QTRY_COMPARE(itemIds(m_app->customCatalog()), QStringList{QStringLiteral("acc-1")});
        QCOMPARE(m_app->quoteScreen()->customCatalog(), m_app->customCatalog());
    }

    void signingOutDropsALateAccountLoad() {
        writeLocal(kLocal);
        m_projects->setPersonalCatalog(m_alice, Json::parse(kAccount), 1);
        start(false);
        // Holds the account's answer back for 400 ms, long enough for the sign-out to come first.
        // The 600 ms wait below outlasts it, so a late answer would have shown itself by then.
        m_service->fault("GET", QStringLiteral("quote/personal-catalog"), testing::FakeFault::delayed(400));
        signIn();
        auto out = testing::start(m_cloud->signOut());
        QTRY_VERIFY(out->done);
        QTRY_COMPARE(itemIds(m_app->customCatalog()), QStringList{QStringLiteral("local-1")});
        QTest::qWait(600);  // the account's answer has come and gone
        QCOMPARE(itemIds(m_app->customCatalog()), QStringList{QStringLiteral("local-1")});
    }

    void anUnreadableAccountCopyIsToldWithTheMenuOpen() {
        start(true);
        // The read made at start-up must have reached the service before the fault is set;
        // otherwise it would use up the failure meant for the editor's read.
        QTRY_VERIFY(m_service->count("GET", QStringLiteral("quote/personal-catalog")) >= 1);
        QTest::qWait(50);
        m_service->fault("GET", QStringLiteral("quote/personal-catalog"),
                         testing::FakeFault::status(500, QStringLiteral("SERVER_ERROR")));
        m_app->openSettings();
        // Pressed directly and not through openEditor(), which would wait its full three seconds
        // for an editor that isn't coming.
        menuEntry(QStringLiteral("自定义报价配置"))->click();
        AppToast *toast = nullptr;
        QTRY_VERIFY((toast = m_app->findChild<AppToast *>()));
        QCOMPARE(toast->message(), QStringLiteral("无法读取账号自定义配置，请稍后重试。"));
        QVERIFY(toast->isError());
        // The menu closes only once there is an editor to show. After a failed read it stays, so
        // the entry can be pressed again.
        QVERIFY(m_app->settingsMenuOpen());
        QVERIFY(!m_app->settingsDialogOpen());
        QVERIFY(!testing::topRoute(m_app.get()));
        QTest::qWait(50);
        testing::shot(m_app.get(), QStringLiteral("catalog"), QStringLiteral("shell-catalog-read-failed"));
    }
};

REGISTER_TEST(TestShellCatalog)
TEST_MAIN(QApplication)
#include "test_shell_catalog.moc"
