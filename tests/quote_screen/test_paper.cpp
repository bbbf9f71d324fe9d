// The quotation paper's values: the draft before generation, names and spec
// lines from the catalog, the optional section, tax, validity and dates, and
// the snapshot of a saved record.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include "app/quote/screen/quote_dialogs.h"
#include "app/quote/screen/quote_paper_view.h"
#include "app/quote/sheet/receiver_diagram.h"
#include "app/quote/screen/quote_screen.h"
#include "app/quote/screen/quote_toolbar.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/blocking_card.h"
#include "app/widgets/date_field.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/select_field.h"

#include <QLineEdit>
#include "app/widgets/workbench_buttons.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QLabel>
#include <QScrollArea>

using quotetest::Harness;
using Json = nlohmann::ordered_json;

namespace {

// An absent label gives a text of its own, so a failed comparison tells a missing fact from one
// that is present but empty. The first match wins.
QString fact(const QuoteSheetFacts &facts, const QString &label) {
    for (const auto &[name, value] : facts)
        if (name == label) return value;
    return QStringLiteral("<missing>");
}

// The pointer leads into the config passed in, so that config must be a named object that outlives
// it. The groups are searched before the optional section and the first match wins; nullptr means
// the paper has no such row.
const QuoteSheetLine *row(const QuoteReportConfig &config, const QString &name) {
    for (const QuoteSheetGroup &group : config.groups)
        for (const QuoteSheetLine &line : group.lines)
            if (line.name == name) return &line;
    for (const QuoteSheetLine &line : config.optional)
        if (line.name == name) return &line;
    return nullptr;
}

}  // namespace

class QuotePaperTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    QuoteScreenState &state() { return *m_h->state; }

private slots:
    void init() {
        m_h = std::make_unique<Harness>();
        // No account signs in here, and the catalog is the answer for false, where the tests with
        // priced quotes sign in first and install the one for true. Tests that need prices sign in
        // themselves.
        m_h->open(false).installCatalog(m_h->catalog.answerFor(false));
    }
    void cleanup() { m_h.reset(); }

    void beforeGenerationTheDraftShowsWithoutPrices() {
        // The ribbon is switched on by hand, while the magnet row below appears without any such
        // step. Both come to one per module, hence 100.
        state().accessories.insert(QStringLiteral("ribbon"), true);
        const QuoteReportConfig paper = state().paper();
        // 3.2 m over modules 320 mm wide gives 10 columns, and 1.6 m over 160 mm gives 10 rows, so
        // 100 modules. At 128 × 64 pixels each, the screen has 1280 × 640 pixels, and its area is
        // 3.2 × 1.6 = 5.12.
        QCOMPARE(fact(paper.details, QStringLiteral("模组数量")), QStringLiteral("10 × 10 = 100 张"));
        QCOMPARE(fact(paper.details, QStringLiteral("显示尺寸")), QStringLiteral("3.2 m × 1.6 m"));
        QCOMPARE(fact(paper.details, QStringLiteral("显示面积")), QStringLiteral("5.12 ㎡"));
        QCOMPARE(fact(paper.details, QStringLiteral("总分辨率")), QStringLiteral("1280 × 640"));
        QCOMPARE(fact(paper.details, QStringLiteral("产品型号")), QStringLiteral("P2"));
        const QuoteSheetLine *module = row(paper, QStringLiteral("LED模组"));
        QVERIFY(module);
        QCOMPARE(module->quantity, QStringLiteral("100"));
        QCOMPARE(module->product, QStringLiteral("晶彩\nP2"));
        // Just the first four lines are compared, so further spec lines may follow. The density
        // comes from the pitch: 1000 / 2.5 = 400 pixels per metre, squared 160000.
        QCOMPARE(module->spec.split(QLatin1Char('\n')).mid(0, 4),
                 QStringList({QStringLiteral("点间距 2.5 mm"), QStringLiteral("分辨率 128 × 64"),
                              QStringLiteral("像素密度 160000 点/㎡"), QStringLiteral("尺寸 320 × 160 mm")}));
        QCOMPARE(row(paper, QStringLiteral("专用磁铁"))->quantity, QStringLiteral("100"));
        QCOMPARE(row(paper, QStringLiteral("成品排线"))->quantity, QStringLiteral("100"));
        // A draft row must say that it has no price, with a null and without the included mark. A
        // zero would read as a free item.
        for (const QuoteSheetGroup &group : paper.groups)
            for (const QuoteSheetLine &line : group.lines)
                QVERIFY(line.price.is_null() && !line.included);
        QVERIFY(paper.summary.is_null());
        QCOMPARE(paper.title, QStringLiteral("LED显示屏报价表"));
        // The dash stands in for the number until there is a record to take one from; the snapshot
        // test shows the record's number in the same place.
        QCOMPARE(paper.number, QStringLiteral("—"));
        QCOMPARE(fact(paper.info, QStringLiteral("有效期限")), QStringLiteral("30 天"));
        QCOMPARE(fact(paper.info, QStringLiteral("报价日期")), QDate::currentDate().toString(Qt::ISODate));
        QCOMPARE(paper.taxRate, QStringLiteral("13"));
    }

    void receiverAndProcessorFollowTheControlMode_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("receiver");
        // The empty string in the last row stands for no mode at all, and the test turns it into
        // nullopt. Without a mode the receiver has the same plain name as in async mode.
        QTest::newRow("sync") << QStringLiteral("sync") << QStringLiteral("同步接收卡");
        QTest::newRow("async") << QStringLiteral("async") << QStringLiteral("接收卡");
        QTest::newRow("none") << QString() << QStringLiteral("接收卡");
    }
    void receiverAndProcessorFollowTheControlMode() {
        QFETCH(QString, mode);
        QFETCH(QString, receiver);
        state().controlMode = mode.isEmpty() ? std::nullopt : std::optional<QString>(mode);
        const QuoteReportConfig paper = state().paper();
        QVERIFY(row(paper, receiver));
        // Besides existing, the receiver must open the second group, so its position does not
        // depend on the mode.
        QCOMPARE(paper.groups[1].lines.front().name, receiver);
        if (mode == QStringLiteral("async"))
            QVERIFY(row(paper, QStringLiteral("视频处理器"))->spec.contains(QStringLiteral("控制方式 异步")));
    }

    void anItemsVariantNameEndsItsSpec() {
        // Choosing equipment takes two entries under the same key, one for the item and one for
        // its variant's SKU. The variant name then becomes the last spec line.
        state().equipmentItems.insert(QStringLiteral("cabinet"), QStringLiteral("item-cabinet"));
        state().equipmentSkus.insert(QStringLiteral("cabinet"), QStringLiteral("CAB-500"));
        const QuoteReportConfig paper = state().paper();
        const QuoteSheetLine *cabinet = row(paper, QStringLiteral("屏体箱体"));
        QVERIFY(cabinet);
        QCOMPARE(cabinet->spec.split(QLatin1Char('\n')).last(), QStringLiteral("500×500 压铸"));
        // The module is the counterexample: its own variant name must not be added to its spec.
        QVERIFY(!row(paper, QStringLiteral("LED模组"))->spec.contains(QStringLiteral("P2 320×160")));
    }

    void theOptionalSection() {
        // The custom item needs two things to show: its entry in customItems and its id among the
        // selected ones, which is why c1 is inserted separately below.
        state().selectedOptionalIds = {QStringLiteral("fixed-service"), QStringLiteral("fixed-audio")};
        state().customItems = Json::array({{{"id", "c1"}, {"name", "吊装"}, {"unit", "项"}, {"quantity", "2"}}});
        state().selectedOptionalIds.insert(QStringLiteral("c1"));
        QuoteReportConfig paper = state().paper();
        QCOMPARE(paper.optional.size(), size_t(3));
        QCOMPARE(paper.optional[0].name, QStringLiteral("技术服务"));
        // Nobody typed this quantity: the service is measured by the screen, 3.2 × 1.6 = 5.12. The
        // audio row has no quantity of its own and stays empty instead of showing 0.
        QCOMPARE(paper.optional[0].quantity, QStringLiteral("5.12"));  // the screen area
        QCOMPARE(paper.optional[0].spec, QStringLiteral("安装调试、使用培训、售后服务"));
        QCOMPARE(paper.optional[1].name, QStringLiteral("音响功放"));
        QVERIFY(paper.optional[1].quantity.isEmpty());
        QCOMPARE(paper.optional[2].quantity, QStringLiteral("2"));

        // A priced custom line whose item has gone is still shown, last.
        state().result = Json{{"items", Json::array({{{"lineKey", "custom:gone"},
                                                      {"name", "旧项"},
                                                      {"unitPriceFen", 5},
                                                      {"amountFen", 5},
                                                      {"quantity", "1"}}})},
                              {"summary", {{"taxBps", 1350}, {"totalFen", 5}}},
                              {"screen", state().draftScreen()}};
        // The result was written by hand with a line key that matches no custom item. Dropping
        // such a row would leave a priced amount in the total with nothing on the paper to explain
        // it.
        paper = state().paper();
        QCOMPARE(paper.optional.back().name, QStringLiteral("旧项"));
        QVERIFY(paper.optional.back().included);
        // The rate now comes from the result's summary, not the form: 1350 basis points are 13.5,
        // with no padding zero.
        QCOMPARE(paper.taxRate, QStringLiteral("13.5"));

        // The switch hides the whole section, the selected items as well as the priced leftover
        // line.
        state().optionalServicesEnabled = false;
        QVERIFY(state().paper().optional.empty());
    }

    void validityAndTaxFallBack() {
        // This catalog names no default validity, so the built-in 3 days show instead of the 30
        // seen with the other catalog. A typed value goes before both, with its spaces trimmed.
        state().installCatalog(quotetest::formCatalog());  // no validity default
        QCOMPARE(fact(state().paper().info, QStringLiteral("有效期限")), QStringLiteral("3 天"));
        state().validityText = QStringLiteral(" 15 ");
        QCOMPARE(fact(state().paper().info, QStringLiteral("有效期限")), QStringLiteral("15 天"));
        state().taxText = QStringLiteral("abc");
        QCOMPARE(state().paper().taxRate, QStringLiteral("abc"));  // shown as typed before generation
    }

    void aSnapshotShowsTheRecord() {
        // The live form gets other values than the record, so any field read from the form by
        // mistake fails a comparison below.
        state().titleText = QStringLiteral("现场表");
        state().contactText = QStringLiteral("现场联系人");
        const Json record = {
            {"name", "存档报价"},
            {"contact", "王工"},
            {"number", "Q-001"},
            {"createdAt", 0},
            {"input",
             {{"moduleSku", "MOD-P2-320"}, {"optionalServiceIds", Json::array({"computer"})}, {"taxBps", 600}}},
            {"result", {{"items", Json::array()}, {"screen", {{"cols", 2}, {"rows", 3}, {"modules", 6}}}}}};
        const QuoteReportConfig paper = state().paper(record);
        QCOMPARE(paper.title, QStringLiteral("存档报价"));
        QCOMPARE(paper.number, QStringLiteral("Q-001"));
        QCOMPARE(fact(paper.info, QStringLiteral("联系人")), QStringLiteral("王工"));
        // A createdAt of 0 is a real time, the start of the Unix epoch. Treating it as absent
        // would show another date.
        QCOMPARE(fact(paper.info, QStringLiteral("报价日期")), QStringLiteral("1970-01-01"));
        // These counts are the record's own, 2 × 3 = 6, and not the 10 × 10 of the form. The
        // record's result has no summary, so the tax rate comes from its input: 600 basis points
        // are 6.
        QCOMPARE(fact(paper.details, QStringLiteral("模组数量")), QStringLiteral("2 × 3 = 6 张"));
        QCOMPARE(paper.taxRate, QStringLiteral("6"));
        // The one id in optionalServiceIds gives the one optional row, whatever the form has
        // selected.
        QCOMPARE(paper.optional.size(), size_t(1));
        QCOMPARE(paper.optional[0].name, QStringLiteral("控制电脑"));
    }

    void decimals_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        // The digits are an upper limit and trailing zeros after the point are dropped: 3.0 with 9
        // digits is 3. The 3200 row guards the zeros before the point, which must survive.
        QTest::newRow("5.12") << 5.12 << 8 << QStringLiteral("5.12");
        QTest::newRow("3") << 3.0 << 9 << QStringLiteral("3");
        QTest::newRow("3200") << 3200.0 << 6 << QStringLiteral("3200");
        QTest::newRow("2.5") << 2.5 << 2 << QStringLiteral("2.5");
    }
    void decimals() {
        QFETCH(double, value);
        QFETCH(int, digits);
        QFETCH(QString, text);
        QCOMPARE(QuoteScreenState::decimalText(value, digits), text);
    }

    // The live title is edited in the printed title's size, in a field that fits it.
    void theTitleEditorIsTitleSized() {
        // The pointer owns the screen, so it has to live to the end of the test; the reference
        // below is for easier reading.
        const std::unique_ptr<QuoteScreen> shown = m_h->showScreen({1440, 900});
        QuoteScreen &screen = *shown;
        QTRY_VERIFY(screen.state()->publicCatalog && !screen.blockingCard()->isBlocking());
        QuoteReport *sheet = screen.paper()->report();
        AppTextField *title = nullptr;
        // The search is repeated inside the waiting macro because the editor may not exist yet on
        // the first try. The assignment keeps the widget that was finally found.
        QTRY_VERIFY((title = testing::findByAccessibleName<AppTextField>(sheet, QStringLiteral("报价单标题"))) &&
                    title->isVisible());
        QLineEdit *edit = title->lineEdit();
        QCOMPARE(edit->font().pixelSize(), 20);
        QCOMPARE(title->width(), 420);
        // The needed height is measured from the font in use instead of being fixed, so the check
        // holds with whatever font the platform supplies.
        const int textHeight = QFontMetrics(edit->font()).height();
        QVERIFY2(edit->height() >= textHeight, qPrintable(QString::number(edit->height())));
        QVERIFY(edit->parentWidget()->height() >= textHeight + 8);
        QCOMPARE(title->height(), title->sizeHint().height());  // the sheet gives it the room it asks for
        // Centred over the paper, above the facts.
        const int centre = title->geometry().center().x();
        // One pixel of tolerance, since both centres are rounded to whole pixels.
        QVERIFY(std::abs(centre - sheet->width() / 2) <= 1);
        // The old title is selected first so that the committed text replaces it instead of being
        // added to it.
        edit->selectAll();
        testing::commitText(edit, QStringLiteral("某某体育馆LED显示屏报价表"));
        QCOMPARE(screen.state()->titleText, QStringLiteral("某某体育馆LED显示屏报价表"));
        testing::shot(title, QStringLiteral("quote"), QStringLiteral("title-editor"));
    }

    void theReceiverDialogOpensOnlyWithPartitions() {
        QWidget window;
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // Without partitions the coroutine finishes during the call itself, so the check for done
        // needs no waiting.
        auto none = testing::start(quotedialogs::showReceivers(&window, Json::object(), Json::array(), Json::array()));
        QVERIFY(none->done);  // nothing opened
        QVERIFY(!window.findChild<AppDialog *>());
        // The screen is 4 × 2 modules of 128 × 64 pixels, making 512 × 128. The two partitions
        // take 2 columns each over both rows, so they cover it without a gap or an overlap.
        const Json screen = {{"cols", 4}, {"rows", 2}, {"widthPx", 512}, {"heightPx", 128}};
        const Json partitions = Json::array(
            {{{"col", 0}, {"row", 0}, {"cols", 2}, {"rows", 2}}, {{"col", 2}, {"row", 0}, {"cols", 2}, {"rows", 2}}});
        auto shown = testing::start(quotedialogs::showReceivers(&window, screen, partitions, Json::array()));
        AppDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<AppDialog *>()));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("接收卡带载图"));
        QVERIFY(dialog->findChild<ReceiverDiagram *>());
        // The dialog is closed through its first action because the coroutine ends after the
        // dialog does; the last wait confirms that.
        static_cast<AppButton *>(dialog->config().actions.first())->click();
        QTRY_VERIFY(shown->done);
    }

    void theDateAndValidityEditors() {
        const std::unique_ptr<QuoteScreen> shown = m_h->showScreen({1440, 900});
        QuoteScreen &screen = *shown;
        QTRY_VERIFY(screen.state()->publicCatalog && !screen.blockingCard()->isBlocking());
        SelectField *validity = nullptr;
        QTRY_VERIFY((validity = screen.paper()->report()->findChild<SelectField *>()));
        QTRY_COMPARE(validity->shownText(), QStringLiteral("30 天"));
        validity->openMenu();
        QVERIFY(validity->isMenuOpen());
        QCOMPARE(validity->listedLabels().size(), 365);
        // The search matches parts of the number: 36 keeps 36 and 365 but not 1. Return then takes
        // 36, and the state stores the bare number while the field adds the unit.
        QTest::keyClicks(validity->menuSearch(), QStringLiteral("36"));
        const QStringList listed = validity->listedLabels();
        QVERIFY(listed.contains(QStringLiteral("36 天")) && listed.contains(QStringLiteral("365 天")) &&
                !listed.contains(QStringLiteral("1 天")));
        testing::shot(&screen, QStringLiteral("quote"), QStringLiteral("validity-search"));
        QTest::keyClick(validity->menuSearch(), Qt::Key_Return);
        QCOMPARE(screen.state()->validityText, QStringLiteral("36"));
        QTRY_COMPARE(validity->shownText(), QStringLiteral("36 天"));

        DateField *date = screen.paper()->report()->findChild<DateField *>();
        QVERIFY(date);
        QCOMPARE(date->shownText(), QDate::currentDate().toString(Qt::ISODate));
        const int generation = screen.state()->resultGeneration;
        date->openCalendar();
        QVERIFY(date->calendar());
        // The calendar's signal is emitted directly, so the test does not depend on which month is
        // shown or where the day is drawn.
        emit date->calendar()->clicked(QDate(2030, 5, 6));
        QCOMPARE(screen.state()->savedQuoteDate->date(), QDate(2030, 5, 6));
        QCOMPARE(screen.state()->resultGeneration, generation);  // the date keeps the result
        QTRY_COMPARE(date->shownText(), QStringLiteral("2030-05-06"));
    }

    void thePaperOnScreenBeforeAndAfterGeneration() {
        m_h->addUser();
        QVERIFY(m_h->signIn());
        const std::unique_ptr<QuoteScreen> shown = m_h->showScreen({1440, 900});
        QuoteScreen &screen = *shown;
        QTRY_VERIFY(screen.state()->publicCatalog && !screen.blockingCard()->isBlocking());
        // The sheet paints its texts itself, so the test asks what was painted instead of looking
        // for labels.
        QTRY_VERIFY(screen.paper()->report()->paintedTexts().contains(QStringLiteral("10 × 10 = 100 张")));
        QCOMPARE(screen.paper()->report()->width(), QuotePaperView::paperWidth(screen.paper()->width()));
        testing::shot(&screen, QStringLiteral("quote"), QStringLiteral("paper-draft"));
        screen.state()->selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("item-structure"));
        // Choosing the structure sets off work, and the primary button can be pressed once that is
        // done and a quote can be generated.
        QTRY_VERIFY(!screen.state()->busy);
        WorkbenchPrimaryAction *primary = screen.toolbar()->primaryButton();
        QTRY_VERIFY(primary->isEnabled());
        QCOMPARE(primary->config().label, QStringLiteral("生成报价"));
        QTest::mouseClick(primary, Qt::LeftButton);
        QTRY_VERIFY(screen.state()->result.has_value());
        QTRY_VERIFY(!screen.paper()->report()->config().summary.is_null());
        testing::shot(&screen, QStringLiteral("quote"), QStringLiteral("paper-priced"));

        // The module's price link opens the amount dialog; 100 becomes an override.
        QAbstractButton *link = nullptr;
        // The link's accessible name carries the current price, so finding it also proves that the
        // module shows the catalog's 120.00.
        QTRY_VERIFY((link = testing::findByAccessibleName<QAbstractButton>(screen.paper()->report(),
                                                                           QStringLiteral("调整单价 120.00"))));
        link->click();
        AppDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<AppDialog *>()));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("调整 LED模组 未税单价"));
        QStringList actions;
        // The order matters beyond looks: the test presses the last of these three, index 2, to
        // confirm.
        for (QWidget *action : dialog->config().actions)
            actions << static_cast<AppButton *>(action)->config().label;
        QCOMPARE(actions, QStringList({QStringLiteral("恢复目录价"), QStringLiteral("取消"), QStringLiteral("确定")}));
        auto *field = dialog->findChild<AppTextField *>();
        QCOMPARE(field->text(), QStringLiteral("120.00"));
        // Three decimals cannot be expressed in whole fen, so the dialog must refuse this. The
        // short wait gives a dialog that wrongly accepts it the time to close.
        field->setText(QStringLiteral("12.345"));
        static_cast<AppButton *>(dialog->config().actions[2])->click();
        QTest::qWait(50);
        QVERIFY(screen.findChild<AppDialog *>());  // refused: stays open
        testing::shot(&screen, QStringLiteral("quote"), QStringLiteral("price-dialog-refused"));
        // 100 is in yuan and is stored as 10000 fen.
        field->setText(QStringLiteral("100"));
        static_cast<AppButton *>(dialog->config().actions[2])->click();
        // A closed dialog may still exist for a moment before it is deleted, so a hidden one
        // counts as closed.
        QTRY_VERIFY(!screen.findChild<AppDialog *>() || !screen.findChild<AppDialog *>()->isVisible());
        QTRY_COMPARE(screen.state()->overrides.value(QStringLiteral("module")), qint64(10000));
        QTRY_VERIFY(screen.state()->result && !screen.state()->busy);
        QCOMPARE_JSON(screen.state()->resultInput->at("overrides"), (Json{{"module", 10000}}));

        screen.resize(900, 900);  // body under 734: the paper scrolls sideways
        QTRY_VERIFY(screen.paper()->overflows());
        // The paper stops shrinking at 710 and the scroller takes over from there; its bar is then
        // shown permanently.
        QCOMPARE(screen.paper()->report()->width(), 710);
        QCOMPARE(screen.paper()->scroller()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
};

REGISTER_TEST(QuotePaperTest)
#include "test_paper.moc"
