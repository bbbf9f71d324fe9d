/*
 * Measures, lays out and paints a button from a single stored config. applyConfig turns the config
 * into widget state, while the size hints and paintEvent read it afresh. They share restPadding,
 * contentWidth and labelWidth, so a part drawn differently must be measured differently too. A
 * content widget takes the place of the drawn icon, label and trailing part, and placeContent fits
 * it in on each resize and config change.
 */
#include "app/widgets/app_button.h"

#include "app/theme/app_fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace {

// Measuring and painting both use this gap; with two different values, labels would be cut or sit
// off centre.
constexpr int kGap = 8;

}  // namespace

AppButton::AppButton(Config config, QWidget *parent) : KitButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_config.onPressed) {
            auto action = m_config.onPressed;  // the action may replace our config
            action();
        }
    });
    applyConfig(std::move(config));
}

void AppButton::applyConfig(Config config) {
    // The same content pointer passed again keeps its widget. A replaced one goes through
    // deleteLater, so a config change made from one of its own handlers does not destroy it in
    // mid-call.
    if (m_content && m_content != config.content) m_content->deleteLater();
    m_config = std::move(config);
    m_content = m_config.content;
    if (m_content) {
        m_content->setParent(this);
        // The mouse passes through the content, so hovering and clicking on it count as the
        // button's own.
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_content->show();
    }
    setPressable(static_cast<bool>(m_config.onPressed));
    setToolTip(plainToolTip(m_config.toolTip));
    setAccessibleName(m_config.accessibleName.isEmpty() ? m_config.label : m_config.accessibleName);
    // Has to come before setChecked, which Qt ignores on a button that is not checkable.
    setCheckable(m_config.selected.has_value());
    setChecked(m_config.selected.value_or(false));
    // Maximum lets a layout shrink the button below its hint but not stretch it. The height stays
    // fixed unless wrapped text or a content widget can change it.
    QSizePolicy policy(m_config.expand ? QSizePolicy::Preferred : QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (m_config.expand) policy.setHorizontalPolicy(QSizePolicy::Expanding);
    if (m_config.wrap || m_content) policy.setVerticalPolicy(QSizePolicy::Preferred);
    policy.setHeightForWidth(m_config.wrap);
    setSizePolicy(policy);
    updateGeometry();
    // New padding alone causes no resize event, so the content is placed again here.
    placeContent();
    update();
}

QMargins AppButton::restPadding() const {
    if (m_config.padding) return *m_config.padding;
    const int h = buttonHorizontalPadding(m_config.size);
    return {h, 0, h, 0};
}

// Depends on the current width, so the size hints use restPadding() instead; otherwise a squeezed
// button would ask for its squeezed size.
QMargins AppButton::padding() const {
    QMargins p = restPadding();
    if (!m_config.compactPadding || m_config.padding) return p;
    const int room = (width() - contentWidth()) / 2;
    // With a rest padding of 16, a compact one of 8 and content 100 wide, a width of 120 leaves 10
    // a side; 140 gives 16 and 110 gives 8. The inner qMin keeps the bounds in order when
    // compactPadding exceeds the rest padding.
    const int h = qBound(qMin(*m_config.compactPadding, p.left()), room, p.left());
    return {h, p.top(), h, p.bottom()};
}

QFont AppButton::labelFont() const { return uiFont(buttonFontPixelSize(m_config.size), m_config.labelWeight); }

int AppButton::labelWidth() const {
    return m_config.label.isEmpty() ? 0 : qCeil(QFontMetricsF(labelFont()).horizontalAdvance(m_config.label));
}

// Gaps count only between parts that are present: an icon of 16, a label of 40 and a trailing icon
// of 14 give 16 + 8 + 40 + 8 + 14 = 86. Each part is rounded up, so no fraction of a glyph is
// lost.
int AppButton::contentWidth() const {
    if (m_content) return m_content->sizeHint().width();
    const qreal icon = m_config.iconSize > 0 ? m_config.iconSize : buttonIconSize(m_config.size);
    int w = 0;
    if (!m_config.icon.isNull()) w += qCeil(icon);
    const int label = labelWidth();
    if (label > 0) w += (w > 0 ? kGap : 0) + label;
    int trailing = 0;
    if (!m_config.trailingText.isEmpty())
        trailing = qCeil(QFontMetricsF(uiFont(12)).horizontalAdvance(m_config.trailingText));
    else if (!m_config.trailingIcon.isNull())
        trailing = qCeil(m_config.trailingIconSize);
    if (trailing > 0) w += (w > 0 ? kGap : 0) + trailing;
    return w;
}

QSize AppButton::sizeHint() const {
    const QMargins p = restPadding();
    const int minH = m_config.minHeight > 0 ? m_config.minHeight : buttonHeight(m_config.size);
    int w = p.left() + contentWidth() + p.right();
    int h = minH;
    if (m_content) h = qMax(minH, m_content->sizeHint().height() + p.top() + p.bottom());
    if (m_config.label.isEmpty() && !m_content && m_config.trailingText.isEmpty())
        w = qMax(w, buttonHeight(m_config.size));  // icon only: square
    return {qMax(w, m_config.minWidth), h};
}

// With compactPadding the whole label still counts, at the squeezed padding. Without it only
// padding and icon remain, and the label may be elided away; a content widget brings its own
// minimum width.
QSize AppButton::minimumSizeHint() const {
    const QMargins p = restPadding();
    const int minH = m_config.minHeight > 0 ? m_config.minHeight : buttonHeight(m_config.size);
    if (m_config.compactPadding && !m_content) {
        const int compact = qMin(*m_config.compactPadding, p.left());
        return {qMax(2 * compact + contentWidth(), m_config.minWidth), minH};
    }
    int w = p.left() + p.right();
    if (!m_config.icon.isNull()) w += qCeil(m_config.iconSize > 0 ? m_config.iconSize : buttonIconSize(m_config.size));
    if (m_content) w = p.left() + m_content->minimumSizeHint().width() + p.right();
    return {qMax(w, m_config.minWidth), m_content ? sizeHint().height() : minH};
}

int AppButton::heightForWidth(int width) const {
    if (!m_config.wrap) return QAbstractButton::heightForWidth(width);
    const QMargins p = restPadding();
    int available = width - p.left() - p.right();
    if (!m_config.icon.isNull())
        available -= qCeil(m_config.iconSize > 0 ? m_config.iconSize : buttonIconSize(m_config.size)) + kGap;
    const QFontMetrics fm(labelFont());
    // The height of 10000 just leaves room for any number of lines. A text 34 tall gives 34 + 12 =
    // 46, while one of 17 gives 29 and is raised to a minimum of, say, 36.
    const QRect r = fm.boundingRect(QRect(0, 0, qMax(1, available), 10000), Qt::TextWordWrap, m_config.label);
    const int minH = m_config.minHeight > 0 ? m_config.minHeight : buttonHeight(m_config.size);
    return qMax(minH, r.height() + 12);
}

ButtonColors AppButton::currentColors(const Theme &theme) const {
    // A disabled button keeps its resting colours even under the pointer.
    const bool active = isEnabled();
    return buttonColors(theme, m_config.variant, active && isHovered(), active && isDown());
}

void AppButton::placeContent() {
    if (!m_content) return;
    m_content->setGeometry(rect().marginsRemoved(padding()));
}

void AppButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    placeContent();
}

void AppButton::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    const ButtonColors colors = currentColors(theme);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (drawsDisabled()) p.setOpacity(theme.disabledOpacity);
    // A pen 1 wide is centred on its path; half a pixel inwards, the line covers whole pixels and
    // stays inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedPath(frame, theme.controlRadius);
    if (colors.fill.alpha() > 0) p.fillPath(shape, colors.fill);
    if (colors.border.alpha() > 0) {
        p.setPen(QPen(colors.border, 1));
        p.drawPath(shape);
    }
    if (!m_content) {
        const QMargins pad = padding();
        QRectF area = QRectF(rect()).marginsRemoved(pad);
        const qreal iconSize = m_config.iconSize > 0 ? m_config.iconSize : buttonIconSize(m_config.size);
        // primaryLabel beats labelColor, which beats the style's foreground.
        const QColor fg = m_config.primaryLabel ? theme.colors.primary
                                                : m_config.labelColor.value_or(colors.foreground);
        // Trailing part first: it keeps its width, the label shrinks.
        qreal trailingWidth = 0;
        if (!m_config.trailingText.isEmpty()) {
            const QFont f = uiFont(12);
            trailingWidth = QFontMetricsF(f).horizontalAdvance(m_config.trailingText);
            p.setFont(f);
            p.setPen(theme.colors.mutedForeground);
            p.drawText(QRectF(area.right() - trailingWidth, area.top(), trailingWidth, area.height()),
                       Qt::AlignVCenter | Qt::AlignRight, m_config.trailingText);
        } else if (!m_config.trailingIcon.isNull()) {
            trailingWidth = m_config.trailingIconSize;
            paintIcon(p, QRectF(area.right() - trailingWidth, area.top(), trailingWidth, area.height()),
                      m_config.trailingIcon, m_config.trailingIconSize, theme.colors.mutedForeground);
        }
        if (trailingWidth > 0) area.setRight(area.right() - trailingWidth - kGap);
        const qreal iconW = m_config.icon.isNull() ? 0 : iconSize;
        // The label gets what the icon leaves, down to 0 in a very narrow button, never a negative
        // width.
        const qreal labelW = qMin<qreal>(labelWidth(), qMax<qreal>(0, area.width() - (iconW > 0 ? iconW + kGap : 0)));
        qreal x = area.left();
        // Icon and label are centred as one group in the space left of the trailing part; a group
        // too wide starts at the left edge.
        if (!m_config.alignStart) {
            const qreal total = iconW + (iconW > 0 && labelW > 0 ? kGap : 0) + labelW;
            x = area.left() + qMax<qreal>(0, (area.width() - total) / 2);
        }
        if (iconW > 0) {
            paintIcon(p, QRectF(x, area.top(), iconW, area.height()), m_config.icon, iconSize, fg);
            x += iconW + kGap;
        }
        if (!m_config.label.isEmpty()) {
            p.setFont(labelFont());
            p.setPen(fg);
            const qreal w = m_config.alignStart ? area.right() - x : labelW;
            const QRectF labelRect(x, area.top(), qMax<qreal>(0, w), area.height());
            if (m_config.wrap) {
                p.drawText(labelRect,
                           int(Qt::AlignVCenter | (m_config.alignStart ? Qt::AlignLeft : Qt::AlignHCenter) |
                               Qt::TextWordWrap),
                           m_config.label);
            } else {
                // The extra half pixel keeps a label that just fits from being elided over a
                // rounding difference.
                const QString text =
                    QFontMetricsF(labelFont()).elidedText(m_config.label, Qt::ElideRight, labelRect.width() + 0.5);
                p.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft, text);
            }
        }
    }
    if (showsFocusRing()) paintFocusRing(p, QRectF(rect()), theme.controlRadius, theme);
}
