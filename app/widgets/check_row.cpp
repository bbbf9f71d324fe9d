/*
 * Draws a checkbox row whose state belongs to the owner. A click only calls onChanged with the
 * opposite of the configured value, and the box changes when the owner passes the new value back
 * through applyConfig(). The button's own checked flag is kept equal to that value, but painting
 * reads the configuration.
 */
#include "app/widgets/check_row.h"

#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/kit_style.h"

#include <QFocusEvent>
#include <QPainter>

namespace {

constexpr int kBox = 16;
constexpr int kGap = 8;
constexpr int kVertical = 4;

}  // namespace

CheckRow::CheckRow(Config config, QWidget *parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_config.onChanged) {
            // Called through a copy, because the callback may well call applyConfig(), which
            // replaces the stored function while it runs.
            auto changed = m_config.onChanged;
            changed(!m_config.value);
        }
    });
    applyConfig(std::move(config));
}

void CheckRow::applyConfig(Config config) {
    m_config = std::move(config);
    // This emits toggled at most, not clicked, so a value set by the owner isn't reported back to
    // it.
    setChecked(m_config.value);
    setAccessibleName(m_config.label);
    updateGeometry();
    update();
}

// With a font 20 high the row is 28 high: 20 plus 4 above and below. The width has 2 spare so that
// rounding doesn't cut the label.
QSize CheckRow::sizeHint() const {
    const QFontMetrics fm(uiFont(14));
    return {kBox + kGap + fm.horizontalAdvance(m_config.label) + 2, qMax(kBox, fm.height()) + 2 * kVertical};
}

// Leaves 20 for the label, which is then elided when painted.
QSize CheckRow::minimumSizeHint() const { return {kBox + kGap + 20, sizeHint().height()}; }

void CheckRow::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a row 28 high the box starts at y 6.5 and is 15 wide; with the 1 px outline centred on
    // its edge it fills exactly 16 pixels.
    const QRectF box(0.5, (height() - kBox) / 2.0 + 0.5, kBox - 1, kBox - 1);
    const QPainterPath shape = roundedPath(box, 4);
    if (m_config.value) {
        p.fillPath(shape, theme.colors.primary);
        paintIcon(p, box, icons::check, 13, theme.colors.primaryForeground);
    } else {
        p.fillPath(shape, theme.colors.background);
        p.setPen(QPen(isDown() ? theme.colors.primary : theme.colors.mutedForeground, 1));
        p.drawPath(shape);
    }
    if (m_keyboardFocus && hasFocus()) {
        p.setPen(QPen(theme.colors.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedPath(box.adjusted(-2, -2, 2, 2), 5));
    }
    const QFont f = uiFont(14);
    p.setFont(f);
    p.setPen(theme.colors.foreground);
    const qreal x = kBox + kGap;
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(f).elidedText(m_config.label, Qt::ElideRight, width() - x));
}

void CheckRow::focusInEvent(QFocusEvent *event) {
    // The focus ring is for Tab and Shift+Tab only; focus gained by a click, or by the window
    // becoming active again, shows none.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void CheckRow::focusOutEvent(QFocusEvent *event) {
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}
