// Keyboard focus in the kit: the ring on every button style, where a dialog
// and a focus-taking popover put the focus, and where Tab goes from there.
#include "kit_test_util.h"
#include "support/async_test.h"
#include "support/test_registry.h"

#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/app_text_field.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The name a walk-through reports for the focus widget: its accessible name,
// or that of the nearest named ancestor (a field's editor reports its field).
QString focusName() {
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (!w->accessibleName().isEmpty()) return w->accessibleName();
    return QApplication::focusWidget() ? QStringLiteral("<unnamed>") : QStringLiteral("<none>");
}

QStringList walk(int tabs, bool backwards = false) {
    QStringList names;
    for (int i = 0; i < tabs; ++i) {
        QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        names << focusName();
    }
    return names;
}

// The columns of a walk-through table: how many Tab (or Backtab) presses,
// and the focus after each.
void walkColumns() {
    QTest::addColumn<int>("tabs");
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QStringList>("expected");
}

AppButton *namedButton(const QString &label, ButtonVariant variant = ButtonVariant::Ghost) {
    return new AppButton({.label = label, .variant = variant, .onPressed = [] {}});
}

QLineEdit *namedEdit(const QString &name) {
    auto *edit = new QLineEdit;
    edit->setAccessibleName(name);
    return edit;
}

// A page with a field and, at the rail's foot, the button a menu opens from.
struct MenuPage {
    kittest::Window window{QSize(600, 500)};
    QLineEdit *page = namedEdit(QStringLiteral("页面"));
    AppButton *anchor = namedButton(QStringLiteral("设置菜单"));

    bool shown() {
        page->setParent(&window);
        page->setGeometry(100, 20, 200, 30);
        anchor->setParent(&window);
        anchor->setGeometry(4, 440, 44, 44);
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

}  // namespace

class TestFocus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kittest::initKit(); }
    void ringShowsOnEveryVariant_data();
    void ringShowsOnEveryVariant();
    void dialogWalk_data();
    void dialogWalk();
    void dialogFocusesAFieldEnabledLater();
    void dialogWalksInScreenOrder_data();
    void dialogWalksInScreenOrder();
    void dialogGivesTheFocusBack_data();
    void dialogGivesTheFocusBack();
    void aDisabledButtonKeepsItsFocus();
    void menuPopoverWalk_data();
    void menuPopoverWalk();
    void escClosesMenuFromAnywhere();
    void popoverStartEdgeMeetsAnchor();
};

void TestFocus::ringShowsOnEveryVariant_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("dark");
    const std::pair<const char *, ButtonVariant> variants[] = {{"primary", ButtonVariant::Primary},
                                                               {"secondary", ButtonVariant::Secondary},
                                                               {"outline", ButtonVariant::Outline},
                                                               {"ghost", ButtonVariant::Ghost},
                                                               {"destructive", ButtonVariant::Destructive}};
    for (const auto &[name, variant] : variants) {
        QTest::newRow(qPrintable(QStringLiteral("%1, light").arg(QLatin1String(name)))) << int(variant) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, dark").arg(QLatin1String(name)))) << int(variant) << true;
    }
}

// The ring must differ from what the button looks like unfocused, on the
// ring's own band and on the band just inside it (where a primary fill hid
// the old ring of the same colour).
void TestFocus::ringShowsOnEveryVariant() {
    QFETCH(int, variant);
    QFETCH(bool, dark);
    kittest::Window window({300, 120}, dark ? appDarkTheme() : appLightTheme());
    auto *layout = new QVBoxLayout(&window);
    auto *before = namedButton(QStringLiteral("前"));
    auto *button = namedButton(QStringLiteral("登录"), ButtonVariant(variant));
    button->setFixedSize(120, 36);
    layout->addWidget(before);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);
    const QImage plain = button->grab().toImage();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);
    const QImage ringed = button->grab().toImage();
    kittest::shot(button, QStringLiteral("focus-ring-%1-%2").arg(variant).arg(dark ? "dark" : "light"));
    // At the ring's edge band or at the band inside it (a primary fill
    // matches the first, a ghost button's page the second), the focused
    // button differs clearly from the unfocused one.
    const int y = plain.height() / 2;
    const qreal dpr = plain.devicePixelRatio();
    auto distance = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
    };
    int strongest = 0;
    for (int x : {1, 3}) {
        const QPoint at(qRound(x * dpr), qRound(y * dpr));
        strongest = qMax(strongest, distance(plain.pixelColor(at), ringed.pixelColor(at)));
    }
    QVERIFY2(strongest > 90, qPrintable(QString::number(strongest)));
}

void TestFocus::dialogWalk_data() {
    walkColumns();
    QTest::newRow("forward round the dialog")
        << 5 << false << QStringList{"密码", "忘记密码", "登录", "关闭弹窗", "用户名"};
    QTest::newRow("backwards from the first field") << 2 << true << QStringList{"关闭弹窗", "登录"};
}

// A dialog opens with its first field focused; Tab visits only the dialog's
// controls, never the route itself or the body's scroll area.
void TestFocus::dialogWalk() {
    QFETCH(int, tabs);
    QFETCH(bool, backwards);
    QFETCH(QStringList, expected);
    kittest::Window window({800, 600});
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(namedEdit(QStringLiteral("页面")));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    DialogRoute *route = nullptr;
    auto out = testing::start(showAppDialog<int>(&window, [&](DialogRoute *r) -> QWidget * {
        route = r;
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->addWidget(namedEdit(QStringLiteral("用户名")));
        column->addWidget(namedEdit(QStringLiteral("密码")));
        column->addWidget(namedButton(QStringLiteral("忘记密码")));
        return new AppDialog(
            {QStringLiteral("登录"), body, {namedButton(QStringLiteral("登录"), ButtonVariant::Primary)}});
    }));
    QVERIFY(route);
    QVERIFY(!(route->focusPolicy() & Qt::TabFocus));
    QCOMPARE(focusName(), QStringLiteral("用户名"));
    QCOMPARE(walk(tabs, backwards), expected);
    route->pop();
    QTRY_VERIFY(out->done);
}

void TestFocus::dialogWalksInScreenOrder_data() {
    walkColumns();
    QTest::newRow("forward") << 6 << false << QStringList{"关闭弹窗", "上", "左", "右", "下", "关闭弹窗"};
    QTest::newRow("backwards") << 5 << true << QStringList{"下", "右", "左", "上", "关闭弹窗"};
}

// Widgets made in another order than they stand in: a row inserted above the
// others, a button inserted before its neighbour, a widget placed by hand.
// Tab follows the screen (the close button in the heading first), not the
// order they were made in.
void TestFocus::dialogWalksInScreenOrder() {
    QFETCH(int, tabs);
    QFETCH(bool, backwards);
    QFETCH(QStringList, expected);
    kittest::Window window({800, 600});
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    DialogRoute *route = nullptr;
    auto out = testing::start(showAppDialog<int>(&window, [&](DialogRoute *r) -> QWidget * {
        route = r;
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        auto *placed = new QWidget;  // lays its one child out by hand, below the row
        placed->setMinimumHeight(40);
        AppButton *below = namedButton(QStringLiteral("下"));
        below->setParent(placed);
        below->setGeometry(0, 5, 80, 30);
        column->addWidget(placed);
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->addWidget(namedButton(QStringLiteral("右")));
        line->insertWidget(0, namedButton(QStringLiteral("左")));
        column->insertWidget(0, row);
        column->insertWidget(0, namedButton(QStringLiteral("上")));
        return new AppDialog({QStringLiteral("次序"), body, {}});
    }));
    QVERIFY(route);
    QTest::qWait(20);
    QCOMPARE(focusName(), QStringLiteral("<unnamed>"));  // the route, until the first Tab
    QCOMPARE(walk(tabs, backwards), expected);
    route->pop();
    QTRY_VERIFY(out->done);
}

// A dialog whose fields are disabled while it reads something first: the
// first field takes the focus once it is enabled.
void TestFocus::dialogFocusesAFieldEnabledLater() {
    kittest::Window window({800, 600});
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    AppTextField *field = nullptr;
    DialogRoute *route = nullptr;
    auto out = testing::start(showAppDialog<int>(&window, [&](DialogRoute *r) -> QWidget * {
        route = r;
        field = new AppTextField({.label = QStringLiteral("用户名"), .enabled = false});
        return new AppDialog(
            {QStringLiteral("登录"), field, {namedButton(QStringLiteral("登录"), ButtonVariant::Primary)}});
    }));
    QCOMPARE(QApplication::focusWidget(), route);
    AppTextFieldConfig config = field->config();
    config.enabled = true;
    field->applyConfig(config);
    QCOMPARE(QApplication::focusWidget(), field->editor());
    // Disabled while it has the focus (a request runs), the field leaves it
    // with the dialog rather than with the next control, and gets it back.
    config.enabled = false;
    field->applyConfig(config);
    QCOMPARE(QApplication::focusWidget(), route);
    config.enabled = true;
    field->applyConfig(config);
    QCOMPARE(QApplication::focusWidget(), field->editor());
    route->pop();
    QTRY_VERIFY(out->done);
}

// Closing, a dialog gives the focus back to the control it was opened from;
// when a rebuild replaced that control meanwhile, to the one in its place;
// when nothing took its place, to the panel that held it.
void TestFocus::dialogGivesTheFocusBack_data() {
    QTest::addColumn<QString>("rebuild");
    QTest::addColumn<QString>("expected");
    QTest::newRow("kept") << QString() << QStringLiteral("打开");
    QTest::newRow("replaced") << QStringLiteral("replace") << QStringLiteral("打开");
    QTest::newRow("hidden, a twin shown") << QStringLiteral("hide") << QStringLiteral("打开");
    QTest::newRow("removed") << QStringLiteral("remove") << QStringLiteral("面板");
}

void TestFocus::dialogGivesTheFocusBack() {
    QFETCH(QString, rebuild);
    QFETCH(QString, expected);
    kittest::Window window({800, 600});
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(namedEdit(QStringLiteral("页面")));
    auto *panel = new QWidget;
    panel->setAccessibleName(QStringLiteral("面板"));
    auto *column = new QVBoxLayout(panel);
    column->addWidget(namedEdit(QStringLiteral("名称")));
    QPointer<AppButton> opener = namedButton(QStringLiteral("打开"));
    column->addWidget(opener);
    layout->addWidget(panel);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    opener->setFocus(Qt::TabFocusReason);
    auto out = testing::start(showAppDialog<int>(&window, [](DialogRoute *) -> QWidget * {
        return new AppDialog({QStringLiteral("对话框"), namedEdit(QStringLiteral("内容")), {}});
    }));
    QCOMPARE(focusName(), QStringLiteral("内容"));
    AppButton *twin = nullptr;
    if (rebuild == QStringLiteral("replace")) {
        delete opener;
        column->addWidget(twin = namedButton(QStringLiteral("打开")));
    } else if (rebuild == QStringLiteral("hide")) {
        opener->hide();
        column->addWidget(twin = namedButton(QStringLiteral("打开")));
    } else if (rebuild == QStringLiteral("remove")) {
        delete opener;
    }
    if (twin) twin->show();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(out->done);
    QCOMPARE(focusName(), expected);
    if (twin) QCOMPARE(QApplication::focusWidget(), twin);
}

// A button disabled while it has the focus (its action runs) gets it back
// when it is enabled again, and the focus meanwhile went nowhere else.
void TestFocus::aDisabledButtonKeepsItsFocus() {
    kittest::Window window({400, 300});
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new QWidget;
    bar->setAccessibleName(QStringLiteral("工具栏"));
    auto *row = new QHBoxLayout(bar);
    AppButton *refresh = namedButton(QStringLiteral("刷新"));
    row->addWidget(refresh);
    row->addWidget(namedButton(QStringLiteral("下一个")));
    layout->addWidget(bar);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    refresh->setFocus(Qt::TabFocusReason);
    AppButtonConfig config = refresh->config();
    const auto action = config.onPressed;
    config.onPressed = nullptr;
    refresh->applyConfig(config);
    QCOMPARE(focusName(), QStringLiteral("工具栏"));
    config.onPressed = action;
    refresh->applyConfig(config);
    QCOMPARE(QApplication::focusWidget(), refresh);
}

void TestFocus::menuPopoverWalk_data() {
    walkColumns();
    QTest::newRow("Tab cycles inside") << 4 << false << QStringList{"外观", "关于", "个人中心", "外观"};
    QTest::newRow("Backtab cycles inside") << 2 << true << QStringList{"关于", "外观"};
}

// Opening a menu popover puts focus on its first entry, and Tab never
// reaches the page behind while it is open.
void TestFocus::menuPopoverWalk() {
    QFETCH(int, tabs);
    QFETCH(bool, backwards);
    QFETCH(QStringList, expected);
    MenuPage f;
    QVERIFY(f.shown());
    QWidget *page = f.page;
    QWidget *anchor = f.anchor;
    page->setFocus();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    for (const char *label : {"个人中心", "外观", "关于"})
        column->addWidget(namedButton(QString::fromUtf8(label)));
    bool open = true;
    AppPopover popover({.anchor = anchor,
                        .content = content,
                        .side = PopoverSide::Above,
                        .takesFocus = true,
                        .onOpenChangeRequested = [&open](bool o) { open = o; }});
    popover.setOpen(true);
    QCOMPARE(focusName(), QStringLiteral("个人中心"));
    QCOMPARE(walk(tabs, backwards), expected);
}

void TestFocus::escClosesMenuFromAnywhere() {
    MenuPage f;
    QVERIFY(f.shown());
    QWidget *page = f.page;
    QWidget *anchor = f.anchor;
    auto *content = namedButton(QStringLiteral("外观"));
    AppPopover *popover = nullptr;
    popover = new AppPopover({.anchor = anchor,
                              .content = content,
                              .side = PopoverSide::Above,
                              .takesFocus = true,
                              .onOpenChangeRequested = [&popover](bool o) { popover->setOpen(o); }});
    popover->setOpen(true);
    QCOMPARE(focusName(), QStringLiteral("外观"));
    // Focus moved back to the page (a click there): Esc still closes.
    page->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(page, Qt::Key_Escape);
    QVERIFY(!popover->isOpen());
    QCOMPARE(focusName(), QStringLiteral("设置菜单"));
    // And from inside it, once more.
    popover->setOpen(true);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!popover->isOpen());
    QCOMPARE(focusName(), QStringLiteral("设置菜单"));
    delete popover;
}

// An anchor nearer the window's edge than the popover's window margin still
// lines up with the popover's start edge (the rail's settings button at 4).
void TestFocus::popoverStartEdgeMeetsAnchor() {
    kittest::Window window({600, 500});
    auto *anchor = namedButton(QStringLiteral("设置菜单"));
    anchor->setParent(&window);
    anchor->setGeometry(4, 440, 44, 44);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *content = new QWidget;
    content->setFixedSize(316, 200);
    AppPopover popover({.anchor = anchor, .content = content, .side = PopoverSide::Above, .gap = 6});
    popover.setOpen(true);
    QCOMPARE(popover.x(), anchor->x());
    // Pushed in from the right edge, it keeps the window margin there.
    anchor->move(560, 440);
    popover.reposition();
    QCOMPARE(popover.geometry().right() + 1, window.width() - 8);
}

REGISTER_TEST(TestFocus)
#include "test_focus.moc"
