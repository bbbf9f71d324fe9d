/*
 * Shows short messages over a window and stacks them so that they don't overlap. Both show
 * functions go through one helper, which builds the toast, has the window's whole stack laid out,
 * then shows and announces it. A toast ends through its timer, its close button or a handle, all
 * by way of finish(), and the layout then runs again to close the gap. No list of toasts is kept:
 * each layout finds them among the window's direct children.
 */
#include "app/widgets/app_toast.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/kit_style.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace {

// Also the distance of corner toasts from the window's top and right edges.
constexpr int kBottom = 24;
constexpr int kSpacing = 8;
constexpr int kMaxWidth = 420;
constexpr qreal kRadius = 10;

}  // namespace

// The time on screen counts from construction, since the timer starts here and not when the toast
// is shown.
AppToast::AppToast(QWidget *context, const QString &message, bool error, std::chrono::milliseconds duration,
                   ToastOptions options)
    : AppOverlay(context, false, false), m_message(message), m_error(error), m_options(options),
      m_label(new QLabel(this)), m_timer(new QTimer(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    // Plain text keeps markup in a message from being interpreted: "<b>" appears as typed.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setFont(uiFont(14, QFont::Medium));
    m_label->setText(message);
    layout->addWidget(m_label);
    if (m_options.closable) {
        layout->setContentsMargins(16, 8, 8, 8);
        layout->setSpacing(8);
        AppIconButton::Config close;
        close.icon = icons::x;
        close.tooltip = QStringLiteral("关闭提示");
        close.onPressed = [this] { finish(); };
        close.iconSize = 16;
        m_close = new AppIconButton(close, this);
        layout->addWidget(m_close, 0, Qt::AlignTop);
    }
    setAccessibleName(message);
    setAttribute(Qt::WA_NoSystemBackground);

    m_timer->setSingleShot(true);
    m_timer->setInterval(int(duration.count()));
    connect(m_timer, &QTimer::timeout, this, &AppOverlay::finish);
    // The layout is deferred to the event loop because finished can be emitted from the toast's
    // destructor, when the toast is still in the window's child list. The timer's context is the
    // window and the lambda doesn't capture the toast, so it may run after the toast is gone and
    // is dropped if the window goes first.
    connect(this, &AppOverlay::finished, this, [this] {
        if (QWidget *w = hostWindow()) QTimer::singleShot(0, w, [w] { layoutToasts(w); });
    });
    m_timer->start();

    const Theme &theme = themeFor(this);
    new DropShadow(this, {kRadius, false, QColor(0, 0, 0, theme.isDark() ? 70 : 30), QPointF(0, 6), 18});
}

int AppToast::durationMs() const { return m_timer->interval(); }

// Sizes the toast to its text on one line if that fits, else to the wrapped height at the greatest
// text width. In a window 400 wide, maxW is 352; without a close button the margins take 32, which
// leaves 320 for the text. In one 800 wide, kMaxWidth wins and leaves 388.
QSize AppToast::sizeHint() const {
    const QWidget *w = hostWindow();
    const int maxW = qMin(kMaxWidth, (w ? w->width() : 800) - 48);
    const QMargins m = layout()->contentsMargins();
    const int textW = qMin(QFontMetrics(m_label->font()).horizontalAdvance(m_message) + 2,
                           qMax(40, maxW - m.left() - m.right()));
    const int textH = m_label->heightForWidth(textW);
    const int closeW = m_close ? m_close->sizeHint().width() + layout()->spacing() : 0;
    const int closeH = m_close ? m_close->sizeHint().height() : 0;
    return {textW + closeW + m.left() + m.right(), qMax(qMax(20, textH), closeH) + m.top() + m.bottom()};
}

void AppToast::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedPath(r, kRadius);
    p.fillPath(shape, m_error ? theme.colors.destructive : theme.colors.background);
    p.setPen(QPen(m_error ? theme.colors.destructive : theme.colors.border, 1));
    p.drawPath(shape);
    // The error style carries its own text colour, whatever the page's.
    const QColor text = m_error ? theme.colors.destructiveForeground : theme.colors.foreground;
    // Setting a palette asks for a repaint, so it is done only when the colour differs; otherwise
    // each paint would cause the next.
    if (m_label->palette().color(QPalette::WindowText) != text) {
        QPalette pal = m_label->palette();
        pal.setColor(QPalette::WindowText, text);
        m_label->setPalette(pal);
    }
}

// The whole stack is laid out, as one toast's position depends on the heights of the others.
void AppToast::windowResized() { layoutToasts(hostWindow()); }

// Accepted so that a click on the toast doesn't pass to the window behind it.
void AppToast::mousePressEvent(QMouseEvent *event) { event->accept(); }

void ToastHandle::dismiss() {
    if (m_toast) m_toast->finish();
}

namespace {

ToastHandle presentToast(QWidget *context, const QString &message, std::chrono::milliseconds duration, bool error,
                         ToastOptions options) {
    if (!context || !context->window()) return ToastHandle();
    auto *toast = new AppToast(context, message, error, duration, options);
    // Placed before it is shown, so it doesn't appear at a default position first. The layout
    // includes toasts that are not visible yet.
    layoutToasts(toast->hostWindow());
    toast->show();
    toast->raise();
    QAccessibleEvent event(toast, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    return ToastHandle(toast);
}

}  // namespace

ToastHandle showAppToast(QWidget *context, const QString &message, std::chrono::milliseconds duration, bool error,
                         QWidget *clearOf) {
    return presentToast(context, message, duration, error, {ToastPlacement::BottomCentre, false, clearOf});
}

ToastHandle showCornerToast(QWidget *context, const QString &message, std::chrono::milliseconds duration, bool error,
                            QWidget *clearOf) {
    return presentToast(context, message, duration, error, {ToastPlacement::TopRight, true, clearOf});
}

void layoutToasts(QWidget *window) {
    if (!window) return;
    QList<AppToast *> toasts;
    QList<AppToast *> corner;
    for (AppToast *t : window->findChildren<AppToast *>(QString(), Qt::FindDirectChildrenOnly))
        if (!t->isFinished()) (t->placement() == ToastPlacement::TopRight ? corner : toasts) << t;
    // Above the widget the toasts must leave clear (a bottom bar whose
    // actions they would cover).
    int bottom = window->height() - kBottom;
    // One widget to keep clear of moves the whole bottom stack. With a window 800 high the stack
    // ends at 776; a bar whose top is at 740 lifts that to 732. A hidden widget, or one in another
    // window, has no effect.
    for (AppToast *t : toasts)
        if (QWidget *clear = t->clearOf(); clear && clear->isVisible() && clear->window() == window)
            bottom = qMin(bottom, clear->mapTo(window, QPoint(0, 0)).y() - kSpacing);
    // Here bottom is the lower edge of the next toast. From 776, a toast 44 high sits at y 732 and
    // the next one ends at 724.
    for (auto it = toasts.crbegin(); it != toasts.crend(); ++it) {
        AppToast *t = *it;
        const QSize s = t->sizeHint();
        t->setGeometry((window->width() - s.width()) / 2, bottom - s.height(), s.width(), s.height());
        t->raise();
        bottom -= s.height() + kSpacing;
    }
    // Below the widget the toasts must leave clear (a toolbar whose actions
    // they would cover), wherever it ends now: a narrow window wraps it.
    int top = kBottom;
    // The lowest of these widgets decides: a toolbar that ends at 60 moves the start from 24 to
    // 68, while one that ends at 10 leaves it at 24.
    for (AppToast *t : corner)
        if (QWidget *clear = t->clearOf(); clear && clear->isVisible() && clear->window() == window)
            top = qMax(top, clear->mapTo(window, QPoint(0, clear->height())).y() + kSpacing);
    for (auto it = corner.crbegin(); it != corner.crend(); ++it) {
        AppToast *t = *it;
        const QSize s = t->sizeHint();
        t->setGeometry(window->width() - kBottom - s.width(), top, s.width(), s.height());
        t->raise();
        top += s.height() + kSpacing;
    }
}
