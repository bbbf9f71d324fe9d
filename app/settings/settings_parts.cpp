/*
 * Supplies the small painted widgets and dialog helpers the settings screens share. The widgets
 * take their colours from themeFor inside paintEvent, so a repaint is enough to pick up another
 * theme. The text widgets measure and paint with the same stored font, which keeps their size
 * hints in step with what is drawn. The remaining functions bring a widget into view, build a busy
 * bar, switch a dialog's close button on or off, and ask for confirmation before a destructive
 * step.
 */
#include "app/settings/settings_parts.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/kit_style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

ElidedLabel::ElidedLabel(const QString &text, int pixelSize, int weight, Tone tone, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(uiFont(pixelSize, weight)), m_tone(tone) {
    // The label takes any spare width but keeps one line's height; the accessible name holds the
    // full text even when the painted text is cut.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString &text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to ask for it again, while update only
    // repaints.
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

// Computed from the current width on each call, so resizing needs no stored state. The full text
// comes back when it fits.
QString ElidedLabel::shownText() const {
    return QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, qMax(0, width()));
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(m_font);
    // The spare pixel gives the text slightly more room than measured, so a label at its hinted
    // width is not cut short.
    return {metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

// A minimum width of zero lets a layout squeeze the label below its text, which is when eliding
// takes effect.
QSize ElidedLabel::minimumSizeHint() const { return {0, QFontMetrics(m_font).height()}; }

void ElidedLabel::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_tone == Tone::Muted ? theme.colors.mutedForeground : theme.colors.foreground);
    // drawText with a plain string never reads markup.
    painter.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, shownText());
}

GlyphIcon::GlyphIcon(AppIcon icon, qreal pixelSize, bool muted, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_pixelSize(pixelSize), m_muted(muted) {
    setFixedSize(sizeHint());
    // Presses pass through to the widget below, so an icon inside a button's content does not
    // swallow the click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize GlyphIcon::sizeHint() const {
    // Rounded up so that a fractional size is not clipped: 14.5 gives a 15-pixel square.
    const int side = qCeil(m_pixelSize);
    return {side, side};
}

void GlyphIcon::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter painter(this);
    paintIcon(painter, QRectF(rect()), m_icon, m_pixelSize,
              m_muted ? theme.colors.mutedForeground : theme.colors.foreground);
}

CardSurface::CardSurface(qreal radius, bool border, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_border(border) {
    // Only the rounded shape is painted, so the corners outside it are left for the parent to show
    // through.
    setAttribute(Qt::WA_NoSystemBackground);
}

void CardSurface::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path. Moving the edges in by half a pixel puts a 100-wide
    // card's path at 0.5 to 99.5, so the stroke covers whole pixels and stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedPath(r, m_radius);
    painter.fillPath(shape, theme.colors.card);
    if (m_border) {
        painter.setPen(QPen(theme.colors.border, 1));
        painter.drawPath(shape);
    }
}

#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_icon_button.h"

#include <QAccessible>
#include <QProgressBar>

// Wrapped text needs more height when it gets narrower, so the policy makes layouts ask
// heightForWidth. The line starts hidden and takes no room until a message is set.
MessageLine::MessageLine(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind), m_font(uiFont(13)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    hide();
}

void MessageLine::setMessage(const std::optional<QString> &message) {
    const QString text = message.value_or(QString());
    // Comes before the comparison, because an empty message and no message have the same text but
    // differ in visibility. It also has to precede the isVisible test below.
    setVisible(message.has_value());
    // Setting the same message again is not announced twice. A caller that clears the line first,
    // as the catalog dialog does at each save, gets a repeated failure announced again.
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
    if (!text.isEmpty() && isVisible()) {
        QAccessibleEvent alert(this, m_kind == Kind::Error ? QAccessible::Alert : QAccessible::NameChanged);
        QAccessible::updateAccessibility(&alert);
    }
    // Under the fields of a dialog that scrolls (a short window), a new
    // message would appear out of sight and the press that caused it look
    // dead: bring it into view once the layout has placed it.
    if (!text.isEmpty()) QTimer::singleShot(0, this, [this] { revealInScrollArea(this); });
}

void revealInScrollArea(QWidget *widget) {
    if (!widget || !widget->isVisible()) return;
    // Climbs to the nearest scroll area and stops there; areas further out are not scrolled. The
    // ancestor test leaves out widgets that are not part of the scrolled content.
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            if (area->widget() && area->widget()->isAncestorOf(widget)) area->ensureWidgetVisible(widget, 0, 8);
            return;
        }
}

// Asks for visibility relative to the parent, so a message set before the dialog is on screen is
// already reported, while a hidden line gives an empty string.
QString MessageLine::message() const { return isVisibleTo(parentWidget()) ? m_text : QString(); }

QSize MessageLine::sizeHint() const {
    const QFontMetrics metrics(m_font);
    // The width is capped at 320 and the height is that of the text wrapped at 320. Text measuring
    // 120 hints 121 wide, and text measuring 500 hints 320 and the height of its wrapped lines.
    return {qMin(320, metrics.horizontalAdvance(m_text) + 1), heightForWidth(320)};
}

int MessageLine::heightForWidth(int width) const {
    const QFontMetrics metrics(m_font);
    // The tall rectangle leaves the height unrestricted, and the width is kept at 1 or more. The
    // wrap flag has to match paintEvent, or the text would be cut off.
    return metrics.boundingRect(QRect(0, 0, qMax(1, width), 100000), Qt::TextWordWrap, m_text).height();
}

void MessageLine::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_kind == Kind::Error ? theme.colors.error : theme.colors.mutedForeground);
    painter.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
}

QProgressBar *makeBusyBar(QWidget *parent) {
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);  // indeterminate
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setAccessibleName(QStringLiteral("正在处理"));
    bar->hide();
    return bar;
}

// Swaps only the close button's handler and keeps the rest of its config. Other ways of closing
// are not affected, so a dialog that must stay open also needs its route's canPop condition.
void setDialogClosable(AppDialog *dialog, bool closable) {
    if (!dialog || !dialog->closeButton()) return;
    AppIconButtonConfig config = dialog->closeButton()->config();
    if (closable) {
        // The handler is stored in a button that belongs to the dialog, so it holds a guarded
        // pointer and does nothing once the dialog is gone.
        QPointer<AppDialog> guard(dialog);
        config.onPressed = [guard] {
            if (DialogRoute *route = guard ? DialogRoute::of(guard) : nullptr) route->pop();
        };
    } else {
        config.onPressed = nullptr;
    }
    dialog->closeButton()->applyConfig(std::move(config));
}

// The strings are taken by value because a coroutine outlives the call that started it, and
// references to the caller's temporaries would dangle.
QCoro::Task<bool> confirmDestructive(QWidget *context, QString title, QString body, QString confirmLabel,
                                     int maxWidth) {
    std::optional<bool> answer = co_await showAppDialog<bool>(
        context,
        [title, body, confirmLabel, maxWidth](DialogRoute *route) -> QWidget * {
            auto *text = new AppLabel(body, AppLabel::Tone::Muted);
            text->setWordWrap(true);
            AppButtonConfig cancel;
            cancel.label = QStringLiteral("取消");
            cancel.variant = ButtonVariant::Outline;
            cancel.onPressed = [route] { route->popWith(false); };
            AppButtonConfig confirm;
            confirm.label = confirmLabel;
            confirm.variant = ButtonVariant::Destructive;
            confirm.onPressed = [route] { route->popWith(true); };
            AppDialogConfig config;
            config.title = title;
            config.body = text;
            config.actions = {new AppButton(cancel), new AppButton(confirm)};
            config.closable = true;
            config.minWidth = 280;
            config.maxWidth = maxWidth;
            return new AppDialog(config);
        },
        true);
    // Closing the dialog without choosing yields no answer, which counts as a refusal; only the
    // confirm button gives true.
    co_return answer.value_or(false);
}
