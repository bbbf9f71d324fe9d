// Dialogs and popovers follow their content: they re-fit when lines inside
// show or hide, and their scroll bar is on only while the content is taller
// than the room there is.
#include "kit_test_util.h"
#include "support/test_registry.h"
#include "support/async_test.h"

#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_popover.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

QString repeated(const QString &piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// About five lines at 360 wide, one short line at 1000.
const QString kLongText = repeated(QStringLiteral("这份本地记录将被删除，打开的编辑内容仍可另存。"), 4);

QLabel *wrapped(const QString &text, bool appLabel = false) {
    QLabel *label = appLabel ? new AppLabel(text, AppLabel::Tone::Foreground, 14) : new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A column of lines, as the account dialogs build their bodies: a field-like
// block, then an error line and a busy bar that start hidden. With `nested`
// the hidden ones sit inside a sub-panel of the body.
struct Column {
    QWidget *body = nullptr;
    QWidget *error = nullptr;
    QWidget *bar = nullptr;
};

Column makeColumn(bool nested) {
    Column c;
    c.body = new QWidget;
    auto *layout = new QVBoxLayout(c.body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *field = new QWidget;
    field->setFixedHeight(40);
    layout->addWidget(field);
    QVBoxLayout *target = layout;
    if (nested) {
        auto *panel = new QWidget;
        target = new QVBoxLayout(panel);
        target->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel);
    }
    c.error = wrapped(repeated(QStringLiteral("验证码错误或已过期，请重新获取。"), 3));
    c.error->hide();
    target->addWidget(c.error);
    auto *bar = new QProgressBar;
    bar->setRange(0, 0);
    bar->setFixedHeight(4);
    bar->hide();
    c.bar = bar;
    target->addWidget(c.bar);
    return c;
}

AppDialog *dialogOf(DialogRoute *route) { return qobject_cast<AppDialog *>(route->content()); }

QScrollBar *vbar(const QScrollArea *area) { return area->verticalScrollBar(); }

// The dialog is exactly as tall as its content at its width, and its body
// neither scrolls nor shows a bar.
bool fitsWithoutScrolling(AppDialog *dialog) {
    QScrollArea *area = dialog->bodyArea();
    return dialog->height() == dialog->heightForWidth(dialog->width()) && !vbar(area)->isVisible() &&
           vbar(area)->maximum() == 0 && area->widget()->height() <= area->viewport()->height();
}

struct Spy : QObject {
    QString n;
    Spy(QString n) : n(n) {}
    bool eventFilter(QObject *o, QEvent *e) override {
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize)
            qDebug() << e->type() << n << static_cast<QWidget *>(o)->size();
        return false;
    }
};
}  // namespace

class TestDialogFit : public QObject {
    Q_OBJECT
private slots:
    void bodyLinesShowAndHide_data();
    void bodyLinesShowAndHide();
    void wrappedLabelGetsItsHeight_data();
    void wrappedLabelGetsItsHeight();
    void tooTallBodyScrolls();
    void openDialogIsStill();
    void popoverFollowsContent();
};

void TestDialogFit::bodyLinesShowAndHide_data() {
    QTest::addColumn<bool>("nested");
    QTest::addColumn<bool>("showAtOnce");
    QTest::newRow("lines in the body") << false << false;
    QTest::newRow("lines in a sub-panel") << true << false;
    QTest::newRow("shown in the opening turn") << false << true;
}

void TestDialogFit::bodyLinesShowAndHide() {
    QFETCH(bool, nested);
    QFETCH(bool, showAtOnce);
    kittest::Window window({900, 700});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogRoute *route = nullptr;
    Column column;
    auto out = testing::start(showAppDialog<int>(&window, [&](DialogRoute *r) -> QWidget * {
        route = r;
        column = makeColumn(nested);
        AppDialogConfig config{QStringLiteral("验证手机号"),
                               column.body,
                               {new AppButton({.label = QStringLiteral("提交"), .onPressed = [] {}})}};
        config.maxWidth = 392;
        return new AppDialog(config);
    }));
    AppDialog *dialog = dialogOf(route);
    if (showAtOnce) {
        // A refresh right after building, before anything was laid out.
        column.error->show();
        column.bar->show();
        QTRY_VERIFY(fitsWithoutScrolling(dialog));
        QTRY_COMPARE(column.error->height(), column.error->heightForWidth(column.error->width()));
    } else {
        QTRY_VERIFY(fitsWithoutScrolling(dialog));
        // Past the opening, whose own relayouts must not be what re-fits it.
        QTest::qWait(300);
        const int closed = dialog->height();
        const int top = dialog->y();
        static Spy sd("dialog"), sa("area"), sv("viewport"), sb("body");
        dialog->installEventFilter(&sd);
        dialog->bodyArea()->installEventFilter(&sa);
        dialog->bodyArea()->viewport()->installEventFilter(&sv);
        column.body->installEventFilter(&sb);
        qDebug() << "---- show";

        column.error->show();
        column.bar->show();
        QTRY_VERIFY(dialog->height() > closed + column.error->heightForWidth(column.error->width()));
        QTRY_VERIFY(fitsWithoutScrolling(dialog));
        QVERIFY(dialog->y() < top);  // stays centred
        QCOMPARE(column.error->height(), column.error->heightForWidth(column.error->width()));
        QVERIFY(column.bar->geometry().bottom() < dialog->bodyArea()->viewport()->height());

        column.error->hide();
        column.bar->hide();
        QTRY_COMPARE(dialog->height(), closed);
        QTRY_VERIFY(fitsWithoutScrolling(dialog));
    }
    route->pop();
    QTRY_VERIFY(out->done);
}

void TestDialogFit::wrappedLabelGetsItsHeight_data() {
    QTest::addColumn<bool>("appLabel");
    QTest::addColumn<bool>("inColumn");
    QTest::addColumn<bool>("textLater");
    QTest::newRow("label as the body") << false << false << false;
    QTest::newRow("kit label as the body") << true << false << false;
    QTest::newRow("label in a column") << false << true << false;
    QTest::newRow("text set once open") << true << false << true;
}

void TestDialogFit::wrappedLabelGetsItsHeight() {
    QFETCH(bool, appLabel);
    QFETCH(bool, inColumn);
    QFETCH(bool, textLater);
    kittest::Window window({900, 700});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogRoute *route = nullptr;
    QLabel *label = nullptr;
    auto out = testing::start(showAppDialog<int>(&window, [&](DialogRoute *r) -> QWidget * {
        route = r;
        label = wrapped(textLater ? QStringLiteral("正在读取…") : kLongText, appLabel);
        QWidget *body = label;
        if (inColumn) {
            body = new QWidget;
            auto *layout = new QVBoxLayout(body);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(label);
        }
        AppDialogConfig config{QStringLiteral("取消待同步记录？"),
                               body,
                               {new AppButton({.label = QStringLiteral("保留"), .onPressed = [] {}}),
                                new AppButton({.label = QStringLiteral("删除"), .onPressed = [] {}})}};
        config.maxWidth = 400;
        return new AppDialog(config);
    }));
    AppDialog *dialog = dialogOf(route);
    if (textLater) {
        QTRY_VERIFY(fitsWithoutScrolling(dialog));
        QTest::qWait(300);
        label->setText(kLongText);
    }
    // The text is wider than one line at 400: the dialog takes its maximum
    // and the label wraps to its full height there, without a scroll bar.
    QTRY_COMPARE(dialog->width(), 400);
    QTRY_VERIFY(fitsWithoutScrolling(dialog));
    QCOMPARE(label->width(), 400 - 2 * 20);
    QVERIFY(label->height() >= label->heightForWidth(label->width()));
    QVERIFY(label->heightForWidth(label->width()) > 3 * label->fontMetrics().height());
    // Still none a few turns later (the scroll bar used to come on late).
    QTest::qWait(50);
    QVERIFY(fitsWithoutScrolling(dialog));
    route->pop();
    QTRY_VERIFY(out->done);
}

void TestDialogFit::tooTallBodyScrolls() {
    kittest::Window window({900, 360});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogRoute *route = nullptr;
    Column column;
    QLabel *text = nullptr;
    auto out = testing::start(showAppDialog<int>(&window, [&](DialogRoute *r) -> QWidget * {
        route = r;
        column = makeColumn(false);
        text = wrapped(repeated(kLongText, 10));
        static_cast<QVBoxLayout *>(column.body->layout())->insertWidget(0, text);
        return new AppDialog({QStringLiteral("说明"), column.body, {}});
    }));
    AppDialog *dialog = dialogOf(route);
    QScrollArea *area = dialog->bodyArea();
    // Taller than the window: the dialog stops at the inset and the body scrolls
    // over the whole content.
    QTRY_COMPARE(dialog->height(), 360 - 2 * 20);
    QTRY_VERIFY(vbar(area)->isVisible());
    QVERIFY(vbar(area)->maximum() > 0);
    QCOMPARE(area->widget()->height(), area->widget()->heightForWidth(area->viewport()->width()));
    QVERIFY(dialog->closeButton()->isVisible());

    // A line shown in a body that already scrolls lengthens the scrolling.
    const int range = vbar(area)->maximum();
    column.error->show();
    QTRY_VERIFY(vbar(area)->maximum() > range);
    QCOMPARE(dialog->height(), 360 - 2 * 20);

    // Room enough again: the bar goes away and the dialog fits its content.
    window.resize(900, 1400);
    QTRY_VERIFY(fitsWithoutScrolling(dialog));
    QVERIFY(dialog->height() < 1400 - 2 * 20);
    // ...and comes back when the room shrinks.
    window.resize(900, 360);
    QTRY_VERIFY(vbar(area)->isVisible());
    QCOMPARE(dialog->height(), 360 - 2 * 20);
    // Less content: it fits in the short window again, and the bar goes.
    text->hide();
    QTRY_VERIFY(fitsWithoutScrolling(dialog));
    route->pop();
    QTRY_VERIFY(out->done);
}

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
public:
    EventCounter(QWidget *target, QEvent::Type type) : m_type(type) { target->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == m_type) ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

void TestDialogFit::openDialogIsStill() {
    // Once open and settled, a dialog with a footer does no work while
    // nothing changes: no layout passes, no repaints of the barrier.
    kittest::Window window({900, 600});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogRoute *route = nullptr;
    auto out = testing::start(showAppDialog<int>(&window, [&](DialogRoute *r) -> QWidget * {
        route = r;
        return new AppDialog({QStringLiteral("删除记录"),
                              wrapped(kLongText),
                              {new AppButton({.label = QStringLiteral("取消"), .onPressed = [] {}}),
                               new AppButton({.label = QStringLiteral("删除"), .onPressed = [] {}})}});
    }));
    AppDialog *dialog = dialogOf(route);
    QTest::qWait(400);  // past the entry and footer animations
    EventCounter layouts(dialog, QEvent::LayoutRequest);
    EventCounter paints(route, QEvent::Paint);
    QTest::qWait(200);
    QCOMPARE(layouts.count, 0);
    QCOMPARE(paints.count, 0);
    QVERIFY(fitsWithoutScrolling(dialog));
    route->pop();
    QTRY_VERIFY(out->done);
}

void TestDialogFit::popoverFollowsContent() {
    kittest::Window window({600, 500});
    auto *anchor = new AppButton({.label = QStringLiteral("设置菜单"), .onPressed = [] {}}, &window);
    anchor->setGeometry(10, 10, 120, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Column column = makeColumn(true);
    column.body->setFixedWidth(260);
    AppPopover popover({.anchor = anchor, .content = column.body});
    popover.setOpen(true);
    QScrollArea *area = popover.scrollArea();
    auto fits = [&] {
        QWidget *body = column.body;
        const int natural = body->hasHeightForWidth() ? body->heightForWidth(body->width()) : body->sizeHint().height();
        return popover.height() == natural + 2 && !vbar(area)->isVisible() && vbar(area)->maximum() == 0;
    };
    QTRY_VERIFY(fits());
    QTest::qWait(300);
    const int closed = popover.height();

    // Lines shown inside the open popover make it taller.
    column.error->show();
    column.bar->show();
    QTRY_VERIFY(popover.height() > closed);
    QTRY_VERIFY(fits());

    // Limited height: it scrolls, and stops scrolling once the lines go.
    AppPopoverConfig config = popover.config();
    config.maxHeight = closed + 10;
    popover.applyConfig(config);
    QTRY_COMPARE(popover.height(), closed + 10);
    QTRY_VERIFY(vbar(area)->isVisible());
    column.error->hide();
    column.bar->hide();
    QTRY_COMPARE(popover.height(), closed);
    QTRY_VERIFY(fits());
    popover.setOpen(false);
}

REGISTER_TEST(TestDialogFit)

#include "test_dialog_fit.moc"
