// The quotation screen as a user meets it: the blocking card while the first
// catalog loads, the corner toast of a failure with its close button, the
// fresh form's values and options, the layout's breakpoints, and the
// accessory field's one-line summary.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include "app/quote/screen/field_grid.h"
#include "app/quote/screen/quote_screen.h"
#include "app/quote/screen/quote_toolbar.h"
#include "app/quote/screen/quote_settings_form.h"
#include "app/theme/app_fonts.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/blocking_card.h"
#include "app/widgets/multi_select_field.h"
#include "app/widgets/select_field.h"
#include "app/widgets/workbench_choice_tabs.h"

#include <QLabel>

using quotetest::Harness;
using testing::FakeFault;
using Json = nlohmann::ordered_json;

namespace {

const QString kShots = QStringLiteral("quote");

// Keeps the options in config order, so comparing the result with a list checks their order as
// well as their wording.
QStringList optionLabels(const SelectField *select) {
    QStringList labels;
    for (const SelectOption &option : select->config().options)
        labels << option.label;
    return labels;
}

// Searches the whole widget tree below the window. A finished toast can still be a child there, so
// it is filtered out and the size of the list is the number of live toasts.
QList<AppToast *> shownToasts(QWidget *window) {
    QList<AppToast *> toasts;
    for (AppToast *toast : window->findChildren<AppToast *>())
        if (!toast->isFinished()) toasts << toast;
    return toasts;
}

}  // namespace

// Qt Test runs each private slot as a test, once per data row where a matching _data slot exists,
// with init() and cleanup() around every run. A test therefore starts from its own harness and
// shares no state with the one before it.
class QuoteScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Declared after the harness so that it is also destroyed first, the same order cleanup()
    // uses.
    std::unique_ptr<QuoteScreen> m_screen;

    // Must run before form(), which dereferences m_screen. The fixture keeps ownership; the
    // returned pointer is valid until cleanup().
    QuoteScreen *openScreen(QSize size = {1440, 900}) {
        m_screen = m_h->showScreen(size);
        return m_screen.get();
    }
    QuoteSettingsForm *form() const { return m_screen->form(); }

private slots:
    void init() { m_h = std::make_unique<Harness>(); }
    // The screen was created through the harness, so it goes first and the harness last.
    void cleanup() {
        m_screen.reset();
        m_h.reset();
    }

    void theCardBlocksTheFirstLoadAndAFailureShowsACornerToast() {
        // The fault has to be in place before the screen opens and asks for the catalog. The delay
        // keeps that request pending long enough for the checks below to see the blocking card.
        m_h->service.fault("GET", QStringLiteral("quote/catalog"), FakeFault::dropped().after(600).repeat(-1));
        QuoteScreen *screen = openScreen();
        QTRY_VERIFY(screen->blockingCard()->isBlocking());
        QTRY_VERIFY(screen->blockingCard()->isVisible());
        QCOMPARE(screen->blockingCard()->message(), QStringLiteral("正在加载目录"));
        // A child's geometry is in its parent's coordinates, so equality with rect() means the
        // card covers the screen from corner to corner.
        QCOMPARE(screen->blockingCard()->geometry(), screen->rect());
        QVERIFY(!form()->isVisible());  // no catalog yet
        testing::shot(screen, kShots, QStringLiteral("loading"));

        QTRY_VERIFY_WITH_TIMEOUT(!screen->blockingCard()->isBlocking(), 5000);
        // Blocking and visibility are polled separately, because the widget may disappear later
        // than the blocking state ends.
        QTRY_VERIFY(!screen->blockingCard()->isVisible());
        QTRY_COMPARE(shownToasts(screen).size(), 1);
        AppToast *toast = shownToasts(screen).first();
        QCOMPARE(toast->message(), QStringLiteral("网络不可用，请重试。"));
        QVERIFY(toast->isError());
        QCOMPARE(toast->durationMs(), 5000);
        // The right edge must lie within 40 pixels of the screen's: at a width of 1440 it has to
        // be past 1400.
        QVERIFY(toast->geometry().right() > screen->width() - 40);  // top right
        // Just below the toolbar, whose primary action it must not cover.
        const int toolbarBottom =
            screen->toolbar()->mapTo(toast->parentWidget(), QPoint(0, screen->toolbar()->height())).y();
        // The toolbar's bottom was mapped into the toast's parent because geometry() is relative
        // to that parent. The two checks allow a gap of 0 to 23 pixels: with a bottom at 56, tops
        // from 56 to 79 pass.
        QVERIFY(toast->geometry().top() >= toolbarBottom);
        QVERIFY(toast->geometry().top() < toolbarBottom + 24);
        QVERIFY(toast->closeButton());
        QCOMPARE(toast->closeButton()->accessibleName(), QStringLiteral("关闭提示"));
        testing::shot(screen, kShots, QStringLiteral("network-toast"));

        // The next notice replaces the last one.
        emit screen->state()->notice(QStringLiteral("另一条"), false);
        // The count was already 1 before the signal, so it only rules out stacking; the message
        // compared next proves the swap.
        QTRY_COMPARE(shownToasts(screen).size(), 1);
        QCOMPARE(shownToasts(screen).first()->message(), QStringLiteral("另一条"));
        QTest::mouseClick(shownToasts(screen).first()->closeButton(), Qt::LeftButton);
        QTRY_COMPARE(shownToasts(screen).size(), 0);
    }

    void aFreshFormShowsTheCatalogDefaults() {
        QuoteScreen *screen = openScreen();
        QTRY_VERIFY(form()->isVisible());
        QTRY_VERIFY(!screen->blockingCard()->isVisible());
        // Sizes are compared as text, so the formatting counts too: "3.20" would fail.
        QCOMPARE(form()->widthField()->text(), QStringLiteral("3.2"));
        QCOMPARE(form()->heightField()->text(), QStringLiteral("1.6"));
        QCOMPARE(form()->widthField()->config().label, QStringLiteral("输入宽度（米）"));
        QCOMPARE(form()->heightField()->config().label, QStringLiteral("输入高度（米）"));
        QCOMPARE(form()->typeTabs()->config().labels, QStringList({QStringLiteral("室内"), QStringLiteral("户外")}));
        QCOMPARE(form()->select(QStringLiteral("模组品牌"))->shownText(), QStringLiteral("全部品牌"));
        QCOMPARE(form()->select(QStringLiteral("模组型号"))->shownText(), QStringLiteral("P2室内模组 · P2"));
        // isHidden() reports the field's own hidden flag, whereas !isVisible() would also be true
        // if just a parent were hidden.
        QVERIFY(form()->select(QStringLiteral("模组规格"))->isHidden());
        QCOMPARE(form()->select(QStringLiteral("控制系统品牌"))->shownText(), QStringLiteral("默认品牌"));
        QCOMPARE(form()->select(QStringLiteral("开关电源品牌"))->shownText(), QStringLiteral("默认品牌"));
        QCOMPARE(optionLabels(form()->select(QStringLiteral("屏幕控制方式"))),
                 QStringList({QStringLiteral("同步"), QStringLiteral("异步"), QStringLiteral("双模")}));
        QCOMPARE(form()->select(QStringLiteral("屏幕控制方式"))->shownText(), QStringLiteral("同步"));
        QCOMPARE(optionLabels(form()->select(QStringLiteral("电源带载数量"))),
                 QStringList({QStringLiteral("带 4 张模组"), QStringLiteral("带 6 张模组"),
                              QStringLiteral("带 8 张模组"), QStringLiteral("带 10 张模组")}));
        QCOMPARE(form()->select(QStringLiteral("电源带载数量"))->shownText(), QStringLiteral("带 8 张模组"));
        QCOMPARE(form()->select(QStringLiteral("屏体结构"))->shownText(), QStringLiteral("不选（自备）"));
        // The sum is the number of selected accessories however many tags fit: one tag with one
        // hidden passes just as two tags with none do.
        QCOMPARE(form()->accessoryField()->tagLine().tags.size() + form()->accessoryField()->tagLine().hidden, 2);
        QCOMPARE(screen->state()->taxText, QStringLiteral("13"));
        QVERIFY(screen->sidebarShown());
        testing::shot(screen, kShots, QStringLiteral("fresh-form"));

        // Resizes the live screen across the 680 breakpoint, so the switch is tested as a change
        // and not only at opening. The form must stay visible once the sidebar has gone.
        screen->resize(640, 900);
        QTRY_VERIFY(!screen->sidebarShown());
        QTRY_VERIFY(form()->isVisible());
        testing::shot(screen, kShots, QStringLiteral("fresh-form-narrow"));
    }

    // The two widths are one pixel apart, which pins the breakpoint exactly: the sidebar appears
    // from 680 upwards.
    void theLayoutSwitchesAtItsWidths_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sidebar");
        QTest::newRow("679") << 679 << false;
        QTest::newRow("680") << 680 << true;
    }
    void theLayoutSwitchesAtItsWidths() {
        QFETCH(int, width);
        QFETCH(bool, sidebar);
        QuoteScreen *screen = openScreen({width, 800});
        QTRY_VERIFY(form()->isVisible());
        QCOMPARE(screen->sidebarShown(), sidebar);
        QCOMPARE(form()->isVisibleTo(screen), true);
    }

    // Widths here are the form's own. 431/432 pins the step from one module column to two, and
    // 779/780 the move of the tabs beside the sizes. The two 654 rows share a width, so the third
    // column there comes from the variants alone.
    void theFormsGridsFollowItsWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("twoVariants");
        QTest::addColumn<int>("moduleColumns");
        QTest::addColumn<bool>("beside");
        QTest::newRow("431") << 431 << false << 1 << false;
        QTest::newRow("432") << 432 << false << 2 << false;
        QTest::newRow("654, one variant") << 654 << false << 2 << false;
        QTest::newRow("654, two variants") << 654 << true << 3 << false;
        QTest::newRow("779") << 779 << false << 2 << false;
        QTest::newRow("780") << 780 << false << 2 << true;
    }
    void theFormsGridsFollowItsWidth() {
        QFETCH(int, width);
        QFETCH(bool, twoVariants);
        QFETCH(int, moduleColumns);
        QFETCH(bool, beside);
        QuoteScreenState &state = m_h->open(false);
        // The catalog goes in before a model is chosen from it, and both are done before the form
        // is built on this state.
        state.installCatalog(quotetest::formCatalog());
        if (twoVariants) state.chooseModel(QStringLiteral("model-a"));
        // The form stands alone so that its width is exactly the row's, with no screen layout
        // taking a share. Being on the stack, it is destroyed before cleanup() drops the harness
        // that owns the state.
        QuoteSettingsForm standalone(&state);
        standalone.resize(width, 600);
        standalone.show();
        (void)QTest::qWaitForWindowExposed(&standalone);
        standalone.refresh();
        // Polled because the columns may settle only after pending layout events; the checks after
        // it then read a settled form.
        QTRY_COMPARE(standalone.moduleGrid()->columns(), moduleColumns);
        QCOMPARE(standalone.tabsBesideSizes(), beside);
        QCOMPARE(standalone.select(QStringLiteral("模组规格"))->isHidden(), !twoVariants);
    }

    // In each row tags plus hidden equals the number of labels: a label is either shown, perhaps
    // shortened, or counted.
    void accessoryTagLine_data() {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("tags");
        QTest::addColumn<int>("hidden");
        QTest::addColumn<bool>("shortened");
        const QStringList three = {QStringLiteral("磁铁"), QStringLiteral("成品网线"), QStringLiteral("220 V 三芯线")};
        QTest::newRow("all fit") << three << 400 << 3 << 0 << false;
        QTest::newRow("only the first fits") << three << 110 << 1 << 2 << false;
        // With a single label nothing is left to count, so the tag is shortened and hidden stays
        // 0.
        QTest::newRow("first shortened") << QStringList({QStringLiteral("一个很长很长很长很长的配件名称")}) << 90 << 1
                                         << 0 << true;
        QTest::newRow("not even an ellipsis")
            << QStringList({QStringLiteral("磁铁"), QStringLiteral("排线")}) << 40 << 0 << 2 << false;
        // A tag keeps its first two characters, else the counter stands alone.
        const QFontMetrics metrics(uiFont(12));
        // Room taken by the counter: its text, its padding and the gap before it. The text is "+1"
        // because the rows using this have two labels, so showing one leaves one. Measuring with
        // the real font keeps these rows valid whatever its glyph widths are.
        const int reserve = metrics.horizontalAdvance(QStringLiteral("+1")) + MultiSelectField::kCounterPadding +
                            MultiSelectField::kTagGap;
        const int chrome = MultiSelectField::kTagChrome;
        // Three pixels short of the full two-character label beside the counter. If the text
        // measures 24, only 21 is left, so no tag is shown and both labels are counted.
        QTest::newRow("two characters do not fit")
            << QStringList({QStringLiteral("磁铁"), QStringLiteral("成品网线")})
            << reserve + chrome + metrics.horizontalAdvance(QStringLiteral("磁铁")) - 3 << 0 << 2 << false;
        // The four-character label is cut to two characters and an ellipsis, which fit with 2
        // pixels to spare; the other label is counted.
        QTest::newRow("two characters and the ellipsis")
            << QStringList({QStringLiteral("成品网线"), QStringLiteral("磁铁")})
            << reserve + chrome + metrics.horizontalAdvance(QStringLiteral("成品…")) + 2 << 1 << 1 << true;
        QTest::newRow("nothing selected") << QStringList() << 200 << 0 << 0 << false;
    }
    void accessoryTagLine() {
        QFETCH(QStringList, labels);
        QFETCH(int, width);
        QFETCH(int, tags);
        QFETCH(int, hidden);
        QFETCH(bool, shortened);
        // Must be the same font as in the data function, since two of its widths are computed from
        // these metrics.
        const QFontMetrics metrics(uiFont(12));
        const TagLine line = layoutTagLine(labels, width, MultiSelectField::kTagGap, MultiSelectField::kTagChrome,
                                           MultiSelectField::kCounterPadding, metrics);
        QCOMPARE(int(line.tags.size()), tags);
        QCOMPARE(line.hidden, hidden);
        int used = 0;
        for (const TagLine::Tag &tag : line.tags)
            used += tag.width;
        // n tags have n - 1 gaps between them. For an empty line that would be -1, which qMax
        // turns into 0.
        used += MultiSelectField::kTagGap * qMax(0, int(line.tags.size()) - 1);
        QVERIFY(used <= width);
        // Guarded because first() must not be called on an empty list.
        if (tags) QCOMPARE(line.tags.first().text.endsWith(QStringLiteral("…")), shortened);
        if (tags) {
            QString readable = line.tags.first().text;
            readable.remove(QStringLiteral("…"));
            // The minimum lets a one-character label pass with its single character. For "成品…" the
            // ellipsis is removed, leaving 2, which meets min(2, 4) = 2.
            QVERIFY2(readable.size() >= std::min<qsizetype>(2, labels.first().size()), qPrintable(readable));
        }
    }

    void accessoryFieldShowsTheCounterWithItsName() {
        QuoteScreen *screen = openScreen();
        QTRY_VERIFY(form()->isVisible());
        MultiSelectFieldConfig config;
        config.label = QStringLiteral("配件耗材");
        config.options = {{QStringLiteral("magnet"), QStringLiteral("磁铁")},
                          {QStringLiteral("network"), QStringLiteral("成品网线")},
                          {QStringLiteral("power220v"), QStringLiteral("220 V 三芯线")}};
        config.selected = {QStringLiteral("magnet"), QStringLiteral("network"), QStringLiteral("power220v")};
        QStringList changed;
        // Captures changed by reference; it is declared before the field and so outlives it.
        config.onChanged = [&changed](const QStringList &selected) { changed = selected; };
        // Parented to the screen yet on the stack: it is destroyed at the end of this test, which
        // detaches it before cleanup() deletes the screen.
        MultiSelectField field(config, screen);
        field.resize(150, 60);
        field.show();
        // At 150 pixels one of the three tags fits, so the counter's accessible name has to say 2
        // more are selected.
        QTRY_COMPARE(field.tagWidgets().size(), 1);
        QVERIFY(field.counter());
        QCOMPARE(field.counter()->accessibleName(), QStringLiteral("另有 2 项已选"));
        field.resize(500, 60);
        QTRY_COMPARE(field.tagWidgets().size(), 3);
        QVERIFY(!field.counter());
        // The callback receives the values that remain, not the removed one and not the labels, in
        // their former order.
        field.removeValue(QStringLiteral("network"));
        QCOMPARE(changed, QStringList({QStringLiteral("magnet"), QStringLiteral("power220v")}));

        // Reuses the same config with its options intact, now with no selection and no callback:
        // the trigger must be disabled and the old tags gone.
        config.selected.clear();
        config.onChanged = nullptr;
        field.applyConfig(config);
        QVERIFY(!field.trigger()->isEnabled());
        QVERIFY(field.tagWidgets().isEmpty());
    }
};

// The .moc include after this is needed because a Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would not be compiled in.
REGISTER_TEST(QuoteScreenTest)
#include "test_screen.moc"
