// Dialogs, toasts and popovers: overlays inside the window.
#include "kit_test_util.h"
#include "support/test_registry.h"
#include "support/async_test.h"

#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/app_toast.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Opens dialogs, toasts and popovers inside test windows and drives them with clicks, keys and
// resizes. For a dialog, showAppDialog calls a builder with the new route; the builder hands the
// route to the test and returns the content, while testing::start runs the task and records its
// end in `out`. A footer button pops the route with a value, and a dismissal pops it without one.
// Toasts are followed through the handles they return, and a popover only asks its owner to close.
// Builders write into locals of the slot, so those must outlive the call.
AppButton *footerButton(const QString &label, ButtonVariant variant, DialogRoute *route, QString value) {
    return new AppButton({.label = label, .variant = variant, .onPressed = [route, value] { route->popWith(value); }});
}

// Wrapping lets the text trade width for height, which the dialog's width limits depend on. Plain
// text keeps any markup in the string from being interpreted.
QLabel *bodyText(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A standard two-button dialog; the route is handed out for the test.
std::function<QWidget *(DialogRoute *)> twoButtons(DialogRoute **routeOut, bool closable = true, bool accent = false) {
    // The flags are captured by value but routeOut is a bare pointer, so the variable behind it
    // must still exist when the builder runs. Null is allowed for tests that need no route.
    return [routeOut, closable, accent](DialogRoute *route) -> QWidget * {
        if (routeOut) *routeOut = route;
        return new AppDialog({QStringLiteral("删除记录"),
                              bodyText(QStringLiteral("删除后无法恢复。确定要删除吗？")),
                              {footerButton(QStringLiteral("取消"), ButtonVariant::Outline, route, "cancel"),
                               footerButton(QStringLiteral("删除"), ButtonVariant::Primary, route, "delete")},
                              closable,
                              accent});
    };
}

// Gives null when the route's content is not an AppDialog. The route itself must not be null, as
// it is used unchecked.
AppDialog *dialogOf(DialogRoute *route) { return qobject_cast<AppDialog *>(route->content()); }

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void actionClosesWithValue();
    void dismissalsCloseWithoutValue_data();
    void dismissalsCloseWithoutValue();
    void notClosableNotDismissible();
    void routeMayRefuse();
    void footerFollowsWindowWidth_data();
    void footerFollowsWindowWidth();
    void footerColours();
    void noActionsNoFooter();
    void widthBoundsAndScrolling();
    void modalKeepsFocusInside();
    void windowGoneCompletesTask();
    void toastDuration();
    void toastStyles();
    void toastsLeaveTheirBarClear();
    void popoverIsControlled();
    void screenshots();
};

void TestDialogs::actionClosesWithValue() {
    kittest::Window window({800, 600});
    window.show();
    DialogRoute *route = nullptr;
    auto out = testing::start(showAppDialog<QString>(&window, twoButtons(&route)));
    // The builder has already run when start returns, so the route can be used at once, while the
    // task itself is still waiting for the dialog to close.
    QVERIFY(route);
    QVERIFY(!out->done);
    QVERIFY(AppOverlay::modalOpen(&window));
    AppDialog *dialog = dialogOf(route);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("删除记录"));
    QCOMPARE(dialog->titleLabel()->textFormat(), Qt::PlainText);
    auto *del = kittest::findByAccessibleName<AppButton>(dialog, QStringLiteral("删除"));
    QVERIFY(del);
    QTest::mouseClick(del, Qt::LeftButton);
    QTRY_VERIFY(out->done);
    QVERIFY(!out->error);
    // There are two layers of optional: the outer one says that the task returned, the inner one
    // whether a value was chosen. Here both are filled, the inner one with "delete".
    QCOMPARE(out->value.value(), std::optional<QString>(QStringLiteral("delete")));
    QTRY_VERIFY(!AppOverlay::modalOpen(&window));
}

void TestDialogs::dismissalsCloseWithoutValue_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("barrier") << "barrier";
    QTest::newRow("escape") << "escape";
}

void TestDialogs::dismissalsCloseWithoutValue() {
    QFETCH(QString, how);
    kittest::Window window({800, 600});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogRoute *route = nullptr;
    auto out = testing::start(showAppDialog<QString>(&window, twoButtons(&route)));
    AppDialog *dialog = dialogOf(route);
    QCOMPARE(dialog->closeButton()->toolTip(), QStringLiteral("关闭弹窗"));
    QCOMPARE(dialog->closeButton()->accessibleName(), QStringLiteral("关闭弹窗"));
    // At 800 wide, a centred dialog of at most 560 starts no further left than x = 120, so (10,
    // 10) is on the barrier. Escape goes to the route, not to a control inside the dialog.
    if (how == "close")
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    else if (how == "barrier")
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(10, 10));
    else
        QTest::keyClick(route, Qt::Key_Escape);
    QTRY_VERIFY(out->done);
    // The task did return, so the outer optional is filled, but no value was chosen and the inner
    // one is empty.
    QVERIFY(out->value.has_value());
    QVERIFY(!out->value->has_value());
}

void TestDialogs::notClosableNotDismissible() {
    kittest::Window window({800, 600});
    window.show();
    DialogRoute *route = nullptr;
    // Not closable: the close button is shown disabled, the barrier still closes.
    auto out = testing::start(showAppDialog<QString>(&window, twoButtons(&route, false)));
    AppDialog *dialog = dialogOf(route);
    QVERIFY(dialog->closeButton()->isVisible());
    QVERIFY(!dialog->closeButton()->isEnabled());
    // A disabled button ignores the press. The event loop gets a turn before the check, so that a
    // close queued by mistake would have time to show.
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(!out->done);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(out->done);

    // Not barrier-dismissible: the barrier takes the press and nothing happens.
    int pagePresses = 0;
    auto *page = new AppButton({.label = "page", .onPressed = [&pagePresses] { ++pagePresses; }}, &window);
    // The page button covers x 0 to 99 and y 0 to 35, so the barrier press at (20, 10) falls right
    // over it. The counter would show a press that got through.
    page->setGeometry(0, 0, 100, 36);
    page->show();
    // Cleared so that the presses below cannot use the route of the dialog that has just closed.
    route = nullptr;
    out = testing::start(showAppDialog<QString>(&window, twoButtons(&route), false));
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(20, 10));
    QCoreApplication::processEvents();
    QVERIFY(!out->done);
    QCOMPARE(pagePresses, 0);
    // Only the barrier was switched off; this dialog is closable, so its close button still ends
    // the task.
    QTest::mouseClick(dialogOf(route)->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(out->done);
}

void TestDialogs::routeMayRefuse() {
    kittest::Window window({800, 600});
    window.show();
    DialogRoute *route = nullptr;
    auto out = testing::start(showAppDialog<QString>(&window, twoButtons(&route)));
    bool busy = true;
    // The predicate is asked at each attempt and reads busy by reference, so changing the flag
    // later is enough to let the route go. A refused pop returns false, and Escape and the close
    // button meet the same refusal.
    route->setCanPop([&busy] { return !busy; });
    QVERIFY(!route->pop());
    QTest::keyClick(route, Qt::Key_Escape);
    QTest::mouseClick(dialogOf(route)->closeButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(!out->done);
    busy = false;
    QVERIFY(route->pop());
    QTRY_VERIFY(out->done);
}

void TestDialogs::footerFollowsWindowWidth_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<bool>("wide");
    // The mode travels as an int, so the enum need not be known to the meta-type system to serve
    // as a data column.
    QTest::addColumn<int>("mode");
    // The rows sit on both sides of the switch: 639 stacks the buttons, 640 allows a row. The
    // third row shows that labels too wide for a row are stacked even at 640.
    QTest::newRow("639: stacked, full width") << 639 << false << int(AppDialog::FooterMode::StackedFull);
    QTest::newRow("640: row on the right") << 640 << false << int(AppDialog::FooterMode::Row);
    QTest::newRow("640, too wide: stacked right") << 640 << true << int(AppDialog::FooterMode::StackedRight);
}

void TestDialogs::footerFollowsWindowWidth() {
    QFETCH(int, windowWidth);
    QFETCH(bool, wide);
    QFETCH(int, mode);
    kittest::Window window({windowWidth, 700});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<AppButton *> buttons;
    auto out = testing::start(showAppDialog<QString>(&window, [&](DialogRoute *route) -> QWidget * {
        const QStringList labels = wide ? QStringList{QStringLiteral("保存到本机并继续编辑当前项目的全部内容"),
                                                      QStringLiteral("放弃本次的全部修改"), QStringLiteral("确定")}
                                        : QStringList{QStringLiteral("取消"), QStringLiteral("确定")};
        QList<QWidget *> actions;
        for (const QString &l : labels) {
            // The label doubles as the value the button closes with, and the button is kept in two
            // lists: one for the dialog, one for the measurements below.
            auto *b = footerButton(l, ButtonVariant::Outline, route, l);
            buttons << b;
            actions << b;
        }
        return new AppDialog({QStringLiteral("标题"), bodyText(QStringLiteral("正文")), actions});
    }));
    // The route is found from a button inside it, so this builder does not have to hand it out.
    DialogRoute *route = DialogRoute::of(buttons.first());
    AppDialog *dialog = dialogOf(route);
    QCoreApplication::processEvents();
    QCOMPARE(int(dialog->footerMode()), mode);
    const QRect footer = dialog->footer()->rect();
    if (mode == int(AppDialog::FooterMode::StackedFull)) {
        // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row
        // below it and 8 more is the gap. A button from y 0 to 35 would put the next one at 44.
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->width(), footer.width());
            if (i > 0) QCOMPARE(buttons[i]->y(), buttons[i - 1]->geometry().bottom() + 1 + 8);
        }
    } else if (mode == int(AppDialog::FooterMode::Row)) {
        QCOMPARE(buttons.last()->geometry().right(), footer.right());
        // Counted the same way sideways: one past the left button's last column, plus a gap of 12.
        QCOMPARE(buttons[0]->geometry().right() + 1 + 12, buttons[1]->x());
        QCOMPARE(buttons[0]->y(), buttons[1]->y());
        for (AppButton *b : buttons)
            QVERIFY(b->width() >= 76);  // "取消" alone is narrower
    } else {
        for (int i = 0; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i]->geometry().right(), footer.right());                           // right-aligned
            if (i > 0) QCOMPARE(buttons[i]->y(), buttons[i - 1]->geometry().bottom() + 1 + 8);  // in the given order
        }
        // In this mode the buttons keep their own width; equal right edges alone would also hold
        // for buttons stretched over the whole footer.
        QVERIFY(buttons[2]->width() < footer.width());
    }
    // Resizing the window across 640 changes the layout.
    window.resize(windowWidth < 640 ? 900 : 600, 700);
    QCoreApplication::processEvents();
    QVERIFY(int(dialog->footerMode()) != mode);
    route->pop();
    QTRY_VERIFY(out->done);
}

void TestDialogs::footerColours() {
    for (bool accent : {false, true}) {
        kittest::Window window({800, 600});
        window.show();
        DialogRoute *route = nullptr;
        auto out = testing::start(showAppDialog<QString>(&window, twoButtons(&route, true, accent)));
        auto *del = kittest::findByAccessibleName<AppButton>(dialogOf(route), QStringLiteral("删除"));
        QCoreApplication::processEvents();
        // Taken at the button, so this is the theme in force inside the footer, which may differ
        // from the window's.
        const Theme &footerTheme = ThemeHost::themeOf(del);
        // Without accent the footer has its own dark primary; with accent it keeps the primary of
        // the app theme. The other two colours checked are the same in both rounds.
        QCOMPARE(footerTheme.colors.primary, accent ? appLightTheme().colors.primary : QColor(0x303544));
        QCOMPARE(footerTheme.colors.primaryForeground, QColor(Qt::white));
        QCOMPARE(footerTheme.colors.secondary, appLightTheme().colors.muted);
        // Painted: the middle of the button shows the fill.
        const QImage image = del->grab().toImage();
        // Four pixels in from the left edge at half height is clear of both the label and the
        // corners, so the fill alone is sampled.
        QCOMPARE(image.pixelColor(4, del->height() / 2), footerTheme.colors.primary);
        route->pop();
        QTRY_VERIFY(out->done);
    }
    // Dark theme: #414858.
    kittest::Window dark({800, 600}, appDarkTheme());
    dark.show();
    DialogRoute *route = nullptr;
    auto out = testing::start(showAppDialog<QString>(&dark, twoButtons(&route)));
    auto *del = kittest::findByAccessibleName<AppButton>(dialogOf(route), QStringLiteral("删除"));
    QCoreApplication::processEvents();
    QCOMPARE(ThemeHost::themeOf(del).colors.primary, QColor(0x414858));
    route->pop();
}

void TestDialogs::noActionsNoFooter() {
    kittest::Window window({800, 600});
    window.show();
    DialogRoute *route = nullptr;
    auto out = testing::start(showAppDialog<int>(&window, [&route](DialogRoute *r) -> QWidget * {
        route = r;
        auto *body = new QWidget;
        // A fixed body makes the dialog's size a plain sum that can be checked to the pixel.
        body->setFixedSize(300, 100);
        return new AppDialog({QStringLiteral("颜色"), body, {}});
    }));
    AppDialog *dialog = dialogOf(route);
    QVERIFY(!dialog->footer());
    QCOMPARE(dialog->footerMode(), AppDialog::FooterMode::None);
    // 20 + heading 32 + 20 + body 100 + 20, no gap for a footer.
    QCOMPARE(dialog->height(), 20 + 32 + 20 + 100 + 20);
    // The body's 300 plus 20 on each side, which lies between the narrowest and widest a dialog
    // may be.
    QCOMPARE(dialog->width(), 340);
    route->pop();
    QTRY_VERIFY(out->done);
}

void TestDialogs::widthBoundsAndScrolling() {
    kittest::Window window({900, 400});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogRoute *route = nullptr;
    QString longText;
    // Eighty sentences are far more than a window 400 high can show, so both the width and the
    // height run into their limits.
    for (int i = 0; i < 80; ++i)
        longText += QStringLiteral("这是一段很长的说明文字，用来检查对话框的正文能否滚动。");
    auto out = testing::start(showAppDialog<int>(&window, [&](DialogRoute *r) -> QWidget * {
        route = r;
        return new AppDialog({QStringLiteral("说明"),
                              bodyText(longText),
                              {footerButton(QStringLiteral("知道了"), ButtonVariant::Primary, r, "ok")}});
    }));
    AppDialog *dialog = dialogOf(route);
    QCoreApplication::processEvents();
    // Within 280 … 560 wide, within the 20-pixel vertical inset.
    QCOMPARE(dialog->width(), 560);
    // 400 less an inset of 20 above and below leaves 360, so a dialog at full height starts at y =
    // 20.
    QCOMPARE(dialog->height(), 400 - 2 * 20);
    QCOMPARE(dialog->y(), 20);
    // The body scrolls; heading and close button stay in view.
    QVERIFY(dialog->bodyArea()->verticalScrollBar()->maximum() > 0);
    // The corner is mapped into the dialog's coordinates, because geometry() would be relative to
    // whatever parent the button has.
    const QRect close = QRect(dialog->closeButton()->mapTo(dialog, QPoint()), dialog->closeButton()->size());
    QVERIFY(dialog->rect().contains(close));
    QVERIFY(dialog->footer()->geometry().bottom() < dialog->height());
    kittest::shot(&window, "dialog-scrolling");
    route->pop();
    QTRY_VERIFY(out->done);

    // A narrow window gives a narrower dialog, never wider than the insets allow.
    window.resize(300, 400);
    out = testing::start(showAppDialog<int>(&window, [&](DialogRoute *r) -> QWidget * {
        route = r;
        return new AppDialog({QStringLiteral("说明"), bodyText(QStringLiteral("短")), {}});
    }));
    // 300 less 24 on each side is 252, which is below the usual minimum of 280: in a narrow window
    // the insets win over the minimum width.
    QCOMPARE(dialogOf(route)->width(), 300 - 2 * 24);
    route->pop();
}

void TestDialogs::modalKeepsFocusInside() {
    kittest::Window window({800, 600});
    auto *layout = new QVBoxLayout(&window);
    auto *pageField = new QLineEdit;
    layout->addWidget(pageField);
    window.show();
    window.activateWindow();
    // Keyboard focus is only dependable in an active window, so nothing about focus is tried
    // before this.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Gives the page a focused field, so that there is something to return to when the dialog
    // closes.
    pageField->setFocus();
    DialogRoute *route = nullptr;
    QLineEdit *inside = nullptr;
    auto out = testing::start(showAppDialog<int>(&window, [&](DialogRoute *r) -> QWidget * {
        route = r;
        inside = new QLineEdit;
        return new AppDialog({QStringLiteral("输入"), inside, {footerButton("OK", ButtonVariant::Primary, r, "ok")}});
    }));
    // Eight presses are more than the controls in this dialog, so the focus has to wrap round.
    // Each Tab goes to whichever widget has the focus at that moment, and a single step onto the
    // page fails the test.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(route->isAncestorOf(QApplication::focusWidget()));
    }
    // Keys typed in the dialog never reach the page.
    inside->setFocus();
    QTest::keyClicks(inside, "abc");
    QCOMPARE(inside->text(), QStringLiteral("abc"));
    QCOMPARE(pageField->text(), QString());
    route->pop();
    QTRY_VERIFY(out->done);
    QTRY_COMPARE(QApplication::focusWidget(), pageField);  // focus returns
}

void TestDialogs::windowGoneCompletesTask() {
    // On the heap, so that the window can be destroyed while the task still waits for its dialog.
    auto *window = new kittest::Window({800, 600});
    window->show();
    auto out = testing::start(showAppDialog<QString>(window, twoButtons(nullptr)));
    QVERIFY(!out->done);
    // Takes the dialog down with it. The waiting task must still finish, as if dismissed, or its
    // caller would wait for ever.
    delete window;
    QTRY_VERIFY(out->done);
    QVERIFY(!out->value->has_value());
    // No context at all: done at once, without a value.
    auto none = testing::start(showAppDialog<QString>(nullptr, twoButtons(nullptr)));
    QTRY_VERIFY(none->done);
    QVERIFY(!none->value->has_value());
}

void TestDialogs::toastDuration() {
    kittest::Window window({800, 600});
    window.show();
    ToastHandle standard = showAppToast(&window, QStringLiteral("已保存"));
    QCOMPARE(standard.toast()->durationMs(), 5000);
    QVERIFY(!standard.toast()->isModal());
    ToastHandle quick = showAppToast(&window, QStringLiteral("很快消失"), 150ms);
    QVERIFY(quick.isShowing());
    // The limit of 2000 ms is generous for a toast of 150 ms but well short of the standard 5000
    // ms, so the first toast must still be showing afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(!quick.isShowing(), 2000);
    QVERIFY(standard.isShowing());
    QSignalSpy finished(standard.toast(), &AppOverlay::finished);
    standard.dismiss();
    // Read without waiting, so the signal has to be sent during dismiss itself.
    QCOMPARE(finished.count(), 1);
    QVERIFY(!standard.isShowing());
    standard.dismiss();  // harmless
    // The widgets may outlive the end of showing for a few turns of the event loop, so their
    // removal is polled.
    QTRY_VERIFY(window.findChildren<AppToast *>().isEmpty());
}

void TestDialogs::toastStyles() {
    kittest::Window window({800, 600});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The tags are there to prove that the text is shown as written. The last argument selects the
    // error style.
    ToastHandle error = showAppToast(&window, QStringLiteral("<b>保存失败</b>"), 5s, true);
    ToastHandle info = showAppToast(&window, QStringLiteral("外观设置未能保存"));
    AppToast *e = error.toast();
    AppToast *i = info.toast();
    // Plain text, bottom centre, newest lowest.
    QCOMPARE(e->label()->textFormat(), Qt::PlainText);
    QCOMPARE(e->label()->text(), QStringLiteral("<b>保存失败</b>"));
    // The last row plus 1 is the lower edge, at 600 − 24 = 576.
    QCOMPARE(i->geometry().bottom() + 1, 600 - 24);
    // Halving an odd width loses half a pixel, so the centre may be off by one.
    QVERIFY(qAbs(i->x() + i->width() / 2 - 400) <= 1);
    QVERIFY(e->geometry().bottom() < i->geometry().top());
    const QImage shotImage = kittest::shot(&window, "toasts");
    // Six pixels in from the left edge at half height lies on the fill, before the text begins.
    const QPoint errorInside = e->geometry().topLeft() + QPoint(6, e->height() / 2);
    QCOMPARE(kittest::pixel(shotImage, errorInside), appLightTheme().colors.destructive);
    const QPoint infoInside = i->geometry().topLeft() + QPoint(6, i->height() / 2);
    QCOMPARE(kittest::pixel(shotImage, infoInside), appLightTheme().colors.background);
    // Dark theme: its own destructive colour.
    window.host()->setTheme(appDarkTheme());
    QCoreApplication::processEvents();
    // Uses the points found before the switch, so a new theme must recolour the toasts without
    // moving them.
    QCOMPARE(kittest::pixel(window.grab().toImage(), errorInside), appDarkTheme().colors.destructive);
    error.dismiss();
    info.dismiss();
}

void TestDialogs::toastsLeaveTheirBarClear() {
    // A toolbar along the top that wraps onto two rows, and an export bar at
    // the bottom: the toasts given them keep off their actions.
    kittest::Window window({760, 520});
    auto *toolbar = new QWidget(&window);
    toolbar->setGeometry(0, 0, 760, 96);
    auto *exportBar = new QWidget(&window);
    exportBar->setGeometry(0, 520 - 48, 760, 48);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ToastHandle corner = showCornerToast(&window, QStringLiteral("报价已保存"), 5s, false, toolbar);
    ToastHandle bottom = showAppToast(&window, QStringLiteral("导出失败：磁盘已满"), 5s, true, exportBar);
    // The toolbar ends at 96 and the toast keeps 8 clear of it, so it starts at 104.
    QCOMPARE(corner.toast()->y(), 96 + 8);
    // The export bar starts at 520 − 48 = 472, and 8 clear of that puts the toast's lower edge at
    // 464.
    QCOMPARE(bottom.toast()->geometry().bottom() + 1, 520 - 48 - 8);
    // Without one they keep their plain places.
    ToastHandle plain = showCornerToast(&window, QStringLiteral("另一条"));
    QVERIFY(plain.toast()->y() >= 96 + 8);  // stacked with the first, below the toolbar
    toolbar->hide();
    exportBar->hide();
    // Asks for new places after the bars are hidden. Hidden bars no longer take up room, so the
    // toasts go back to the plain margin of 24.
    layoutToasts(&window);
    QCOMPARE(bottom.toast()->geometry().bottom() + 1, 520 - 24);
    // Which of the two corner toasts is on top is left open; only the higher one has to be at 24.
    QVERIFY(qMin(corner.toast()->y(), plain.toast()->y()) == 24);
    corner.dismiss();
    bottom.dismiss();
    plain.dismiss();
}

void TestDialogs::popoverIsControlled() {
    kittest::Window window({600, 400});
    auto *anchor = new AppButton({.label = QStringLiteral("设置菜单"), .onPressed = [] {}}, &window);
    anchor->setGeometry(10, 340, 120, 40);
    auto *other = new AppButton({.label = QStringLiteral("别处"), .onPressed = [] {}}, &window);
    other->setGeometry(400, 20, 100, 36);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QList<bool> requests;
    auto *content = new QLabel(QStringLiteral("菜单内容"));
    content->setFixedSize(200, 120);
    // Declared after the window, so it is destroyed before the anchor it points to when the slot
    // ends.
    AppPopover popover({.anchor = anchor,
                        .content = content,
                        .side = PopoverSide::Above,
                        .gap = 6,
                        .onOpenChangeRequested = [&requests](bool open) { requests << open; }});
    popover.setOpen(true);
    QVERIFY(popover.isVisible());
    // Bottom-start corner at the anchor's top-start corner, 6 apart.
    QCOMPARE(popover.geometry().bottom() + 1 + 6, anchor->y());
    QCOMPARE(popover.x(), anchor->x());
    QVERIFY(!popover.flipped());
    // Presses on the anchor or inside do not ask to close; outside does,
    // and the press still reaches what was pressed.
    QTest::mouseClick(content, Qt::LeftButton);
    QTest::mouseClick(anchor, Qt::LeftButton);
    QVERIFY(requests.isEmpty());
    int otherPresses = 0;
    // The counter is added to a copy of the button's config and applied while the popover is open,
    // so it counts only presses made from here on.
    auto cfg = other->config();
    cfg.onPressed = [&otherPresses] { ++otherPresses; };
    other->applyConfig(cfg);
    QTest::mouseClick(other, Qt::LeftButton);
    // The single false is a request to close. It changes nothing by itself, since this callback
    // only notes it.
    QCOMPARE(requests, QList<bool>{false});
    QCOMPARE(otherPresses, 1);
    QVERIFY(popover.isVisible());  // the owner decides
    // A real press reaches the window before the widget under it; that must
    // not hide it from the outside check.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, other->geometry().center());
    QCOMPARE(requests, (QList<bool>{false, false}));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, anchor->geometry().center());
    // The list has not grown: a press on the anchor is not an outside press by this path either.
    QCOMPARE(requests, (QList<bool>{false, false}));
    popover.setOpen(false);
    QVERIFY(!popover.isVisible());
    // Opening below an anchor at the top edge with no room flips it.
    AppPopover flip({.anchor = other, .content = new QLabel("x"), .side = PopoverSide::Above});
    flip.setOpen(true);
    QVERIFY(flip.flipped());
    QVERIFY(flip.y() > other->y());
}

void TestDialogs::screenshots() {
    // The two widths fall on either side of the footer's switch, so each theme is pictured with
    // stacked buttons and with a row.
    for (int width : {639, 640}) {
        for (const Theme *theme : {&appLightTheme(), &appDarkTheme()}) {
            kittest::Window window({width, 480}, *theme);
            auto *page = new QLabel(QStringLiteral("页面内容 page content"), &window);
            page->move(20, 20);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            DialogRoute *route = nullptr;
            auto out = testing::start(showAppDialog<QString>(&window, twoButtons(&route)));
            // Lets the opening finish, as the barrier must have its full shade before a pixel is
            // compared.
            QTest::qWait(300);
            // The names come out like dialog-639-dark. The pixel sampled next, (2, 470), is bare
            // page near the lower left corner, and 255 × 0.86 = 219.3 rounds to 219.
            const QImage image = kittest::shot(
                &window, QStringLiteral("dialog-%1-%2").arg(width).arg(theme->isDark() ? "dark" : "light"));
            // The barrier darkens the page: white becomes white × (1 − 0.14).
            if (!theme->isDark()) QCOMPARE(kittest::pixel(image, QPoint(2, 470)).red(), qRound(255 * (1 - 0.14)));
            route->pop();
        }
    }
}

REGISTER_TEST(TestDialogs)

#include "test_dialogs.moc"
