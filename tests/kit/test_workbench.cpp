// The workbench frame: chrome data, title bar, drag regions, sidebar,
// content card, bars, and the icon button the frame is built from.
#include "kit_test_util.h"
#include "support/test_registry.h"

#include "app/theme/motion_policy.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/workbench_bar.h"
#include "app/widgets/workbench_chrome.h"
#include "app/widgets/workbench_content.h"
#include "app/widgets/workbench_sidebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A workbench like the shell's: rail, sidebar, content; title bar on top.
struct Frame {
    // The widgets placed in the window's layout become its children, so the pointers below are
    // plain references that Frame does not delete. They are of no use once the window is gone.
    kittest::Window window{{1000, 640}};
    WorkbenchChrome *chrome;
    WorkbenchTitleBar *titleBar;
    WorkbenchSidebar *sidebar;
    QLineEdit *field;
    QLineEdit *toolField;
    QPushButton *button;
    WorkbenchBar *toolbar;
    int toggles = 0, backs = 0;

    explicit Frame(const Theme &theme = appLightTheme()) {
        // The theme is set before any child exists, so the widgets are built under the colours
        // they will be shown in.
        window.host()->setTheme(theme);
        chrome = new WorkbenchChrome(&window);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *rail = new QWidget;
        rail->setFixedWidth(52);
        row->addWidget(rail);
        auto *body = new QWidget;
        auto *bodyLayout = new QVBoxLayout(body);
        bodyLayout->setSpacing(8);
        field = new QLineEdit;
        field->setObjectName("sidebarField");
        button = new QPushButton(QStringLiteral("侧栏按钮"));
        bodyLayout->addWidget(field);
        bodyLayout->addWidget(button);
        sidebar = new WorkbenchSidebar({QStringLiteral("输入参数"), 260, body, false, true, QMargins(16, 8, 16, 8)});
        row->addWidget(sidebar);
        auto *tool = new QWidget;
        auto *toolLayout = new QVBoxLayout(tool);
        toolLayout->setContentsMargins(0, 0, 0, 0);
        toolLayout->setSpacing(0);
        auto *label = new QLabel(QStringLiteral("工具栏"));
        toolbar = new WorkbenchBar({label, false, std::nullopt, WorkbenchToolbar::Workspace});
        toolLayout->addWidget(toolbar);
        toolField = new QLineEdit;
        toolLayout->addWidget(toolField);
        // The stretch of 1 gives the content all the height that the bar and the field leave over.
        toolLayout->addWidget(new WorkbenchContent({new QLabel(QStringLiteral("画布")), 8, std::nullopt}), 1);
        row->addWidget(tool, 1);
        titleBar = new WorkbenchTitleBar(&window);
        apply(1, false);
        window.show();
        // The title bar is in no layout. It is placed by hand over the top 40 pixels and raised,
        // so it lies above the sidebar and the toolbar.
        titleBar->setGeometry(0, 0, window.width(), 40);
        titleBar->raise();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Sends a complete new config each time, so whatever a call leaves out returns to its default:
    // without `withHistory` the back action is gone. `progress` says how far the sidebar is open
    // and `collapsed` which way it is heading, so 0.5 with true is a closing animation half way.
    void apply(qreal progress, bool collapsed, bool withHistory = false, qreal sidebarWidth = 260) {
        WorkbenchChrome::Config c;
        c.sidebarWidth = sidebarWidth;
        c.progress = progress;
        c.collapsed = collapsed;
        // The callbacks hold `this`, so a Frame has to stay where it was built for as long as its
        // chrome can call them.
        c.onToggleSidebar = [this] { ++toggles; };
        if (withHistory) c.onBack = [this] { ++backs; };
        chrome->applyConfig(c);
        // Lets posted layout requests run, so that callers can read geometry straight after this
        // returns.
        QCoreApplication::processEvents();
    }
};

}  // namespace

class TestWorkbench : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function. `dragRegions` installs actions that refer to
    // its own local counters, and those must not stay in place for the next test.
    void init() { WindowActions::restoreDefaults(); }
    void chromeGeometry_data();
    void chromeGeometry();
    void sidebarWidthRule_data();
    void sidebarWidthRule();
    void titleBarLayout();
    void titleBarWithoutSidebar();
    void titleBarTakesInputOnlyOverNavigation();
    void dragRegions();
    void sidebarCollapse();
    void inspectorSidebar();
    void toolbarLeadingReserve();
    void iconButton();
    void iconButtonCrossFade();
    void screenshots();
};

// Collapsed navigation is 84 + 104 = 188 and expanded 52 + 260 = 312, with 250 half way. The
// reserve fits navigation minus the visible rail and sidebar minus 4, never below 0: half way that
// is 250 − 182 − 4 = 64. Without a sidebar the progress makes no difference.
void TestWorkbench::chromeGeometry_data() {
    QTest::addColumn<qreal>("sidebar");
    QTest::addColumn<qreal>("progress");
    QTest::addColumn<qreal>("navigationWidth");
    QTest::addColumn<qreal>("reserve");
    QTest::newRow("expanded") << 260.0 << 1.0 << 312.0 << 0.0;
    QTest::newRow("collapsed") << 260.0 << 0.0 << 188.0 << 132.0;
    QTest::newRow("half") << 260.0 << 0.5 << 250.0 << 64.0;
    QTest::newRow("no sidebar") << 0.0 << 1.0 << 148.0 << 92.0;
    QTest::newRow("no sidebar, collapsed") << 0.0 << 0.0 << 148.0 << 92.0;
    QTest::newRow("widest") << 288.0 << 1.0 << 340.0 << 0.0;
}

void TestWorkbench::chromeGeometry() {
    QFETCH(qreal, sidebar);
    QFETCH(qreal, progress);
    QFETCH(qreal, navigationWidth);
    QFETCH(qreal, reserve);
    QWidget scope;
    WorkbenchChrome chrome(&scope);
    WorkbenchChrome::Config c;
    c.sidebarWidth = sidebar;
    c.progress = progress;
    chrome.applyConfig(c);
    QCOMPARE(chrome.navigationStart(), 84.0);
    QCOMPARE(chrome.navigationWidth(), navigationWidth);
    QCOMPARE(chrome.toolbarLeadingReserve(), reserve);
    // The lookup has to pass an intermediate widget to find the chrome. A widget outside the scope
    // gets null, so callers must be ready for no chrome at all.
    QWidget *inner = new QWidget(new QWidget(&scope));
    QCOMPARE(WorkbenchChrome::maybeOf(inner), &chrome);
    QWidget outside;
    QVERIFY(!WorkbenchChrome::maybeOf(&outside));
}

// The width is 26 % of the available space, held between 208 and 288: 900 gives 234, 679 would
// give 176.54 and is raised to 208, and 1108 would give 288.08 and is cut to 288.
void TestWorkbench::sidebarWidthRule_data() {
    QTest::addColumn<qreal>("available");
    QTest::addColumn<qreal>("width");
    QTest::newRow("0") << 0.0 << 208.0;
    QTest::newRow("679 (731 window)") << 679.0 << 208.0;
    QTest::newRow("800") << 800.0 << 208.0;
    QTest::newRow("900") << 900.0 << 234.0;
    QTest::newRow("1000") << 1000.0 << 260.0;
    QTest::newRow("1107") << 1107.0 << 287.82;
    QTest::newRow("1108") << 1108.0 << 288.0;
    QTest::newRow("2000") << 2000.0 << 288.0;
}

void TestWorkbench::sidebarWidthRule() {
    QFETCH(qreal, available);
    QFETCH(qreal, width);
    // The tolerance is far below a pixel, so a width such as 287.82 must come back unrounded.
    QVERIFY(qAbs(WorkbenchSidebar::widthFor(available) - width) < 1e-9);
}

void TestWorkbench::titleBarLayout() {
    Frame f;
    AppIconButton *toggle = f.titleBar->sidebarToggle();
    AppIconButton *back = f.titleBar->backButton();
    AppIconButton *forward = f.titleBar->forwardButton();
    // Expanded: toggle at the sidebar's left, back and forward 8 in from its right edge.
    QVERIFY(toggle->isVisible());
    QCOMPARE(toggle->toolTip(), QStringLiteral("折叠侧栏"));
    QCOMPARE(toggle->accessibleName(), QStringLiteral("折叠侧栏"));
    QVERIFY(toggle->config().icon == icons::layoutSidebarLeftCollapse);
    // A 32-pixel button in a 40-pixel bar leaves 4 above and below, hence y = 4.
    QCOMPARE(toggle->geometry(), QRect(84, 4, 32, 32));
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge itself,
    // here 304.
    QCOMPARE(forward->geometry().right() + 1, 312 - 8);
    QCOMPARE(back->geometry().right() + 1, forward->geometry().left());
    QCOMPARE(back->toolTip(), QStringLiteral("后退"));
    QCOMPARE(forward->toolTip(), QStringLiteral("前进"));
    // No history: both disabled.
    QVERIFY(!back->isEnabled());
    QVERIFY(!forward->isEnabled());

    // The click only reports to the owner. Nothing collapses until the next `apply`.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(f.toggles, 1);

    // Collapsed: a 104-wide row from 84 with the three buttons side by side.
    f.apply(0, true, true);
    QCOMPARE(toggle->toolTip(), QStringLiteral("展开侧栏"));
    QVERIFY(toggle->config().icon == icons::layoutSidebarLeftExpand);
    QCOMPARE(toggle->geometry().left(), 84);
    QCOMPARE(forward->geometry().right() + 1, 84 + 104);
    // The last two buttons take 64 of the 104, so back starts at 124, 8 pixels after the toggle
    // ends at 116.
    QCOMPARE(back->geometry().left(), 84 + 104 - 64);
    QVERIFY(back->isEnabled());
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(f.backs, 1);

    // Half way: the trailing gap is 8 × progress.
    f.apply(0.5, false);
    QCOMPARE(forward->geometry().right() + 1, 250 - 4);
}

void TestWorkbench::titleBarWithoutSidebar() {
    Frame f;
    // A sidebar width of 0 stands for a tool that has none, so there is nothing to toggle and the
    // row shrinks to 2 × 32.
    f.apply(1, false, false, 0);
    QVERIFY(!f.titleBar->sidebarToggle()->isVisible());
    // Only back and forward, in a 64-wide row from x = 84, no trailing gap.
    QCOMPARE(f.titleBar->backButton()->geometry(), QRect(84, 4, 32, 32));
    QCOMPARE(f.titleBar->forwardButton()->geometry(), QRect(116, 4, 32, 32));
    QCOMPARE(f.titleBar->dragRegion()->width(), 148);
}

void TestWorkbench::titleBarTakesInputOnlyOverNavigation() {
    Frame f;
    f.apply(0, true);
    QCOMPARE(f.titleBar->dragRegion()->geometry(), QRect(0, 0, 188, 40));
    // The mask limits where the widget receives the mouse, although it spans the whole window
    // width. x = 100 lies within the 188-wide navigation, x = 400 does not.
    QVERIFY(f.titleBar->mask().contains(QPoint(100, 20)));
    QVERIFY(!f.titleBar->mask().contains(QPoint(400, 20)));
    // A point right of the navigation reaches the toolbar below.
    QCOMPARE(f.window.childAt(QPoint(400, 20)) == f.toolbar ||
                 f.toolbar->isAncestorOf(f.window.childAt(QPoint(400, 20))),
             true);
}

void TestWorkbench::dragRegions() {
    int drags = 0, zooms = 0;
    // Replaces the real window actions with counters. They are local, so `init()` has to restore
    // the defaults before the next test.
    WindowActions::install({[&drags](QWidget *) { ++drags; }, [&zooms](QWidget *) { ++zooms; }});
    Frame f;
    f.apply(1, false);
    WindowDragRegion *region = f.titleBar->dragRegion();
    // A double click on the title bar's empty area zooms; a drag moves.
    QTest::mouseDClick(region, Qt::LeftButton, {}, QPoint(40, 20));
    QCOMPARE(zooms, 1);
    // Press, a move of 30 pixels to the right and release make up one gesture, and it must start
    // exactly one window move.
    QTest::mousePress(region, Qt::LeftButton, {}, QPoint(40, 20));
    QTest::mouseMove(region, QPoint(70, 22));
    QTest::mouseRelease(region, Qt::LeftButton, {}, QPoint(70, 22));
    QCOMPARE(drags, 1);
    // A top toolbar strip is a drag region too; a bottom one is not.
    QTest::mouseDClick(f.toolbar, Qt::LeftButton, {}, QPoint(f.toolbar->width() - 20, 20));
    QCOMPARE(zooms, 2);
    // This bar belongs to no window or chrome and is sized by hand. The double click must leave
    // the zoom count at 2.
    WorkbenchBar bottom({nullptr, true, std::nullopt, std::nullopt});
    bottom.resize(300, 48);
    QTest::mouseDClick(&bottom, Qt::LeftButton, {}, QPoint(150, 20));
    QCOMPARE(zooms, 2);
    QVERIFY(!bottom.dragEnabled());
}

void TestWorkbench::sidebarCollapse() {
    Frame f;
    WorkbenchSidebar *s = f.sidebar;
    QCOMPARE(s->width(), 260);
    QCOMPARE(s->panel()->width(), 260);
    f.field->setText(QStringLiteral("保留的文字"));
    int clicks = 0;
    connect(f.button, &QPushButton::clicked, [&clicks] { ++clicks; });
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(clicks, 1);

    // The closing animation has begun: half wide, panel slid to the left,
    // and already inert.
    f.apply(0.5, true);
    // 260 × 0.5 = 130. The sidebar narrows with the progress, while being inert follows from
    // `collapsed` and applies from the first frame of closing.
    QCOMPARE(s->width(), 130);
    QVERIFY(s->isInert());
    QVERIFY(!f.button->isVisible());
    // The button is hidden by now, so the click goes to the sidebar itself, and the count must
    // stay at 1.
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(clicks, 1);
    // Tab never lands inside.
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    f.toolField->setFocus();
    // Twelve presses exceed the six fields and buttons of the frame, so the focus goes round the
    // chain and passes the sidebar's place in it. The target is read again each time, because
    // every Tab moves it.
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget());
        QVERIFY(!s->isAncestorOf(QApplication::focusWidget()));
    }

    // Fully collapsed: not shown, but alive.
    f.apply(0, true);
    QVERIFY(!s->isVisible());

    // Expanded again: same state, interactive.
    f.apply(0.3, false);
    // A progress of 0.3 is narrower than the inert state above, yet the sidebar accepts input
    // again, because it is now opening.
    QVERIFY(s->isVisible());
    QVERIFY(!s->isInert());
    f.apply(1, false);
    QCOMPARE(s->width(), 260);
    // The text survives because collapsing only hides the body and does not rebuild it.
    QCOMPARE(f.field->text(), QStringLiteral("保留的文字"));
    QTest::mouseClick(f.button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
}

void TestWorkbench::inspectorSidebar() {
    kittest::Window window({600, 400});
    auto *layout = new QHBoxLayout(&window);
    layout->addStretch(1);
    auto *inspector = new WorkbenchSidebar({QStringLiteral("属性"), 240, new QLabel("x"), true, true, QMargins()});
    layout->addWidget(inspector);
    // The chrome is fully collapsed, with progress 0, the state that would hide an ordinary
    // sidebar. It is declared after the window and so destroyed before it.
    WorkbenchChrome chrome(&window, {52, 260, 0, true, {}, {}, {}});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The chrome's collapse never touches an inspector.
    QCOMPARE(inspector->width(), 240);
    QVERIFY(!inspector->isInert());
    auto *bar = inspector->findChild<WorkbenchBar *>();
    QVERIFY(bar);
    QVERIFY(bar->config().toolbar == WorkbenchToolbar::Inspector);
    QCOMPARE(bar->contentLeft(), 16);
    auto *heading = bar->findChild<SectionHeading *>();
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("属性"));
}

void TestWorkbench::toolbarLeadingReserve() {
    Frame f;
    QLabel *label = qobject_cast<QLabel *>(f.toolbar->config().child);
    QCOMPARE(f.toolbar->contentLeft(), 16);
    f.apply(0, true);
    QCOMPARE(f.toolbar->contentLeft(), 16 + 132);
    // `contentLeft()` gives the new value at once, but the label moves only when the layout runs,
    // so this check waits for it.
    QTRY_COMPARE(label->geometry().left(), 148);
    f.apply(0.5, true);
    QCOMPARE(f.toolbar->contentLeft(), 16 + 64);
    // Inspector bars and bars outside the chrome never shift.
    WorkbenchBar outside({nullptr, false, std::nullopt, WorkbenchToolbar::Workspace});
    QCOMPARE(outside.contentLeft(), 16);
    // This bar does sit inside a chrome that is half collapsed, so its kind alone keeps it at 16.
    auto *inspectorBar = new WorkbenchBar({nullptr, false, std::nullopt, WorkbenchToolbar::Inspector}, &f.window);
    QCOMPARE(inspectorBar->contentLeft(), 16);
    f.apply(1, false, false, 0);  // tool without sidebar
    QCOMPARE(f.toolbar->contentLeft(), 16 + 92);
}

void TestWorkbench::iconButton() {
    kittest::Window window({200, 100});
    const Theme &theme = appLightTheme();
    int presses = 0;
    // An empty `selected` makes a plain push button. The second button passes false, which makes
    // it checkable but off.
    auto *plain = new AppIconButton({icons::x, QStringLiteral("关闭弹窗"), [&presses] { ++presses; }, std::nullopt,
                                     ButtonSize::Small, 16.0},
                                    &window);
    auto *toggle = new AppIconButton({icons::palette, QStringLiteral("外观"), [&presses] { ++presses; }, false,
                                      ButtonSize::Large, 24.0},
                                     &window);
    toggle->move(50, 0);
    window.show();
    QCOMPARE(plain->size(), QSize(32, 32));
    QCOMPARE(toggle->size(), QSize(40, 40));
    QCOMPARE(plain->accessibleName(), QStringLiteral("关闭弹窗"));
    QCOMPARE(plain->toolTip(), QStringLiteral("关闭弹窗"));
    QVERIFY(!plain->isCheckable());

    // Not selected with an action: muted; selected: primary.
    QCOMPARE(toggle->iconColor(), theme.colors.mutedForeground);
    QVERIFY(toggle->isCheckable());
    QVERIFY(!toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(presses, 1);
    QVERIFY(!toggle->isChecked());  // the owner decides
    // `config()` is changed in a local copy and takes effect only when the whole of it is applied
    // again.
    auto c = toggle->config();
    c.selected = true;
    toggle->applyConfig(c);
    QCOMPARE(toggle->iconColor(), theme.colors.primary);
    QVERIFY(toggle->isChecked());
    // Without an action the style's colour applies, whatever `selected` says.
    c.onPressed = nullptr;
    c.selected = false;
    toggle->applyConfig(c);
    QVERIFY(!toggle->isEnabled());
    QCOMPARE(toggle->iconColor(), theme.colors.foreground);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(presses, 1);
    // A tooltip that looks like markup is shown as written.
    c.tooltip = QStringLiteral("<b>粗体</b>");
    toggle->applyConfig(c);
    // Qt tooltips render text that looks like HTML, so the tooltip is escaped. The accessible name
    // is read as plain text and stays unescaped.
    QVERIFY(toggle->toolTip().contains(QStringLiteral("&lt;b&gt;")));
    QCOMPARE(toggle->accessibleName(), QStringLiteral("<b>粗体</b>"));
}

void TestWorkbench::iconButtonCrossFade() {
    AppIconButton button({icons::chevronLeft, QStringLiteral("后退"), [] {}, std::nullopt, ButtonSize::Small, {}});
    // A progress of 1 means no fade is running, which also holds for a new button with its first
    // icon.
    QCOMPARE(button.crossFadeProgress(), 1.0);
    auto c = button.config();
    c.icon = icons::chevronRight;
    button.applyConfig(c);
    QVERIFY(button.crossFadeProgress() < 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(button.crossFadeProgress(), 1.0, 2000);
    // With reduced motion the new icon is complete when `applyConfig` returns, without a turn of
    // the event loop. The setting is shared by the process and is switched off again at the end.
    MotionPolicy::setReducedMotionForTesting(true);
    c.icon = icons::x;
    button.applyConfig(c);
    QCOMPARE(button.crossFadeProgress(), 1.0);
    MotionPolicy::setReducedMotionForTesting(false);
}

void TestWorkbench::screenshots() {
    for (const Theme *theme : {&appLightTheme(), &appDarkTheme()}) {
        Frame f(withWorkbenchColors(*theme, theme->isDark() ? WorkbenchColors::dark() : WorkbenchColors::light()));
        f.apply(1, false, true);
        // The point checked below has x = 310, two pixels inside the sidebar's right edge at 52 +
        // 260 = 312, and a height clear of the title bar. It is read from the expanded picture,
        // before the sidebar collapses.
        const QImage expanded = kittest::shot(&f.window, theme->isDark() ? "frame-dark" : "frame-light");
        // The sidebar paints the workbench sidebar colour.
        QCOMPARE(kittest::pixel(expanded, QPoint(60 + 250, 300)), workbenchColorsOf(*theme).sidebar);
        f.apply(0, true, true);
        kittest::shot(&f.window, theme->isDark() ? "frame-dark-collapsed" : "frame-light-collapsed");
    }
}

REGISTER_TEST(TestWorkbench)

#include "test_workbench.moc"
