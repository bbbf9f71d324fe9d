// Workbench bars, buttons, tabs and cards.
#include "kit_test_util.h"
#include "support/test_registry.h"

#include "app/widgets/app_card.h"
#include "app/widgets/inline_controls.h"
#include "app/widgets/kit_scroll_bar.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/workbench_buttons.h"
#include "app/widgets/workbench_choice_tabs.h"
#include "app/widgets/workbench_export_bar.h"

#include <QLabel>
#include <QScrollArea>
#include <QStyleOptionSlider>
#include <QHBoxLayout>
#include <QSignalSpy>
#include "app/widgets/accessibility.h"
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>

// Qt Test runs these slots in the order declared here. A slot ending in _data fills the table for
// the slot of the same name, which then runs once per row. The class has no fields, so slots share
// only process-wide state such as the tooltip and the pointer.
class TestBars : public QObject {
    Q_OBJECT
private slots:
    void kitScrollBarDragsAndPages();
    void exportBar();
    void choiceTabsAreControlled();
    void choiceTabsWithoutCallback();
    void primaryActionMinimumSize();
    void barButtonFills_data();
    void barButtonFills();
    void disabledBarButtonsReadAsDisabled_data();
    void disabledBarButtonsReadAsDisabled();
    void barButtonExplainsWhyDisabled();
    void sideButtonStyles();
    void panelCard();
    void screenshots();
};

// Checks the bar twice in one window: wide enough for a single line, then shrunk until the actions
// move under the heading.
void TestBars::exportBar() {
    kittest::Window window({900, 200});
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the spare height of the 200 high window, so the bar keeps to its own
    // height instead of being spread over the window.
    layout->addStretch(1);
    QList<QWidget *> actions;
    // The empty lambda counts as an action and keeps the button enabled; a {} in its place would
    // leave it disabled.
    for (const QString &label : {QStringLiteral("导出 SVG"), QStringLiteral("导出 PNG"), QStringLiteral("导出 PDF")})
        actions << new WorkbenchBarButton({label, {}, [] {}, {}});
    auto *bar = new WorkbenchExportBar({QStringLiteral("导出图纸"), actions});
    layout->addWidget(bar);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Nothing above sets these two, so they check what a bar built from just a title and actions
    // gets.
    QVERIFY(bar->config().bottom);
    QVERIFY(!bar->dragEnabled());
    QCOMPARE(bar->heading()->text(), QStringLiteral("导出图纸"));
    QVERIFY(!bar->isWrapped());
    QCOMPARE(bar->height(), 48);
    // Heading at the left, actions at the right end (16 inset).
    const QRect row(bar->actionsRow()->mapTo(bar, QPoint()), bar->actionsRow()->size());
    // QRect::right() is the last column inside the rectangle, hence the + 1: in a bar 900 wide the
    // actions end at 884 and right() is 883.
    QCOMPARE(row.right() + 1, bar->width() - 16);
    QCOMPARE(bar->heading()->mapTo(bar, QPoint()).x(), 16);
    // The border line on top.
    const QImage image = bar->grab().toImage();
    // grab() renders at the device pixel ratio, so widget coordinates index the image directly
    // only at a ratio of 1.
    QCOMPARE(image.pixelColor(bar->width() / 2, 0), appLightTheme().colors.border);
    QCOMPARE(image.pixelColor(bar->width() / 2, bar->height() - 1), appLightTheme().colors.card);
    // Too narrow: the actions go below the heading, 8 lower, and the bar grows.
    window.resize(300, 200);
    // The new layout may arrive through later events, so both checks poll. The positions below are
    // read only after they pass, when the bar has wrapped and grown.
    QTRY_VERIFY(bar->isWrapped());
    QTRY_VERIFY(bar->height() > 48);
    const QRect heading(bar->heading()->mapTo(bar, QPoint()), bar->heading()->size());
    // bottom() is inclusive as well: a heading at y 12 and 20 high has bottom 31, and the actions
    // then start at 40.
    QCOMPARE(bar->actionsRow()->mapTo(bar, QPoint()).y(), heading.bottom() + 1 + 8);
    kittest::shot(&window, "export-bar-wrapped");
}

// The tabs never select by themselves. A click only reports the wanted index through the callback,
// and the selection and its indicator move when the owner hands back a config with that index.
void TestBars::choiceTabsAreControlled() {
    kittest::Window window({400, 100});
    QList<int> requests;
    auto *tabs = new WorkbenchChoiceTabs({{QStringLiteral("模组"), QStringLiteral("控制"), QStringLiteral("电源")},
                                          0,
                                          [&requests](int i) { requests << i; }},
                                         &window);
    // There is no layout, so the size is set by hand; the tab rectangles used as click targets
    // depend on it.
    tabs->setGeometry(10, 10, 330, 36);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(tabs->focusPolicy(), Qt::StrongFocus);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center().toPoint());
    QCOMPARE(requests, QList<int>{2});
    QCOMPARE(tabs->config().index, 0);  // the owner passes the new index
    QCOMPARE(tabs->indicatorRect(), tabs->tabRect(0));
    auto c = tabs->config();
    c.index = 2;
    tabs->applyConfig(c);
    // The indicator slides rather than jumps.
    QVERIFY(tabs->indicatorRect() != tabs->tabRect(2));
    // Equality holds only once the slide has ended, so this also makes sure the indicator is at
    // rest before the pixel check at the end.
    QTRY_COMPARE_WITH_TIMEOUT(tabs->indicatorRect(), tabs->tabRect(2), 2000);
    // Keyboard: left asks for the neighbour.
    tabs->setFocus();
    // With index 2 applied, left asks for 1. The earlier click's request is still in the list,
    // which now reads 2, 1, so only the last entry counts.
    QTest::keyClick(tabs, Qt::Key_Left);
    QCOMPARE(requests.last(), 1);
    // Painted: the selected tab on the primary colour.
    const QImage image = tabs->grab().toImage();
    // Sampled 6 pixels inside the tab's left edge rather than at its centre, where the label could
    // be hit instead of the fill.
    QCOMPARE(image.pixelColor(int(tabs->tabRect(2).left()) + 6, tabs->height() / 2), appLightTheme().colors.primary);
}

// With no callback there is nobody to take a request, so the tabs are for display only: they take
// no focus and let the mouse through.
void TestBars::choiceTabsWithoutCallback() {
    kittest::Window window({400, 100});
    auto *before = new QLabel("x", &window);
    auto *tabs = new WorkbenchChoiceTabs({{QStringLiteral("甲"), QStringLiteral("乙")}, 1, {}}, &window);
    tabs->setGeometry(10, 40, 200, 36);
    window.show();
    (void)before;
    QCOMPARE(tabs->focusPolicy(), Qt::NoFocus);
    QVERIFY(tabs->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The click aims at tab 0 while tab 1 is selected, so any reaction would show as a changed
    // index.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center().toPoint());
    QCOMPARE(tabs->config().index, 1);
}

void TestBars::primaryActionMinimumSize() {
    int presses = 0;
    WorkbenchPrimaryAction save({QStringLiteral("保存"), icons::check, [&presses] { ++presses; }});
    QCOMPARE(save.sizeHint().width(), 124);
    QCOMPARE(save.sizeHint().height(), 40);
    QCOMPARE(save.config().iconSize, 17.0);
    // The button is in no layout and is never shown, so it gets its size here, before the click
    // that lands at its centre.
    save.resize(save.sizeHint());
    QTest::mouseClick(&save, Qt::LeftButton);
    QCOMPARE(presses, 1);
    // A longer label widens the hint, which shows that 124 is a lower bound and not a fixed width.
    // Having no callback, this button is disabled too.
    WorkbenchPrimaryAction longer({QStringLiteral("生成并保存到云端记录"), icons::check, {}});
    QVERIFY(longer.sizeHint().width() > 124);
    QVERIFY(!longer.isEnabled());
}

void TestBars::barButtonFills_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Follows one button through rest, hover and press, with the state events sent by hand so that the
// real pointer has no say, then compares a button that has no action.
void TestBars::barButtonFills() {
    QFETCH(bool, dark);
    const Theme &theme = dark ? appDarkTheme() : appLightTheme();
    kittest::Window window({300, 100}, theme);
    auto *button = new WorkbenchBarButton({QStringLiteral("导出图片"), {}, [] {}, {}}, &window);
    auto *disabled = new WorkbenchBarButton({QStringLiteral("导出 Excel"), {}, {}, {}}, &window);
    // Without a layout both buttons would sit at the origin, and the second would cover the pixel
    // sampled from the first.
    disabled->move(0, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QEvent leave(QEvent::Leave);  // whatever the pointer did before
    QCoreApplication::sendEvent(button, &leave);
    // QColor built from a plain number ignores the alpha byte, so these values are opaque although
    // they give only red, green and blue.
    const QColor solid = dark ? QColor(0x414858) : QColor(0x303544);
    QCOMPARE(button->fillColor(), solid);
    QCOMPARE(button->labelColor(), QColor(Qt::white));
    QCOMPARE(button->grab().toImage().pixelColor(3, button->height() / 2), solid);
    // Delivered directly like the leave event, so the hover state is in place when the call
    // returns and the next check needs no polling.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(button, &enter);
    // In the light theme the solid fill is 48, 53, 68; moved 13% towards white it becomes about
    // 75, 79, 92.
    QCOMPARE(button->fillColor(), lerpColor(solid, Qt::white, 0.13));
    QVERIFY(button->fillColor().lightness() > solid.lightness());
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // No leave event came in between, so the button is hovered and pressed at once. The pressed
    // colour must win and is mixed from the resting fill, not the hover one: about 37, 41, 53 in
    // the light theme.
    QCOMPARE(button->fillColor(), lerpColor(solid, Qt::black, 0.22));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(disabled->fillColor(), lerpColor(solid, theme.colors.card, 0.32));
    QCOMPARE(disabled->labelColor(), QColor(0xD2D6E0));
    QVERIFY(!disabled->isEnabled());  // no reason: simply disabled
}

// Both tests need the same light and dark rows, so the other data function is called directly.
void TestBars::disabledBarButtonsReadAsDisabled_data() { barButtonFills_data(); }

// What the screen shows, not the state colours: the disabled mix painted at
// the theme's disabled opacity over the bar, a fill that stands apart from the
// resting one, and a label no brighter than #D2D6E0 at that opacity.
void TestBars::disabledBarButtonsReadAsDisabled() {
    QFETCH(bool, dark);
    const Theme &theme = dark ? appDarkTheme() : appLightTheme();
    kittest::Window window({300, 120}, theme);  // its background is the card colour of a bar
    QWidget *bar = &window;
    auto *enabled = new WorkbenchBarButton({QStringLiteral("导出图片"), {}, [] {}, {}}, bar);
    // With a reason it stays enabled for the press, yet must look disabled too.
    auto *disabled = new WorkbenchBarButton({QStringLiteral("导出 Excel"), {}, {}, QStringLiteral("请先保存")}, bar);
    // Without a reason this one is really disabled, while the one above still takes presses. The
    // loop below holds both to the same look.
    auto *plain = new WorkbenchBarButton({QStringLiteral("导出 Excel"), {}, {}, {}}, bar);
    enabled->move(10, 10);
    disabled->move(10, 45);
    plain->move(150, 45);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Grabs the window, not each button, so the translucent buttons are seen over the bar's
    // background as on the screen.
    const QImage image = kittest::shot(&window,
                                       dark ? QStringLiteral("bar-buttons-dark") : QStringLiteral("bar-buttons-light"));
    // The buttons are direct children of the window, so their geometry is already in the
    // coordinates of the grabbed image.
    const auto fillOf = [&image](QWidget *button) {
        return image.pixelColor(button->geometry().topLeft() + QPoint(3, button->height() / 2));
    };
    // Antialiased text has no dependable pixel to sample, so this searches for the most luminous
    // one, starting from black. It stands for the label as long as the label is brighter than the
    // fill around it.
    const auto brightestIn = [&image](QWidget *button) {
        QColor best(Qt::black);
        // The label's band, clear of the rounded corners where the bar shows.
        const QRect g = button->geometry();
        // The band is 13 rows high around the middle and leaves out 3 columns at each side. For a
        // button at 10, 45 that is 80 by 32, the centre row is 60 and the rows run from 54 to 66.
        const QRect r(g.left() + 3, g.center().y() - 6, g.width() - 6, 13);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (relativeLuminance(image.pixelColor(x, y)) > relativeLuminance(best)) best = image.pixelColor(x, y);
        return best;
    };
    const QColor card = theme.colors.card;
    // Composed in painting order: the state colour is mixed first, then laid over the card at the
    // disabled opacity. The label comes last, so what lies behind it is the fill as shown and not
    // the bare card.
    const QColor shownFill = compositeOver(lerpColor(solidControlFill(theme), card, 0.32), theme.disabledOpacity, card);
    const QColor shownLabel = compositeOver(QColor(0xD2D6E0), theme.disabledOpacity, shownFill);
    QCOMPARE(fillOf(enabled), solidControlFill(theme));
    QCOMPARE(brightestIn(enabled), QColor(Qt::white));
    for (WorkbenchBarButton *button : {disabled, plain}) {
        const QColor fill = fillOf(button);
        // One step of difference in a channel is allowed, since blending in 8 bit channels rounds.
        QVERIFY2(qAbs(fill.red() - shownFill.red()) <= 1 && qAbs(fill.blue() - shownFill.blue()) <= 1,
                 qPrintable(fill.name()));
        // A contrast ratio of 1 would mean equal luminance; 1.4 keeps the disabled fill apart from
        // the resting one in both themes.
        QVERIFY2(contrastRatio(fill, fillOf(enabled)) >= 1.4, qPrintable(fill.name()));
        // An upper limit only: thin strokes blend with the fill and may come out darker than the
        // full label colour. The 0.01 leaves room for rounding.
        QVERIFY2(relativeLuminance(brightestIn(button)) <= relativeLuminance(shownLabel) + 0.01,
                 qPrintable(brightestIn(button).name()));
    }
}

// A button with a reason but no action stays enabled for Qt, so it can answer a press with the
// reason while clicked is never emitted. The second half gives the same button an action and
// expects the reason to stay hidden.
void TestBars::barButtonExplainsWhyDisabled() {
    kittest::Window window({400, 200});
    const QString reason = QStringLiteral("请先生成报价");
    auto *button = new WorkbenchBarButton({QStringLiteral("导出 Excel"), {}, {}, reason}, &window);
    button->move(20, 20);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(button->isEnabled());  // to receive the press
    QVERIFY(!button->isActionable());
    QCOMPARE(button->toolTip(), reason);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    // The signal would be emitted during the click itself, so the count can be read at once; the
    // tooltip may take a moment and is polled.
    QCOMPARE(clicked.count(), 0);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), reason);
    QToolTip::hideText();
    // The keyboard must not get round the missing action either: space would normally click a
    // button.
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 0);
    // Enabled, the same button shows no tooltip although a reason is set.
    int presses = 0;
    // The reason is passed again on purpose, to show that having an action decides whether it is
    // used.
    button->applyBarConfig({QStringLiteral("导出 Excel"), {}, [&presses] { ++presses; }, reason});
    QCOMPARE(button->toolTip(), QString());
    // The earlier tooltip must be gone before the next click, or the last check could not tell a
    // leftover from a new one.
    QTRY_VERIFY(!QToolTip::isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(presses, 1);
    // Proving that nothing appears needs some time to pass: checked straight after the click, a
    // tooltip still on its way would be missed.
    QTest::qWait(50);
    QVERIFY(!QToolTip::isVisible());
}

// The three flags are positional. The first asks for the primary variant and the second for the
// destructive one, which wins when both are set; with neither, the variant is outline. The last
// one set goes with a Maximum width policy, unset with Expanding.
void TestBars::sideButtonStyles() {
    SideButton both({QStringLiteral("删除"), {}, [] {}, true, true, false});
    QCOMPARE(both.config().variant, ButtonVariant::Destructive);
    SideButton primary({QStringLiteral("生成"), icons::check, [] {}, true, false, false});
    QCOMPARE(primary.config().variant, ButtonVariant::Primary);
    QCOMPARE(primary.config().iconSize, 14.0);
    QCOMPARE(primary.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    SideButton outline({QStringLiteral("取消"), {}, [] {}, false, false, true});
    QCOMPARE(outline.config().variant, ButtonVariant::Outline);
    QCOMPARE(outline.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    SideButton off({QStringLiteral("取消"), {}, {}, false, false, false});
    QVERIFY(!off.isEnabled());
}

void TestBars::panelCard() {
    kittest::Window window({300, 400});
    auto *layout = new QVBoxLayout(&window);
    auto *a = new QLabel(QStringLiteral("第一行"));
    auto *b = new QLabel(QStringLiteral("第二行"));
    auto *trailing = new QLabel(QStringLiteral("尾"));
    // The labels are made without a parent and handed over here. mapTo() below accepts only an
    // ancestor, so the trailing label has to end up inside the inner card.
    auto *card = new PanelCard({QStringLiteral("屏幕"), trailing, QMargins(12, 12, 12, 12), {a, b}});
    layout->addWidget(card);
    layout->addStretch(1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(card->heading()->text(), QStringLiteral("屏幕"));
    // Looks alone are not enough: the title must also be marked as a heading for assistive
    // technology.
    QVERIFY(isMarkedAsHeading(card->heading()));
    QCOMPARE(card->heading()->font().pixelSize(), 14);
    // The trailing control at the right of the title; children 8 apart.
    QCOMPARE(trailing->mapTo(card->card(), QPoint()).x() + trailing->width(), card->card()->width() - 12);
    // Both y values are relative to the parent, so this holds only while the two rows share one.
    // The + 1 turns the inclusive bottom into the first free row.
    QCOMPARE(b->y(), a->geometry().bottom() + 1 + 8);
    // The widget is taller than the card it draws: an inner card 100 high makes it 112, so stacked
    // panels keep a gap without layout spacing.
    QCOMPARE(card->height() - card->card()->height(), 12);  // free below the card
}

// Compares no pixels; it lays the controls out together in each theme and saves the pictures for
// viewing. The only check is that the window gets exposed.
void TestBars::screenshots() {
    for (const Theme *theme : {&appLightTheme(), &appDarkTheme()}) {
        kittest::Window window({320, 420}, withWorkbenchColors(*theme, theme->isDark() ? WorkbenchColors::dark()
                                                                                       : WorkbenchColors::light()));
        // Undoes the background fill that the constructor of kittest::Window switches on.
        window.setAutoFillBackground(false);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(new WorkbenchChoiceTabs(
            {{QStringLiteral("模组"), QStringLiteral("控制"), QStringLiteral("电源")}, 1, [](int) {}}));
        layout->addWidget(
            new PanelCard({QStringLiteral("记录"),
                           new AppBadge(QStringLiteral("3"), BadgeVariant::Secondary),
                           {16, 16, 16, 16},
                           {new SideButton({QStringLiteral("生成并保存"), icons::check, [] {}, true, false, false}),
                            new SideButton({QStringLiteral("取消同步"), {}, [] {}, false, false, false}),
                            new SideButton({QStringLiteral("删除记录"), icons::x, [] {}, false, true, false})}}));
        auto *progress = new AppProgressBar;
        progress->setValue(0.6);
        layout->addWidget(progress);
        layout->addWidget(new WorkbenchPrimaryAction({QStringLiteral("保存"), icons::check, [] {}}), 0, Qt::AlignLeft);
        auto *bar = new QWidget;
        auto *row = new QHBoxLayout(bar);
        row->addWidget(new WorkbenchBarButton({QStringLiteral("导出 PNG"), icons::check, [] {}, {}}));
        // Has a reason but no action, so the picture shows the unavailable look next to an enabled
        // button.
        row->addWidget(new WorkbenchBarButton({QStringLiteral("导出 Excel"), {}, {}, QStringLiteral("请先生成报价")}));
        layout->addWidget(bar);
        layout->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The name depends on the theme, so the second round does not overwrite the first picture.
        kittest::shot(&window, theme->isDark() ? "panel-dark" : "panel-light");
    }
}

// The thin bar keeps the stock bar's behaviour: no arrow buttons, a thumb
// sized by the page, a press beside the thumb pages, a drag scrolls.
void TestBars::kitScrollBarDragsAndPages() {
    kittest::Window window({300, 300});
    auto *area = new QScrollArea(&window);
    area->setGeometry(0, 0, 300, 300);
    auto *content = new QWidget;
    // Leaving the frame aside, 1200 of content in a viewport of 300 gives a range of 0 to 900 with
    // a page of 300, and a thumb of about 300 * 300 / 1200 = 75.
    content->setFixedSize(280, 1200);
    area->setWidget(content);
    useKitScrollBars(area);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *bar = qobject_cast<KitScrollBar *>(area->verticalScrollBar());
    QVERIFY(bar);
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(bar->width(), KitScrollBar::kExtent);
    QCOMPARE(area->focusPolicy(), Qt::NoFocus);
    // The bar's own initStyleOption() is protected, so the option is filled by hand with the
    // values the style needs to place the parts.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = bar->sliderPosition();
    option.rect = bar->rect();
    auto rectOf = [&](QStyle::SubControl sub) {
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, sub, bar);
    };
    // With no arrow buttons the groove takes the whole length, which is why the thumb starts at 0
    // when the value is 0.
    QVERIFY(rectOf(QStyle::SC_ScrollBarAddLine).isEmpty());
    QVERIFY(rectOf(QStyle::SC_ScrollBarSubLine).isEmpty());
    const QRect thumb = rectOf(QStyle::SC_ScrollBarSlider);
    QCOMPARE(thumb.top(), 0);
    // Maximum plus page step is the full content height, so the thumb takes the same share of the
    // bar as the page does of the content. One pixel is allowed for integer division.
    QVERIFY(qAbs(thumb.height() - bar->height() * bar->pageStep() / (bar->maximum() + bar->pageStep())) <= 1);
    // A press below the thumb pages down.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 4));
    QTRY_COMPARE(bar->value(), bar->pageStep());
    // A drag of the thumb to the end scrolls to the end.
    bar->setValue(0);
    // The thumb was measured at value 0, so the bar had to be set back there first; otherwise this
    // point would lie beside the thumb and the press would page instead of starting a drag.
    const QPoint grab(bar->width() / 2, thumb.center().y());
    QTest::mousePress(bar, Qt::LeftButton, {}, grab);
    // Goes 50 pixels beyond the bar's end, so the value also has to stop at the maximum.
    QTest::mouseMove(bar, QPoint(grab.x(), bar->height() + 50));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(grab.x(), bar->height() + 50));
    QCOMPARE(bar->value(), bar->maximum());
}

REGISTER_TEST(TestBars)

#include "test_bars.moc"
