// The quotation tool used end to end in the whole window, the way a new user
// goes through it: draw a screen, take it over into the quotation tool,
// generate, adjust a price, save, reopen it from the history, and export the
// picture and the Excel file. Each step leaves a screenshot (ZELVANOR_SHOT_DIR,
// else the temporary folder's quote-walkthrough).
#include "app/drawing/screen/drawing_screen.h"
#include "app/main/led_app.h"
#include "app/quote/quote_engine.h"
#include "app/quote/screen/quote_export_bar.h"
#include "app/quote/screen/quote_history_panel.h"
#include "app/quote/screen/quote_options_panel.h"
#include "app/quote/screen/quote_paper_view.h"
#include "app/quote/screen/quote_tables.h"
#include "app/quote/screen/quote_screen.h"
#include "app/quote/screen/quote_screen_state.h"
#include "app/quote/screen/quote_settings_form.h"
#include "app/quote/screen/quote_toolbar.h"
#include "app/quote/sheet/quote_report.h"
#include "app/services/cloud_projects.h"
#include "app/services/record_storage.h"
#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/multi_select_field.h"
#include "app/widgets/record_list.h"
#include "app/widgets/select_field.h"
#include "app/widgets/workbench_buttons.h"
#include "app/widgets/workbench_choice_tabs.h"
#include "app/widgets/workbench_sidebar.h"
#include "drawing_screen/fake_file_dialogs.h"
#include "shell/shell_test.h"
#include "support/async_test.h"
#include "support/dialog_test.h"
#include "support/fake_cloud_accounts.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/fake_project_store.h"
#include "support/fake_quote_catalog.h"
#include "support/fake_quote_store.h"
#include "support/memory_secure_store.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

const QString kShots = QStringLiteral("quote-walkthrough");

// A visible button of `root` (or of the top dialog) with this accessible name.
QAbstractButton *button(QWidget *root, const QString &name) {
    return testing::findVisibleByAccessibleName<QAbstractButton>(root, name);
}

// Types into the visible line edit whose field is named `name`, as a user would:
// select all, type, leave with Tab.
bool typeInto(QWidget *root, const QString &name, const QString &text) {
    QWidget *field = nullptr;
    if (!QTest::qWaitFor([&] { return (field = testing::findVisibleByAccessibleName(root, name)) != nullptr; }, 2000))
        return false;
    auto *edit = qobject_cast<QLineEdit *>(field);
    if (!edit) edit = field->findChild<QLineEdit *>();
    if (!edit) return false;
    edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
    return true;
}

}  // namespace

class QuoteWalkthroughTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_records;
    QTemporaryDir m_files;
    std::unique_ptr<testing::FakeCloudService> m_service;
    std::unique_ptr<testing::FakeProjectStore> m_projects;
    std::unique_ptr<testing::FakeQuoteCatalog> m_catalog;
    std::unique_ptr<testing::FakeQuoteStore> m_quotes;
    std::shared_ptr<testing::MemorySecureStore> m_secrets;
    std::shared_ptr<screentest::FakeFileDialogs> m_dialogs;
    std::unique_ptr<CloudProjects> m_cloud;
    std::unique_ptr<Updater> m_updater;  // the shell's start-up check goes nowhere
    std::unique_ptr<LedApp> m_app;
    QString m_alice;

    QuoteScreen *quote() const { return m_app->quoteScreen(); }
    QuoteScreenState *state() const { return quote()->state(); }
    bool idle() const {
        return QTest::qWaitFor(
            [this] { return !state()->busy && !state()->catalogLoading && !state()->catalogLoadRunning; }, 10000);
    }
    void shoot(const QString &name) {
        QTest::qWait(50);  // one more frame for the last rebuild
        testing::shot(m_app.get(), kShots, name);
    }

private slots:
    void initTestCase() {
        QApplication::setStyle(QStringLiteral("Fusion"));
        registerAppFonts(QString::fromUtf8(ZELVANOR_SOURCE_DIR) + QStringLiteral("/assets"));
        MotionPolicy::setReducedMotionForTesting(true);
        m_dialogs = screentest::installFakeDialogs();
        RecordStorage::setRootOverride(m_records.path());
    }
    void cleanupTestCase() { RecordStorage::setRootOverride(std::nullopt); }

    void init() {
        m_service = std::make_unique<testing::FakeCloudService>();
        testing::FakeAccounts::install(*m_service);
        m_projects = std::make_unique<testing::FakeProjectStore>(*m_service);
        m_catalog = std::make_unique<testing::FakeQuoteCatalog>(*m_service);
        m_quotes = std::make_unique<testing::FakeQuoteStore>(*m_service);
        m_quotes->setNow(QDateTime::currentMSecsSinceEpoch());
        // The service keeps the result it computes from the saved input, as
        // the snapshot of a reopened quote shows it.
        const Json document = m_catalog->answerFor(true);
        m_quotes->setResultMaker([document](const Json &input) { return calculateLocalQuote(document, input, true); });
        m_alice = m_service->addUser(QStringLiteral("alice"), QStringLiteral("password-a")).id;
        m_secrets = std::make_shared<testing::MemorySecureStore>();
        m_cloud = std::make_unique<CloudProjects>(testing::fakeCloudOptions(*m_service, m_secrets));
        auto out = testing::start(m_cloud->authenticate(QStringLiteral("alice"), QStringLiteral("password-a"), false));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->error);
        m_updater = testing::offlineUpdater();
        m_app = std::make_unique<LedApp>(nullptr, m_cloud.get(), m_updater.get());
        m_app->resize(1440, 900);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        QTRY_VERIFY(!m_app->accountRestoreRunning());
    }

    void cleanup() {
        m_app.reset();
        m_cloud.reset();
        m_quotes.reset();
        m_catalog.reset();
        m_projects.reset();
        m_service.reset();
    }

    void aDrawnScreenIsQuotedSavedReopenedAndExported() {
        // 1. The drawing tool: an upright screen of 10 × 10 modules.
        m_app->switchTool(Tool::Drawing);
        DrawingScreen *drawingTool = m_app->drawingScreen();
        QTRY_VERIFY(drawingTool->isVisible());
        QVERIFY(typeInto(drawingTool, QStringLiteral("宽（列数）"), QStringLiteral("10")));
        QVERIFY(typeInto(drawingTool, QStringLiteral("高（行数）"), QStringLiteral("10")));
        WorkbenchChoiceTabs *mounting = nullptr;
        for (WorkbenchChoiceTabs *tabs : drawingTool->findChildren<WorkbenchChoiceTabs *>())
            if (tabs->config().labels.contains(QStringLiteral("竖装"))) mounting = tabs;
        QVERIFY(mounting);
        QTest::mouseClick(mounting, Qt::LeftButton, {}, mounting->tabRect(1).center().toPoint());
        QTRY_VERIFY(drawingTool->controller()->vertical());
        // The power settings as the catalog's module and supply have them.
        QAbstractButton *power = button(drawingTool, QStringLiteral("电源配置"));
        QVERIFY(power);
        power->click();
        QVERIFY(typeInto(drawingTool, QStringLiteral("模组功耗 / W"), QStringLiteral("20")));
        QVERIFY(typeInto(drawingTool, QStringLiteral("电源额定功率 / W"), QStringLiteral("200")));
        QVERIFY(typeInto(drawingTool, QStringLiteral("输出电压 / V"), QStringLiteral("5")));
        shoot(QStringLiteral("1-drawing"));

        // 2. The quotation tool loads its catalog and the (empty) history.
        m_app->switchTool(Tool::Quote);
        QTRY_VERIFY(quote()->isVisible());
        QTRY_VERIFY(state()->publicCatalog.has_value());
        QVERIFY(idle());
        QTRY_VERIFY(quote()->historyPanel()->emptyLabel()->isVisible());
        QCOMPARE(quote()->historyPanel()->emptyLabel()->text(), QStringLiteral("暂无报价记录"));
        // The quote settings beside the paper, laid out empty while the tool
        // was hidden, get their whole height once the catalog is in (the
        // panel itself comes with the catalog, at the view's next refresh).
        QTRY_VERIFY(quote()->inspector()->isAncestorOf(quote()->optionsPanel()));
        QTest::qWait(50);  // the frame the user sees
        for (const QString &service : quote::fixedServiceIds()) {
            QWidget *card = quote()->optionsPanel()->card(service);
            for (QWidget *field : card->findChildren<AppTextField *>())
                QVERIFY2(card->rect().contains(QRect(field->mapTo(card, QPoint(0, 0)), field->size())),
                         qPrintable(service));
        }
        shoot(QStringLiteral("2-quote-tool"));

        // 3. "带入绘图" locks the grid to the drawing.
        QuoteToolbar *toolbar = quote()->toolbar();
        toolbar->bringDrawingButton()->click();
        QTRY_VERIFY(quote()->form()->lockedGrid()->isVisible());
        QCOMPARE(quote()->form()->lockedGrid()->text(), QStringLiteral("锁定 10 列 × 10 行"));
        QVERIFY(toolbar->typedSizeButton()->isVisible());
        shoot(QStringLiteral("3-drawing-taken-over"));

        // 4. Choose the structure (the last price the quote lacks), then generate.
        SelectField *structure = quote()->form()->select(QStringLiteral("屏体结构"));
        QVERIFY(structure);
        structure->openMenu();
        QTRY_VERIFY(structure->menuList());
        QTest::keyClick(structure->menuList(), Qt::Key_Down);
        QTest::keyClick(structure->menuList(), Qt::Key_Return);
        QTRY_VERIFY(state()->equipmentItems.contains(QStringLiteral("structure")));
        QVERIFY(idle());
        WorkbenchPrimaryAction *primary = toolbar->primaryButton();
        QCOMPARE(primary->config().label, QStringLiteral("生成报价"));
        QTRY_VERIFY(primary->isEnabled());
        primary->click();
        QTRY_VERIFY(state()->result.has_value());
        QVERIFY(idle());
        shoot(QStringLiteral("4-generated"));
        QTRY_COMPARE(primary->config().label, QStringLiteral("保存报价"));

        // 5. Adjust the first unit price on the paper.
        QAbstractButton *price = nullptr;
        for (QAbstractButton *link : quote()->findChildren<QAbstractButton *>())
            if (link->isVisible() && link->accessibleName().startsWith(QStringLiteral("调整单价 "))) {
                price = link;
                break;
            }
        QVERIFY(price);
        price->click();
        AppDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = testing::topDialog(m_app.get())));
        QVERIFY(dialog->titleLabel()->text().startsWith(QStringLiteral("调整 ")));
        auto *amount = dialog->findChild<QLineEdit *>();
        QVERIFY(amount);
        amount->setFocus();
        QTest::keyClick(amount, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(amount, QStringLiteral("888"));
        shoot(QStringLiteral("5-price-dialog"));
        QTest::keyClick(amount, Qt::Key_Return);
        QTRY_VERIFY(!testing::topDialog(m_app.get()));
        QTRY_VERIFY(!state()->overrides.isEmpty());
        QVERIFY(idle());
        QTRY_COMPARE(primary->config().label, QStringLiteral("保存报价"));
        shoot(QStringLiteral("6-price-adjusted"));
        // The keyboard reaches the save action and shows where it is.
        m_app->activateWindow();
        QApplication::setActiveWindow(m_app.get());
        primary->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(primary->hasFocus());
        shoot(QStringLiteral("6b-save-focused"));

        // 6. Save: the history is fetched again and shows the record, highlighted.
        const int lists = m_service->count("GET", QStringLiteral("quote/quotes"));
        QTRY_VERIFY(primary->isEnabled());
        primary->click();
        QTRY_COMPARE(primary->config().label, QStringLiteral("已保存"));
        QVERIFY(!primary->isEnabled());
        QVERIFY(idle());
        RecordList *list = quote()->historyPanel()->list();
        QTRY_COMPARE(list->keys().size(), 1);
        const QString id = list->keys().first();
        QVERIFY(list->row(id)->config().selected);
        QCOMPARE(m_quotes->quotes(m_alice).size(), 1);
        QCOMPARE(m_service->count("POST", QStringLiteral("quote/quotes")), 1);
        QCOMPARE(m_service->count("GET", QStringLiteral("quote/quotes")), lists + 1);
        shoot(QStringLiteral("7-saved"));

        // 7. Reopen it from the history: the snapshot, then "编辑".
        list->row(id)->button()->click();
        QTRY_VERIFY((dialog = testing::topDialog(m_app.get())));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("LED显示屏报价表"));
        shoot(QStringLiteral("8-snapshot"));
        QAbstractButton *edit = button(dialog, QStringLiteral("编辑"));
        QVERIFY(edit);
        edit->click();
        // The form holds the saved result: taking the record over asks first.
        QTRY_COMPARE(testing::topTitle(m_app.get()), QStringLiteral("替换当前表单？"));
        shoot(QStringLiteral("9-replace-question"));
        QAbstractButton *replace = button(testing::topDialog(m_app.get()), QStringLiteral("替换并编辑"));
        QVERIFY(replace);
        replace->click();
        QTRY_VERIFY(!testing::topDialog(m_app.get()));
        QTRY_VERIFY(!state()->result);  // the refilled form is generated again by the user
        QVERIFY(state()->openQuote.has_value());
        QCOMPARE(state()->openQuote->first, id);
        QVERIFY(quote()->form()->lockedGrid()->isVisible());  // the saved layout was a locked grid
        shoot(QStringLiteral("10-reopened"));

        // 8. Generate again and save: an update of the same record.
        QTRY_VERIFY(primary->isEnabled());
        primary->click();
        QVERIFY(idle());
        QTRY_COMPARE(primary->config().label, QStringLiteral("保存报价"));
        QTRY_VERIFY(primary->isEnabled());
        primary->click();
        QTRY_COMPARE(primary->config().label, QStringLiteral("已保存"));
        QVERIFY(idle());
        QCOMPARE(m_service->count("POST", QStringLiteral("quote/quotes/") + id + QStringLiteral("/update")), 1);
        QCOMPARE(m_quotes->quotes(m_alice).size(), 1);

        // 9. Export the picture and the Excel file.
        QuoteExportBar *exports = quote()->exportBar();
        const QString png = m_files.filePath(QStringLiteral("quote.png"));
        m_dialogs->answer = png;
        QTRY_VERIFY(exports->imageButton()->isActionable());
        exports->imageButton()->click();
        QVERIFY(idle());
        QTRY_VERIFY(QFile::exists(png));
        QImage picture(png);
        QVERIFY(!picture.isNull());
        QVERIFY(picture.height() > picture.width());
        QCOMPARE(m_dialogs->saves.last().suggestedName, QStringLiteral("LED显示屏报价表.png"));
        shoot(QStringLiteral("11-picture-exported"));

        const QString xlsx = m_files.filePath(QStringLiteral("quote.xlsx"));
        m_dialogs->answer = xlsx;
        QTRY_VERIFY(exports->excelButton()->isActionable());
        exports->excelButton()->click();
        QVERIFY(idle());
        QTRY_VERIFY(QFile::exists(xlsx));
        QFile excel(xlsx);
        QVERIFY(excel.open(QIODevice::ReadOnly));
        QCOMPARE(excel.readAll(), QByteArray("PK") + id.toUtf8());
        shoot(QStringLiteral("12-excel-exported"));
        picture.save(testing::shotPath(kShots, QStringLiteral("13-exported-picture")));

        // The same quote at the smallest window and at a large one.
        m_app->resize(760, 520);
        QTest::qWait(100);
        shoot(QStringLiteral("14-smallest-window"));
        m_app->resize(1920, 1200);
        QTest::qWait(100);
        shoot(QStringLiteral("15-large-window"));

        // The common laptop widths: the sidebar, the settings panel beside
        // the paper, a readable accessory field, and the paper's sideways bar
        // (where the sheet needs one) inside the window.
        int shot = 16;
        for (const QSize size : {QSize(1024, 768), QSize(1280, 800)}) {
            m_app->resize(size);
            QTest::qWait(100);
            QVERIFY(quote()->sidebarShown());
            QVERIFY(quote()->inspector()->isVisible());
            const TagLine &line = quote()->form()->accessoryField()->tagLine();
            if (!line.tags.isEmpty()) QVERIFY(!line.tags.first().text.startsWith(QStringLiteral("…")));
            QuoteReport *sheet = quote()->paper()->report();
            for (QWidget *w = sheet; w; w = w->parentWidget())
                if (auto *area = qobject_cast<QScrollArea *>(w);
                    area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                    area->horizontalScrollBar()->maximum() > 0) {
                    QScrollBar *bar = area->horizontalScrollBar();
                    QVERIFY(bar->isVisible());
                    QVERIFY(m_app->rect().contains(QRect(bar->mapTo(m_app.get(), QPoint()), bar->size())));
                }
            shoot(QStringLiteral("%1-window-%2").arg(shot++).arg(size.width()));
        }
        // Scrolled to the sheet's foot: the customer facts and their editors, and the sideways bar still in view.
        for (QWidget *w = quote()->paper(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                break;
            }
        shoot(QStringLiteral("%1-window-1280-foot").arg(shot));
    }
};

REGISTER_TEST(QuoteWalkthroughTest)
TEST_MAIN(QApplication)

#include "test_shell_quote.moc"
