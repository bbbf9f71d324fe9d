/*
 * Paints a small workbench picture in the colours of the light theme, the dark theme or both side
 * by side. setAppearance() stores the mode and accent and schedules a repaint; paintEvent() then
 * clips to a rounded frame, scales the design space to the widget and runs paintScene() once for
 * each theme shown.
 */
#include "app/settings/appearance_preview.h"

#include "app/theme/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

QRectF ltrb(qreal left, qreal top, qreal right, qreal bottom) {
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// One scene in design units (128 × 60); the painter is already scaled.
void paintScene(QPainter &painter, const Theme &theme, const std::optional<QColor> &accent) {
    const ThemeColors &c = theme.colors;
    // Without an accent each theme supplies its own primary colour, so the two halves of a System
    // picture can differ here.
    const QColor accentColor = accent.value_or(c.primary);
    painter.fillRect(ltrb(0, 0, 128, 60), c.muted);
    painter.fillRect(ltrb(0, 0, 128, 9), c.card);
    for (const qreal left : {5.0, 10.0, 15.0})
        fillRounded(painter, ltrb(left, 3, left + 2.5, 5.5), 2, c.mutedForeground);
    fillRounded(painter, ltrb(5, 13, 20, 25), 2, accentColor);
    fillRounded(painter, ltrb(8, 29, 17, 32), 2, c.border);
    fillRounded(painter, ltrb(8, 36, 17, 39), 2, c.border);
    fillRounded(painter, ltrb(25, 13, 123, 55), 3, c.card);
    QPen grid(c.border, 0.7);
    // A pen that is not cosmetic scales with the painter, so 0.7 is in design units.
    grid.setCosmetic(false);
    painter.setPen(grid);
    for (int i = 0; i < 8; ++i)
        painter.drawLine(QPointF(42 + 9 * i, 21), QPointF(42 + 9 * i, 47));
    // The 26 units of height are split in three, which puts the lines at 21, 29.67, 38.33 and 47.
    for (int i = 0; i < 4; ++i)
        painter.drawLine(QPointF(42, 21 + 26.0 / 3 * i), QPointF(105, 21 + 26.0 / 3 * i));
    painter.setPen(QPen(accentColor, 0.7));
    painter.drawLine(QPointF(38, 49), QPointF(109, 49));
}

}  // namespace

AppearancePreview::AppearancePreview(QWidget *parent) : QWidget(parent) {
    // Clicks pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AppearancePreview::setAppearance(AppearanceMode mode, std::optional<QColor> accent) {
    const bool sameAccent = accent.has_value() == m_accent.has_value() &&
                            (!accent || accent->rgba() == m_accent->rgba());
    if (mode == m_mode && sameAccent) return;
    m_mode = mode;
    m_accent = accent;
    update();
}

// A width of 129 gives 129 / 2.15 = 60.
int AppearancePreview::heightForWidth(int width) const { return qRound(width / kAspectRatio); }

QSize AppearancePreview::sizeHint() const { return {129, heightForWidth(129)}; }

void AppearancePreview::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 7, 7);
    painter.setClipPath(frame);
    const qreal sx = width() / 128.0;
    const qreal sy = height() / 60.0;
    const auto paintIn = [&](const Theme &theme, const QRectF &clip) {
        // Without save and restore, the second call for System would inherit the first one's clip
        // and scale.
        painter.save();
        // The clip is in widget pixels, so it is set before scaling; intersecting keeps the
        // rounded frame.
        painter.setClipRect(clip, Qt::IntersectClip);
        painter.scale(sx, sy);
        paintScene(painter, theme, m_accent);
        painter.restore();
    };
    switch (m_mode) {
    case AppearanceMode::Light: paintIn(appLightTheme(), QRectF(rect())); break;
    case AppearanceMode::Dark: paintIn(appDarkTheme(), QRectF(rect())); break;
    case AppearanceMode::System: {
        const qreal split = width() * 0.54;
        paintIn(appLightTheme(), QRectF(0, 0, split, height()));
        paintIn(appDarkTheme(), QRectF(split, 0, width() - split, height()));
        break;
    }
    }
}
