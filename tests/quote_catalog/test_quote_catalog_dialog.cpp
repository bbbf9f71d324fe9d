/*
 * Drives the custom quote catalog editor through real clicks and key presses and checks the rows,
 * texts and lock state it shows, as well as the catalogs it hands to its save callback. Each test
 * gets a new window and a new gate from init(), then calls open(), which wires the editor's onSave
 * to gatedSave(). The gate records the catalog and then answers at once, waits for release(), or
 * throws, depending on fields the test sets before the save starts. Saving is a coroutine, so
 * results are awaited with the QTRY macros before the list is compared.
 */
#include "app/async/task_runner.h"
#include "app/services/cloud_error.h"
#include "app/settings/custom_catalog_entry_dialog.h"
#include "app/settings/quote_catalog_dialog.h"
#include "app/settings/settings_parts.h"
#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"
#include "app/theme/theme_host.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/workbench_choice_tabs.h"
#include "support/dialog_test.h"
#include "support/widget_test.h"

#include <QApplication>
#include <QCoroSignal>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include "support/test_registry.h"

#include <QTest>

#include <memory>

using Json = CustomQuoteCatalog::Json;

namespace {

// The counts in the tests come from here: four items with one variant each, three of the items
// under brand bc and one under bm, plus a single load tier of 12. Changing an entry shifts
// expectations such as the two items left after brand bc's control devices are deleted.
const char *kCatalog = R"({
  "brands": [{"id": "bc", "name": "控", "sortOrder": 1}, {"id": "bm", "name": "甲", "sortOrder": 2}],
  "items": [
    {"id": "m1", "kind": "module", "brandId": "bm", "model": "P2.5"},
    {"id": "rc", "kind": "receiver", "brandId": "bc", "model": "R1"},
    {"id": "vp", "kind": "processor", "brandId": "bc", "model": "V1"},
    {"id": "ps", "kind": "power", "brandId": "bc", "model": "PS-200"}
  ],
  "variants": [{"sku": "m1", "itemId": "m1"}, {"sku": "rc", "itemId": "rc"}, {"sku": "vp", "itemId": "vp"},
               {"sku": "ps", "itemId": "ps"}],
  "loadTiers": [12]
})";

// Parses anew on each call, so two samples are equal in content but not the same pointer. A test
// that checks the catalog was left alone has to keep the pointer it passed to open().
CustomQuoteCatalogPtr sample() { return std::make_shared<const CustomQuoteCatalog>(Json::parse(kCatalog)); }

// The test's store: it records each save and answers when told.
class SaveGate : public QObject {
    Q_OBJECT
public:
    // Read once, as a save starts. Clearing it later does not let a waiting save go; only
    // release() does.
    bool hold = false;
    // Looked at after any wait, so a held save can still be made to fail by setting this before
    // release().
    std::exception_ptr error;
    // Filled before the wait and before the throw, so it also counts saves that fail or are still
    // held.
    QList<CustomQuoteCatalogPtr> received;

    // Wakes only saves already waiting at that moment. The signal is not remembered, so a save
    // that starts later with hold set waits for another release().
    void release() { emit released(); }

signals:
    void released();
};

// Both parameters are taken by value because the coroutine frame outlives the call, and a
// reference could dangle across the wait. The gate must be alive at the start; after the wait it
// is tested again, since the window that owns it may have been destroyed meanwhile. The very
// pointer that came in is returned, which lets a test compare the editor's catalog with the
// recorded one by identity.
QCoro::Task<CustomQuoteCatalogPtr> gatedSave(QPointer<SaveGate> gate, CustomQuoteCatalogPtr catalog) {
    gate->received << catalog;
    if (gate->hold) co_await qCoro(gate.data(), &SaveGate::released);
    if (gate && gate->error) std::rethrow_exception(gate->error);
    co_return catalog;
}

QStringList titles(const QList<CatalogEntry> &entries) {
    QStringList list;
    for (const CatalogEntry &entry : entries)
        list << entry.title;
    return list;
}

// A failed QVERIFY leaves only this helper: a null button marks the test as failed without a
// crash, but the calling test runs on.
void press(QWidget *button) {
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

QString shotFolder() { return QStringLiteral("catalog"); }

// A screenshot once the tab indicator has slid and new rows are laid out.
void settledShot(QWidget *window, const QString &name) {
    QTest::qWait(350);
    testing::shot(window, shotFolder(), name);
}

}  // namespace

class TestQuoteCatalogDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Owned by the window through its QObject parent, so it dies in cleanup() and init() makes the
    // next one.
    SaveGate *m_gate = nullptr;
    // The editor's own route, set by open() and not owned here. It keeps pointing at the editor
    // while a question or entry dialog lies on top, so those are reached through
    // testing::topDialog() instead.
    DialogRoute *m_route = nullptr;

    // Builds the editor in the test window and returns it, or null when no route came up. Only a
    // guarded pointer to the gate goes into the save callback, so the callback does not keep the
    // gate alive. Needs the window and gate from init().
    QuoteCatalogDialog *open(CustomQuoteCatalogPtr catalog, CustomQuoteCatalogPtr local = nullptr) {
        QPointer<SaveGate> gate = m_gate;
        QuoteCatalogDialogConfig config;
        config.catalog = std::move(catalog);
        config.localCatalog = std::move(local);
        config.onSave = [gate](CustomQuoteCatalogPtr next) { return gatedSave(gate, std::move(next)); };
        openAppDialog(
            m_window.get(), [config](DialogRoute *route) { return QuoteCatalogDialog::build(route, config); }, false);
        m_route = testing::topRoute(m_window.get());
        return m_route ? QuoteCatalogDialog::of(m_route->content()) : nullptr;
    }

    // Finds a row's button by its accessible name, which is the action, a space and the row title,
    // as in "编辑 P2.5". The search starts at the editor's route, so open() must have run.
    AppIconButton *rowButton(const QString &name) const {
        return testing::findByAccessibleName<AppIconButton>(m_route, name);
    }

private slots:
    // Runs once before all tests. The fixed style and the fonts from the source tree keep the look
    // from depending on the desktop's own style.
    void initTestCase() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
        MotionPolicy::setReducedMotionForTesting(true);
    }

    void init() {
        m_window = std::make_unique<QWidget>();
        (new ThemeHost(appLightTheme()))->attach(m_window.get());
        m_window->setAutoFillBackground(true);
        m_window->resize(900, 720);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_gate = new SaveGate;
        // Parenting to the window rather than to a dialog keeps the gate usable after a test
        // deletes the dialog's route.
        m_gate->setParent(m_window.get());
    }

    void cleanup() { m_window.reset(); }

    void tabsAndTheirEmptyText() {
        QuoteCatalogDialog *editor = open(CustomQuoteCatalog::empty());
        QVERIFY(editor);
        QCOMPARE(editor->dialog()->titleLabel()->text(), QStringLiteral("自定义报价配置"));
        QCOMPARE(editor->tabs()->config().labels,
                 (QStringList{QStringLiteral("模组"), QStringLiteral("电源带载"), QStringLiteral("控制系统"),
                              QStringLiteral("开关电源")}));
        QVERIFY(editor->emptyLabel());
        QCOMPARE(editor->emptyLabel()->text(), QStringLiteral("暂无模组型号"));
        QCOMPARE(editor->addButton()->config().label, QStringLiteral("新增模组型号"));
        QVERIFY(editor->importButton()->isHidden());
        settledShot(m_window.get(), QStringLiteral("editor-empty"));

        // A real click at the centre of the fourth tab, index 3, covers the mouse path; the other
        // tests switch with selectKind().
        QTest::mouseClick(editor->tabs(), Qt::LeftButton, {}, editor->tabs()->tabRect(3).center().toPoint());
        QCOMPARE(editor->kind(), CatalogKind::Power);
        QCOMPARE(editor->emptyLabel()->text(), QStringLiteral("暂无开关电源"));
        QCOMPARE(editor->addButton()->config().label, QStringLiteral("新增开关电源"));
    }

    void entriesOfTheTabs() {
        QuoteCatalogDialog *editor = open(sample());
        QCOMPARE(titles(editor->entries()), QStringList{QStringLiteral("P2.5")});
        editor->selectKind(CatalogKind::Load);
        QCOMPARE(titles(editor->entries()), QStringList{QStringLiteral("带 12 张模组")});
        QVERIFY(rowButton(QStringLiteral("编辑 带 12 张模组")));
        editor->selectKind(CatalogKind::Control);
        // Control devices are grouped by brand: rc and vp both belong to bc and form one row, with
        // their models joined. The power supply of the same brand stays out of it.
        QCOMPARE(editor->entries()[0].detail, std::optional(QStringLiteral("R1 · V1")));
        QVERIFY(!editor->emptyLabel());
        settledShot(m_window.get(), QStringLiteral("editor-control"));
    }

    void deletingAControlBrandRemovesItsDevices() {
        QuoteCatalogDialog *editor = open(sample());
        editor->selectKind(CatalogKind::Control);
        press(rowButton(QStringLiteral("删除 控")));
        QCOMPARE(testing::topTitle(m_window.get()), QStringLiteral("删除「控」？"));
        settledShot(m_window.get(), QStringLiteral("editor-delete-question"));
        AppButton *confirm = nullptr;
        // Searching only the top dialog keeps the match to the question's own confirm button. If
        // none matches, confirm stays null and press() reports it.
        for (AppButton *button : testing::topDialog(m_window.get())->findChildren<AppButton *>())
            if (button->config().label == QStringLiteral("删除")) confirm = button;
        press(confirm);
        QTRY_COMPARE(m_gate->received.size(), 1);
        const CustomQuoteCatalogPtr sent = m_gate->received[0];
        // Of the four items, rc and vp go, while m1 and ps stay with their variants.
        QCOMPARE(sent->items().size(), std::size_t(2));
        QCOMPARE(sent->variants().size(), std::size_t(2));
        // The power supply still uses the brand, so its row stays.
        QCOMPARE(sent->brands().size(), std::size_t(2));
        QTRY_VERIFY(!editor->isBusy());
        // Compares pointers: the editor must adopt the catalog that the save returned.
        QCOMPARE(editor->catalog(), sent);
        QCOMPARE(editor->emptyLabel()->text(), QStringLiteral("暂无控制系统品牌"));
    }

    void aRunningSaveLocksTheDialog() {
        m_gate->hold = true;
        // The local catalog holds l1, which the sample lacks, so there is something to import and
        // the button shows.
        QuoteCatalogDialog *editor = open(sample(), std::make_shared<const CustomQuoteCatalog>(
                                                        Json::parse(R"({"items": [{"id": "l1", "kind": "module"}]})")));
        QVERIFY(editor->importButton()->isVisible());
        runDetached(editor->importLocal(), "import: ");
        // Checked without waiting: the import has to run as far as the held save within the
        // runDetached() call itself.
        QVERIFY(editor->isBusy());
        QCOMPARE(editor->addButton()->config().label, QStringLiteral("保存中"));
        QVERIFY(!editor->addButton()->isEnabled());
        QVERIFY(!editor->importButton()->isEnabled());
        QVERIFY(!editor->tabs()->isEnabled());
        QVERIFY(!rowButton(QStringLiteral("编辑 P2.5"))->isEnabled());
        // Three ways out are tried while the save is held: popping the route, Escape and the close
        // button. None may finish the route; the same pop succeeds at the end, once the save is
        // done.
        QVERIFY(!m_route->pop());
        QTest::keyClick(m_route, Qt::Key_Escape);
        press(editor->dialog()->closeButton());
        QVERIFY(!m_route->isFinished());
        settledShot(m_window.get(), QStringLiteral("editor-saving"));

        m_gate->release();
        QTRY_VERIFY(!editor->isBusy());
        // The local rows first, then the current catalog's.
        QCOMPARE(editor->catalog()->items()[0]["id"].get<std::string>(), std::string("l1"));
        QCOMPARE(editor->addButton()->config().label, QStringLiteral("新增模组型号"));
        QVERIFY(editor->importButton()->isHidden());  // everything local is present now
        QVERIFY(m_route->pop());
    }

    void aFailedSaveKeepsTheList_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("stale") << QStringLiteral("CUSTOM_CATALOG_STALE")
                               << QStringLiteral("目录已在其他设备更新，请重新打开后再操作。");
        QTest::newRow("account changed") << QStringLiteral("CUSTOM_CATALOG_ACCOUNT_CHANGED")
                                         << QStringLiteral("账号已切换，请重新打开设置。");
        QTest::newRow("invalid") << QStringLiteral("INVALID_CUSTOM_CATALOG")
                                 << QStringLiteral("目录规格无效，请检查填写的内容。");
        // A code without a text of its own falls back to the general message.
        QTest::newRow("other") << QStringLiteral("SERVER_ERROR") << QStringLiteral("保存失败，请重试。");
    }

    void aFailedSaveKeepsTheList() {
        QFETCH(QString, code);
        QFETCH(QString, message);
        // The status is 409 in every row, so the differing messages can come only from the code.
        m_gate->error = std::make_exception_ptr(CloudError(409, code));
        const CustomQuoteCatalogPtr before = sample();
        QuoteCatalogDialog *editor = open(before);
        editor->selectKind(CatalogKind::Load);
        press(rowButton(QStringLiteral("删除 带 12 张模组")));
        for (AppButton *button : testing::topDialog(m_window.get())->findChildren<AppButton *>())
            if (button->config().label == QStringLiteral("删除")) press(button);
        // The order matters: before the save starts the editor is not busy either, so waiting on
        // isBusy() alone could pass too early.
        QTRY_VERIFY(!m_gate->received.isEmpty());
        QTRY_VERIFY(!editor->isBusy());
        QCOMPARE(editor->errorMessage(), std::optional(message));
        QCOMPARE(editor->catalog(), before);
        QCOMPARE(titles(editor->entries()), QStringList{QStringLiteral("带 12 张模组")});
        if (code == QStringLiteral("CUSTOM_CATALOG_STALE")) settledShot(m_window.get(), QStringLiteral("editor-stale"));
    }

    void addingThroughTheEntryDialog() {
        QuoteCatalogDialog *editor = open(sample());
        editor->selectKind(CatalogKind::Load);
        press(editor->addButton());
        QCOMPARE(testing::topTitle(m_window.get()), QStringLiteral("新增电源带载数量"));
        CatalogEntryDialog *entry = CatalogEntryDialog::of(testing::topDialog(m_window.get()));
        QVERIFY(entry);
        QLineEdit *tier = entry->field(QStringLiteral("每台电源带载张数"))->lineEdit();
        QTest::keyClicks(tier, QStringLiteral("8"));
        entry->submit();
        // The refused entry leaves the dialog open, so the same field is cleared and used again.
        // It also never reaches the gate, which is why exactly one save is expected after 14 is
        // entered.
        QCOMPARE(entry->errorMessage(), std::optional(QStringLiteral("该带载数量已存在。")));
        settledShot(m_window.get(), QStringLiteral("entry-error"));
        tier->clear();
        QTest::keyClicks(tier, QStringLiteral("14"));
        QTest::keyClick(tier, Qt::Key_Return);
        QTRY_COMPARE(m_gate->received.size(), 1);
        QTRY_COMPARE(titles(editor->entries()),
                     (QStringList{QStringLiteral("带 12 张模组"), QStringLiteral("带 14 张模组")}));
    }

    // In the shortest window the module form scrolls. A refused entry puts
    // the focus in the field its message names and scrolls that field into
    // view, wherever it stands; when it is the last field, its message under
    // it shows too.
    void aRefusedEntryShowsItsFieldInAShortWindow_data() {
        QTest::addColumn<QStringList>("filled");  // label=text pairs
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        // False is a check too: the message line must then lie at least partly outside the
        // viewport.
        QTest::addColumn<bool>("messageInView");
        // The form names the first field it refuses. With everything empty that is the brand; in
        // the next row brand and model pass and the width of 0 is refused, though the fields after
        // it are empty too.
        QTest::newRow("every field empty: the brand at the top")
            << QStringList{} << QStringLiteral("品牌名称") << QStringLiteral("请输入有效的品牌名称。") << false;
        QTest::newRow("a bad width in the middle")
            << QStringList{QStringLiteral("品牌名称=甲"), QStringLiteral("型号=M1"), QStringLiteral("宽度（mm）=0")}
            << QStringLiteral("宽度（mm）") << QStringLiteral("宽度（mm）须为大于零的数字，最多 6 位小数。") << false;
        QTest::newRow("only the last field left")
            << QStringList{QStringLiteral("品牌名称=甲"),    QStringLiteral("型号=M1"),
                           QStringLiteral("宽度（mm）=320"), QStringLiteral("高度（mm）=160"),
                           QStringLiteral("横向像素=128"),   QStringLiteral("纵向像素=64"),
                           QStringLiteral("接口类型=HUB75"), QStringLiteral("功率（W）=20")}
            << QStringLiteral("电压（V）") << QStringLiteral("请输入有效的电压（V）。") << true;
    }
    void aRefusedEntryShowsItsFieldInAShortWindow() {
        QFETCH(QStringList, filled);
        QFETCH(QString, field);
        QFETCH(QString, message);
        QFETCH(bool, messageInView);
        m_window->resize(760, 520);
        m_window->activateWindow();
        // Keyboard focus is given only in an active window, so the focus checks below depend on
        // this.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QuoteCatalogDialog *editor = open(sample());
        editor->selectKind(CatalogKind::Module);
        press(editor->addButton());
        AppDialog *dialog = testing::topDialog(m_window.get());
        CatalogEntryDialog *entry = CatalogEntryDialog::of(dialog);
        QVERIFY(entry);
        QTRY_VERIFY(dialog->bodyArea()->verticalScrollBar()->isVisible());
        // The dialog's own start (its first field's autofocus) is over before the press.
        QTest::qWait(20);
        QTRY_VERIFY(entry->field(QStringLiteral("品牌名称"))->lineEdit()->hasFocus());
        // Splits at the first equals sign: "型号=M1" puts M1 into the field labelled 型号. Fields not
        // listed keep what the form started with.
        for (const QString &pair : filled)
            entry->field(pair.section(QLatin1Char('='), 0, 0))->lineEdit()->setText(pair.section(QLatin1Char('='), 1));
        // Starting halfway down means a field at the top needs scrolling up and the last one
        // scrolling down, so neither passes by already being in place.
        dialog->bodyArea()->verticalScrollBar()->setValue(dialog->bodyArea()->verticalScrollBar()->maximum() / 2);
        entry->submit();
        QCOMPARE(entry->errorMessage(), std::optional(message));
        AppTextField *named = entry->field(field);
        QTRY_COMPARE(QApplication::focusWidget(), named->lineEdit());
        QWidget *viewport = dialog->bodyArea()->viewport();
        // The whole widget must fit inside the viewport; one cut off at an edge counts as out of
        // view.
        const auto inView = [viewport](QWidget *w) {
            return viewport->rect().contains(QRect(w->mapTo(viewport, QPoint()), w->size()));
        };
        QTRY_VERIFY(inView(named));
        QTest::qWait(20);  // nothing moves the focus or scrolls the field away on a later turn
        QVERIFY(inView(named));
        QVERIFY(named->lineEdit()->hasFocus());
        MessageLine *line = dialog->findChild<MessageLine *>();
        QVERIFY(line);
        QCOMPARE(inView(line), messageInView);
        settledShot(m_window.get(), QStringLiteral("entry-error-field"));
    }

    void aResultAfterTheDialogWentAwayChangesNothing() {
        m_gate->hold = true;
        QuoteCatalogDialog *editor = open(sample());
        editor->selectKind(CatalogKind::Load);
        press(rowButton(QStringLiteral("删除 带 12 张模组")));
        for (AppButton *button : testing::topDialog(m_window.get())->findChildren<AppButton *>())
            if (button->config().label == QStringLiteral("删除")) press(button);
        QTRY_VERIFY(editor->isBusy());
        // The save is still suspended here. The gate belongs to the window and survives, so
        // release() resumes the save after its editor is gone. From here on m_route dangles and
        // rowButton() must not be called.
        delete m_route;  // the window's dialogs go, as when the window closes
        m_gate->release();
        // Gives the event loop time to deliver the late result; the test then expects no second
        // save.
        QTest::qWait(50);
        QCOMPARE(m_gate->received.size(), 1);
    }

    void controlEntryForm() {
        QuoteCatalogDialog *editor = open(sample());
        editor->selectKind(CatalogKind::Control);
        press(rowButton(QStringLiteral("编辑 控")));
        QCOMPARE(testing::topTitle(m_window.get()), QStringLiteral("编辑控制系统品牌"));
        CatalogEntryDialog *entry = CatalogEntryDialog::of(testing::topDialog(m_window.get()));
        QCOMPARE(entry->field(QStringLiteral("品牌名称"))->text(), QStringLiteral("控"));
        QVERIFY(entry->controlModeSelect());
        settledShot(m_window.get(), QStringLiteral("entry-control"));
        // Leaving the form without submitting must not start a save, hence the zero below.
        QVERIFY(testing::topRoute(m_window.get())->pop());
        QCOMPARE(m_gate->received.size(), 0);
    }
};

// The .moc include at the end supplies the meta-object code for the two Q_OBJECT classes defined
// in this source file; without it the program does not link.
REGISTER_TEST(TestQuoteCatalogDialog)
TEST_MAIN(QApplication)
#include "test_quote_catalog_dialog.moc"
