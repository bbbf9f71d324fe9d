/*
 * Shows modal dialogs over a window and delivers their answer through a shared outcome.
 * openAppDialog creates the route, has the builder make the content and centres it. Closing stores
 * a value and finishes the overlay, and the finished handler then completes the outcome and
 * returns the focus. Sizing runs both ways: the content's layout requests make the route place it
 * again, and the route first has the footer choose between a row and a stack. AppDialog is only
 * the card and finds its route through its parents.
 */
#include "app/widgets/app_dialog.h"

#include "app/theme/app_fonts.h"
#include "app/theme/motion_policy.h"
#include "app/theme/theme_host.h"
#include "app/widgets/accessibility.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/fit_scroll_area.h"
#include "app/widgets/kit_style.h"

#include <QApplication>
#include <QPointer>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

// What a layout would give a widget: its hint within its own bounds.
QSize effectiveHint(const QWidget *w) {
    // The maximum comes last and wins: a hint of 100, a minimum hint of 150 and a maximum of 120
    // give 120.
    return w->sizeHint().expandedTo(w->minimumSizeHint()).expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
}

// The padding and gap serve both the card's layout and the sums in sizeHint and heightForWidth,
// which have to agree.
constexpr int kPadding = 20;
constexpr int kGap = 20;
constexpr int kFooterMinButton = 76;
constexpr int kRowSpacing = 12;
constexpr int kStackSpacing = 8;
constexpr int kNarrowWindow = 640;

// The body's scroll area reports its content's natural height, so the dialog
// is as small as its content allows and scrolls only when the window is short.
// It passes the content's size changes on to the dialog, whose route then
// places it again (DialogRoute::eventFilter).
class DialogBody : public FitScrollArea {
public:
    explicit DialogBody(QWidget *parent) : FitScrollArea(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override {
        const QSize hint = widget() ? effectiveHint(widget()) : QSize(0, 0);
        return {hint.width(), naturalHeight(hint.width())};
    }
    // Lets the body shrink to 48 and scroll when the window is short; content lower than that asks
    // for no more than its own height. The width of 0 keeps the body from widening the dialog.
    QSize minimumSizeHint() const override { return {0, qMin(48, sizeHint().height())}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return naturalHeight(w); }
};

// The footer: re-coloured buttons laid out by the window width.
class DialogFooter : public QWidget {
public:
    DialogFooter(QList<QWidget *> actions, bool accent, QWidget *parent)
        : QWidget(parent), m_actions(std::move(actions)), m_accent(accent) {
        // The footer becomes the buttons' parent, so they are deleted with it.
        for (QWidget *a : m_actions)
            a->setParent(this);
        m_host = new ThemeHost;
        m_host->attach(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // A narrow window decides first, whatever the buttons need. Otherwise buttons with hints of
    // 100 and 60 need 100 + 12 + 76 = 188: a footer 200 wide shows a row, one 180 wide a stack at
    // the right.
    AppDialog::FooterMode mode(int width) const {
        if (m_actions.isEmpty()) return AppDialog::FooterMode::None;
        if (narrowWindow()) return AppDialog::FooterMode::StackedFull;
        int row = 0;
        for (QWidget *a : m_actions)
            row += buttonWidth(a);
        row += kRowSpacing * (int(m_actions.size()) - 1);
        return row <= width ? AppDialog::FooterMode::Row : AppDialog::FooterMode::StackedRight;
    }

    // Returns the height needed at this width, and moves the buttons only when apply is true.
    // Measuring and placing share the code so that the height asked for is the height used.
    int layoutFor(int width, bool apply) const {
        const AppDialog::FooterMode m = mode(width);
        int y = 0;
        if (m == AppDialog::FooterMode::Row) {
            int x = width;
            int h = 0;
            for (QWidget *a : m_actions)
                h = qMax(h, a->sizeHint().height());
            // Works from the right edge back, so the last action ends up rightmost. In a width of
            // 300, a last button of 76 starts at 224 and one of 100 before it at 224 - 12 - 100 =
            // 112.
            for (auto it = m_actions.crbegin(); it != m_actions.crend(); ++it) {
                const int bw = buttonWidth(*it);
                x -= bw;
                if (apply) (*it)->setGeometry(x, (h - (*it)->sizeHint().height()) / 2, bw, (*it)->sizeHint().height());
                x -= kRowSpacing;
            }
            return h;
        }
        for (QWidget *a : m_actions) {
            const int bw = m == AppDialog::FooterMode::StackedFull ? width : qMin(width, buttonWidth(a));
            // A button with a wrapping label is asked for its height at the width it is about to
            // get.
            const int bh = a->hasHeightForWidth() ? a->heightForWidth(bw) : a->sizeHint().height();
            if (apply) a->setGeometry(width - bw, y, bw, bh);
            y += bh + kStackSpacing;
        }
        // Takes off the spacing added after the last button.
        return qMax(0, y - kStackSpacing);
    }

    static int buttonWidth(const QWidget *a) { return qMax(kFooterMinButton, a->sizeHint().width()); }

    // Ignores the mode on purpose of the dialog's hint: the dialog asks for enough width to show
    // all buttons in one row.
    int rowWidth() const {
        int row = 0;
        for (QWidget *a : m_actions)
            row += buttonWidth(a);
        return row + kRowSpacing * qMax(0, int(m_actions.size()) - 1);
    }

    QSize sizeHint() const override { return {rowWidth(), layoutFor(qMax(1, width()), false)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layoutFor(w, false); }

    bool narrowWindow() const {
        const QWidget *w = window();
        // A footer outside a dialog is its own window and counts as narrow, like the initial
        // m_narrow; its first relayout in a wide window therefore reports a change.
        return !w || w == this || w->width() < kNarrowWindow;
    }

    // The window width decides between a row and a full-width stack, which
    // the dialog's layout cannot see: tell it when that changed, and only
    // then (telling it every time makes the route place the dialog again,
    // which lays the footer out again, every turn for as long as it is open).
    void relayout() {
        const bool narrow = narrowWindow();
        if (narrow != m_narrow) {
            m_narrow = narrow;
            updateGeometry();
        }
        // Runs even when nothing was reported: the mode can change while the footer's width stays
        // the same, and then no resize event would move the buttons.
        layoutFor(width(), true);
    }

protected:
    void resizeEvent(QResizeEvent *) override { layoutFor(width(), true); }
    void showEvent(QShowEvent *) override {
        bind();
        layoutFor(width(), true);
    }
    bool event(QEvent *e) override {
        // Under a new parent another theme host may apply, so the derived theme is bound again.
        if (e->type() == QEvent::ParentChange) bind();
        return QWidget::event(e);
    }

private:
    void bind() {
        // The search starts at the parent, because the footer carries m_host itself and has to
        // follow the host above it.
        ThemeHost *base = parentWidget() ? ThemeHost::of(parentWidget()) : &ThemeHost::global();
        const bool accent = m_accent;
        m_host->follow(base, [accent](const Theme &t) {
            Theme r = t;
            // Without accent, primary buttons take the theme's solid control fill with white text.
            // Secondary ones take the muted colour in both cases.
            if (!accent) {
                r.colors.primary = solidControlFill(t);
                r.colors.primaryForeground = Qt::white;
            }
            r.colors.secondary = t.colors.muted;
            r.colors.secondaryForeground = t.colors.foreground;
            return r;
        });
    }

    QList<QWidget *> m_actions;
    bool m_accent;
    bool m_narrow = true;
    ThemeHost *m_host;
};

}  // namespace

// ---- DialogOutcome

void DialogOutcome::complete(std::any v) {
    // The first result counts and later calls do nothing. The flag is set before the signal, so a
    // slot that calls complete() again returns at once.
    if (done) return;
    done = true;
    value = std::move(v);
    emit finished();
}

// ---- DialogRoute

DialogRoute::DialogRoute(QWidget *context, bool barrierDismissible)
    : AppOverlay(context, true, true), m_barrierDismissible(barrierDismissible) {
    // Holds focus while nothing inside has it, but is no Tab stop itself.
    setFocusPolicy(Qt::ClickFocus);
    // Has to be read now, before openAppDialog moves the focus into the dialog. The place is kept
    // as well, in case the widget is gone or hidden by the end.
    m_previousFocus = QApplication::focusWidget();
    m_previousPlace = FocusPlace(m_previousFocus);
    const int duration = workbenchMotionDuration(this);
    // With a positive duration m_animation runs from 0 to 1 and fades in the barrier and the
    // shadow; otherwise it keeps its initial value and nothing moves.
    if (duration > 0) {
        m_animation = 0;
        auto *animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_animation = v.toReal();
            update();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Finished by any path (including the window's destruction): the
    // outcome completes, and focus returns to where it was.
    connect(this, &AppOverlay::finished, this, [this] {
        // close() has stored the answer by now; any other end passes on the value as it stands. An
        // outcome that is already complete ignores the call.
        m_outcome->complete(m_outcome->value);
        // Opened from a menu entry, the entry is gone with its menu: the
        // focus goes back to the menu's button instead.
        QWidget *back = m_previousFocus;
        for (QWidget *w = back; back && !back->isVisible() && w; w = w->parentWidget())
            if (auto *popover = qobject_cast<AppPopover *>(w)) {
                back = popover->config().anchor;
                break;
            }
        // The remembered place is the last resort, when neither the old widget nor the menu's
        // button can take the focus. If that finds nothing either, the focus is left alone.
        if (!back || !back->isVisible() || !back->isEnabled()) back = m_previousPlace.find();
        if (back) back->setFocus(Qt::OtherFocusReason);
    });
}

// Runs while the members the finished handler reads still exist, so a route destroyed with its
// window completes its outcome too.
DialogRoute::~DialogRoute() { emitFinished(); }

// The search includes the widget itself and stops at the innermost route, which matters when one
// dialog is opened from another.
DialogRoute *DialogRoute::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *route = qobject_cast<DialogRoute *>(const_cast<QWidget *>(w))) return route;
    return nullptr;
}

void DialogRoute::focusFirstField() {
    // Acts only while the route itself holds the window's focus, so a field the user has already
    // entered is not left for the first one.
    if (isFinished() || window()->focusWidget() != this) return;
    if (QWidget *field = firstTextEntryWithin(m_content)) field->setFocus(Qt::OtherFocusReason);
}

// The polite way to close: m_canPop may refuse, and only then is the result false. A route that is
// already finished counts as popped.
bool DialogRoute::pop() {
    if (isFinished()) return true;
    if (m_canPop && !m_canPop()) return false;
    close({});
    return true;
}

// Closes without asking m_canPop. The value has to be stored before finish(), whose signal hands
// it on; once finished, a second value is dropped.
void DialogRoute::close(std::any value) {
    if (isFinished()) return;
    m_outcome->value = std::move(value);
    finish();  // completes the outcome with the value through finished()
}

void DialogRoute::setContent(QWidget *content) {
    if (m_content == content) return;
    if (m_content) m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        // The filter is how the route hears that the content's size needs have changed.
        content->installEventFilter(this);
        content->show();
    }
    placeContent();
}

QRect DialogRoute::contentGeometry() const { return m_content ? m_content->geometry() : QRect(); }

void DialogRoute::placeContent() {
    if (!m_content) return;
    const Theme &theme = themeFor(this);
    const DialogStyle style = theme.dialog.value_or(DialogStyle{});
    int minW = 0, maxW = QWIDGETSIZE_MAX;
    auto *dialog = qobject_cast<AppDialog *>(m_content.data());
    if (dialog) {
        minW = dialog->config().minWidth;
        maxW = dialog->config().maxWidth;
        dialog->relayoutFooter();  // first, so that its layout sees a footer that changed with the window
    }
    const int availW = qMax(1, width() - 2 * style.insetHorizontal);
    const int availH = qMax(1, height() - 2 * style.insetVertical);
    // With limits of 320 and 480, a hint of 600 gives 480; if the window leaves only 400, the next
    // line makes it 400, since the window beats even minWidth. The qMax keeps the bounds in order
    // when maxWidth is below minWidth.
    int w = qBound(minW, m_content->sizeHint().width(), qMax(minW, maxW));
    w = qMin(w, availW);
    // The height at this width: wrapped text is as tall as it is here.
    int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w) : m_content->sizeHint().height();
    h = qMin(h, availH);
    const QRect target((width() - w) / 2, (height() - h) / 2, w, h);
    // Ends the chain of layout requests: once the content sits where it should, nothing is moved
    // or repainted.
    if (target == m_content->geometry()) return;
    m_content->setGeometry(target);
    // The first call worked with the old width; this one places the buttons at the final one.
    if (dialog) dialog->relayoutFooter();
    update();  // the barrier's shadow follows the card
}

void DialogRoute::windowResized() { placeContent(); }

bool DialogRoute::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest) placeContent();
    return AppOverlay::eventFilter(watched, event);
}

void DialogRoute::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    const DialogStyle style = theme.dialog.value_or(DialogStyle{});
    QPainter p(this);
    QColor barrier(0, 0, 0);
    // The fade multiplies the style's opacity: halfway through, 0.4 gives 0.2.
    barrier.setAlphaF(float(qBound<qreal>(0, m_animation * style.barrierOpacity, 1)));
    p.fillRect(rect(), barrier);
    if (m_content && qobject_cast<AppDialog *>(m_content.data())) {
        // The blurred shadow is kept and redrawn as an image, so the frames of the fade do not
        // compute it again; only a new size or style does. Its origin belongs to the image and is
        // replaced with it.
        if (m_shadow.isNull() || m_shadowSize != m_content->size() || m_shadowStyle != style) {
            m_shadow = shadowImage(roundedPath(QRectF(QPointF(), QSizeF(m_content->size())), style.radius,
                                               style.superellipse),
                                   style.shadowColor, style.shadowBlur, &m_shadowOrigin);
            m_shadowSize = m_content->size();
            m_shadowStyle = style;
        }
        p.setOpacity(m_animation);
        p.drawImage(QPointF(m_content->pos()) + style.shadowOffset + m_shadowOrigin, m_shadow);
    }
}

void DialogRoute::mousePressEvent(QMouseEvent *event) {
    event->accept();  // the barrier takes every press
    // Presses that the content's widgets ignore arrive here too, so the position is checked before
    // dismissing. Dismissing goes through pop(), and m_canPop can still refuse it.
    if (m_barrierDismissible && (!m_content || !m_content->geometry().contains(event->position().toPoint()))) pop();
}

void DialogRoute::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape works even when the barrier does not dismiss, but m_canPop may refuse it as well.
        pop();
        event->accept();
        return;
    }
    event->accept();  // nothing leaks to the page below
}

bool DialogRoute::focusNextPrevChild(bool next) {
    // With nothing to focus inside, the route takes the focus itself. Returning true tells Qt that
    // Tab is dealt with, so it does not look for a widget on the page below.
    if (!cycleFocusWithin(m_content, next)) setFocus(Qt::TabFocusReason);
    return true;
}

std::shared_ptr<DialogOutcome> openAppDialog(QWidget *context, std::function<QWidget *(DialogRoute *)> builder,
                                             bool barrierDismissible) {
    // Without a context the caller gets an outcome that is already complete and empty. Its
    // finished signal has fired before anyone could connect, so waiting code has to look at done
    // first.
    if (!context || !context->window()) {
        auto outcome = std::make_shared<DialogOutcome>();
        outcome->complete({});
        return outcome;
    }
    auto *route = new DialogRoute(context, barrierDismissible);
    // Held here as a shared pointer, because the builder may close the route before this function
    // returns.
    std::shared_ptr<DialogOutcome> outcome = route->outcome();
    route->show();
    route->raise();
    QWidget *content = builder ? builder(route) : nullptr;
    if (route->isFinished())  // the builder closed it already
        return outcome;
    route->setContent(content);
    // The first field takes focus, so typing starts at once and the focus is
    // visible; a dialog without one keeps it on the route (Esc still works)
    // until the first Tab.
    if (!QApplication::focusWidget() || !route->isAncestorOf(QApplication::focusWidget())) {
        if (QWidget *field = firstTextEntryWithin(content))
            field->setFocus(Qt::OtherFocusReason);
        else
            route->setFocus(Qt::OtherFocusReason);
    }
    return outcome;
}

// ---- AppDialog

AppDialog::AppDialog(Config config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_title(new QLabel(this)), m_close(nullptr),
      m_scroll(new DialogBody(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kGap);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(12);
    m_title->setText(m_config.title);
    // Markup characters in a title show up as written.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(uiFont(20, QFont::DemiBold));
    m_title->setContentsMargins(0, 3, 0, 0);
    m_title->setAccessibleName(m_config.title);
    markAsHeading(m_title);
    heading->addWidget(m_title, 1, Qt::AlignTop);
    // Stays empty when the dialog is not closable. The close button is created all the same and
    // still takes its width in the title row.
    std::function<void()> onClose;
    if (m_config.closable)
        onClose = [this] {
            // The route is looked up at the click, since the dialog gets its place under the route
            // only after it is built. Using pop() lets m_canPop refuse.
            if (DialogRoute *route = DialogRoute::of(this)) route->pop();
        };
    m_close = new AppIconButton({icons::x, QStringLiteral("关闭弹窗"), onClose, std::nullopt, ButtonSize::Small, 16.0},
                                this);
    heading->addWidget(m_close, 0, Qt::AlignTop);
    layout->addLayout(heading);

    if (m_config.body) {
        m_config.body->setAutoFillBackground(false);
        m_scroll->setWidget(m_config.body);
        // QScrollArea::setWidget switches the background fill on, so it is switched off again to
        // let the card's colour show through.
        m_config.body->setAutoFillBackground(false);
    }
    // The stretch goes to the body alone, so it takes up the height that title and footer leave.
    layout->addWidget(m_scroll, 1);

    if (!m_config.actions.isEmpty()) {
        m_footer = new DialogFooter(m_config.actions, m_config.accentActions, this);
        layout->addWidget(m_footer);
    }
    // paintEvent fills only the rounded shape; the corners outside it have to show the barrier.
    setAttribute(Qt::WA_NoSystemBackground);
}

AppDialog::FooterMode AppDialog::footerMode() const {
    if (!m_footer) return FooterMode::None;
    return static_cast<DialogFooter *>(m_footer)->mode(m_footer->width());
}

void AppDialog::relayoutFooter() {
    if (m_footer) static_cast<DialogFooter *>(m_footer)->relayout();
}

QSize AppDialog::sizeHint() const {
    // Measures the title unwrapped, so the dialog asks for one line if it can get it. A title of
    // 200, the spacing of 12 and a close button of 28 make 240; with a body of 400 the hint is 400
    // + 2 * 20 = 440.
    const int title = QFontMetrics(m_title->font()).horizontalAdvance(m_config.title) + 12 +
                      m_close->sizeHint().width();
    int w = qMax(title, m_scroll->sizeHint().width());
    if (m_footer) w = qMax(w, static_cast<DialogFooter *>(m_footer)->rowWidth());
    w += 2 * kPadding;
    return {w, heightForWidth(w)};
}

// Repeats by hand what the constructor's layout does, so margins and spacings must change in both
// places. A title row of 30, a body of 100 and a footer of 36 give 20 + 30 + 20 + 100 + 20 + 36 +
// 20 = 246. The body counts at its full height, without scrolling.
int AppDialog::heightForWidth(int width) const {
    const int inner = qMax(1, width - 2 * kPadding);
    const int titleW = qMax(1, inner - 12 - m_close->sizeHint().width());
    // QLabel returns -1 when it has no height for a width; the plain hint stands in then.
    const int titleH = m_title->heightForWidth(titleW) > 0 ? m_title->heightForWidth(titleW)
                                                           : m_title->sizeHint().height();
    int h = kPadding + qMax(titleH, m_close->sizeHint().height());
    h += kGap + static_cast<DialogBody *>(m_scroll)->naturalHeight(inner);
    if (m_footer) h += kGap + m_footer->heightForWidth(inner);
    return h + kPadding;
}

void AppDialog::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    const DialogStyle style = theme.dialog.value_or(DialogStyle{});
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    p.fillPath(roundedPath(r, style.radius, style.superellipse), theme.colors.background);
    if (style.borderWidth > 0) {
        // Moves the line inwards by half its width so that all of it is visible. The radius
        // shrinks by as much, which keeps the outer curve on the card's edge: a border of 2 turns
        // a radius of 12 into 11.
        const qreal half = style.borderWidth / 2;
        p.setPen(QPen(theme.colors.border, style.borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedPath(r.adjusted(half, half, -half, -half), style.radius - half, style.superellipse));
    }
}

AppButton *dialogFooterButton(const QString &label, ButtonVariant variant, std::function<void()> action) {
    AppButtonConfig config;
    config.label = label;
    config.variant = variant;
    config.onPressed = std::move(action);
    // Has no parent yet; DialogFooter adopts it.
    return new AppButton(config);
}

QWidget *dialogText(const QString &text) {
    auto *label = new AppLabel(text, AppLabel::Tone::Foreground, 14);
    label->setWordWrap(true);
    // A text 150 wide asks for 152 and stays on one line, while one of 900 asks for 400 and wraps.
    label->setMinimumWidth(qMin(400, label->fontMetrics().horizontalAdvance(text) + 2));
    return label;
}

QWidget *buildConfirmDialog(DialogRoute *route, const ConfirmDialogConfig &confirm) {
    // The actions hold a guarded pointer, so one that runs after the route is deleted does
    // nothing.
    QPointer<DialogRoute> guard(route);
    AppDialogConfig config;
    config.title = confirm.title;
    config.body = dialogText(confirm.text);
    // The order matters: the footer puts the last action, the yes button, at the right end of a
    // row.
    config.actions = {dialogFooterButton(confirm.noLabel, confirm.noVariant,
                                         [guard] {
                                             if (guard) guard->popWith(false);
                                         }),
                      dialogFooterButton(confirm.yesLabel, confirm.yesVariant, [guard] {
                          if (guard) guard->popWith(true);
                      })};
    config.closable = true;
    config.accentActions = false;
    return new AppDialog(config);
}

// The config comes by value, because a reference could dangle once the coroutine is suspended.
QCoro::Task<bool> askConfirm(QWidget *context, ConfirmDialogConfig config) {
    std::optional<bool> answer = co_await showAppDialog<bool>(context, [config](DialogRoute *route) {
        return buildConfirmDialog(route, config);
    });
    // A dialog that ends without an answer, for example through Escape, counts as no.
    co_return answer.value_or(false);
}
