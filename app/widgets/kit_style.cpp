/*
 * Turns sizes, variants and themes into the numbers, colours, paths and images that the controls
 * paint with. The functions keep no state: a caller looks up its theme with themeFor and passes it
 * on to the colour and focus ring helpers. roundedPath supplies the outline for fills and for the
 * focus ring, and its result can also go to shadowImage, which rasterises a path, blurs its alpha
 * and tints it.
 */
#include "app/widgets/kit_style.h"

#include "app/theme/theme_host.h"

#include <QPainter>
#include <QTextDocument>
#include <QWidget>

#include <cmath>
#include <vector>

int buttonHeight(ButtonSize size) {
    switch (size) {
    case ButtonSize::ExtraSmall: return 24;
    case ButtonSize::Small: return 32;
    case ButtonSize::Medium: return 36;
    case ButtonSize::Large: return 40;
    }
    // Reached only by a value outside the enumerators; it then counts as Medium.
    return 36;
}

int buttonHorizontalPadding(ButtonSize size) {
    switch (size) {
    case ButtonSize::ExtraSmall: return 8;
    case ButtonSize::Small: return 12;
    case ButtonSize::Medium: return 16;
    case ButtonSize::Large: return 20;
    }
    return 16;
}

qreal buttonIconSize(ButtonSize size) {
    switch (size) {
    case ButtonSize::ExtraSmall: return 14;
    case ButtonSize::Small: return 16;
    case ButtonSize::Medium: return 18;
    case ButtonSize::Large: return 20;
    }
    return 16;
}

int buttonFontPixelSize(ButtonSize size) { return size == ButtonSize::ExtraSmall ? 12 : 14; }

ButtonColors buttonColors(const Theme &theme, ButtonVariant variant, bool hovered, bool pressed) {
    const ThemeColors &c = theme.colors;
    // A press darkens or lightens the fill by two hover steps, so it still differs from the
    // hovered look it usually follows. Pressed is tested first because both flags can be set.
    auto solid = [&](const QColor &fill, const QColor &fg) {
        QColor f = fill;
        if (pressed)
            f = hoverColor(theme, hoverColor(theme, fill));
        else if (hovered)
            f = hoverColor(theme, fill);
        return ButtonColors{f, fg, Qt::transparent};
    };
    switch (variant) {
    case ButtonVariant::Primary: return solid(c.primary, c.primaryForeground);
    case ButtonVariant::Secondary: return solid(c.secondary, c.secondaryForeground);
    case ButtonVariant::Destructive: return solid(c.destructive, c.destructiveForeground);
    // Outline and Ghost start from the page or from nothing, so hovering brings in the secondary
    // colour and a press goes one hover step beyond that.
    case ButtonVariant::Outline: {
        QColor fill = c.background;
        if (pressed)
            fill = hoverColor(theme, c.secondary);
        else if (hovered)
            fill = c.secondary;
        return {fill, c.foreground, c.border};
    }
    case ButtonVariant::Ghost: {
        QColor fill = Qt::transparent;
        if (pressed)
            fill = hoverColor(theme, c.secondary);
        else if (hovered)
            fill = c.secondary;
        return {fill, c.foreground, Qt::transparent};
    }
    }
    return {c.primary, c.primaryForeground, Qt::transparent};
}

QPainterPath roundedPath(const QRectF &rect, qreal radius, bool superellipse) {
    QPainterPath path;
    // Half the shorter side is the largest radius that fits: a 100 by 24 rectangle asked for 20
    // gets 12, which makes a pill. An empty rectangle ends up at zero or less and is added as it
    // is.
    const qreal r = qMin(radius, qMin(rect.width(), rect.height()) / 2);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    if (!superellipse) {
        path.addRoundedRect(rect, r, r);
        return path;
    }
    // Continuous corners: each corner curve starts further along the side
    // (1.28 r) and its handles pull towards the corner point, so the
    // curvature rises smoothly instead of jumping as with a circular arc.
    const qreal e = qMin(r * 1.28, qMin(rect.width(), rect.height()) / 2);
    // The handles end at distance k from the corner point. For r = 10 on a large rectangle the
    // curve starts 12.8 from the corner and its handles reach to about 4.6 from it.
    const qreal k = e * 0.36;
    const qreal l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    path.moveTo(l + e, t);
    path.lineTo(rr - e, t);
    path.cubicTo(rr - k, t, rr, t + k, rr, t + e);
    path.lineTo(rr, b - e);
    path.cubicTo(rr, b - k, rr - k, b, rr - e, b);
    path.lineTo(l + e, b);
    path.cubicTo(l + k, b, l, b - k, l, b - e);
    path.lineTo(l, t + e);
    path.cubicTo(l, t + k, l + k, t, l + e, t);
    path.closeSubpath();
    return path;
}

namespace {

// One box-blur pass over the alpha channel, horizontally then vertically.
void boxBlur(QImage &image, int radius) {
    if (radius < 1) return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(static_cast<size_t>(qMax(w, h)));
    // Each pixel becomes the average of itself and radius neighbours on either side: radius 5
    // averages 11 values.
    const int window = 2 * radius + 1;
    for (int pass = 0; pass < 2; ++pass) {
        const int outer = pass == 0 ? h : w;
        const int inner = pass == 0 ? w : h;
        for (int o = 0; o < outer; ++o) {
            // Maps the position along the current row or column to its alpha byte, at offset 3 of
            // a 32-bit ARGB pixel on little-endian machines. One loop thus serves both directions.
            auto px = [&](int i) -> uchar & {
                return pass == 0 ? image.scanLine(o)[i * 4 + 3] : image.scanLine(i)[o * 4 + 3];
            };
            // The line is copied first because the results overwrite the pixels the sliding sum
            // still has to subtract.
            for (int i = 0; i < inner; ++i)
                line[static_cast<size_t>(i)] = px(i);
            int sum = 0;
            // Pixels beyond the edge count as zero, so the shadow fades out there.
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < inner) ? line[static_cast<size_t>(i)] : 0;
            for (int i = 0; i < inner; ++i) {
                px(i) = static_cast<uchar>(sum / window);
                const int add = i + radius + 1, drop = i - radius;
                // Moves the window on by one instead of summing it afresh, so the cost does not
                // grow with the radius. With radius 1 at i = 0, pixel 2 comes in and nothing drops
                // out yet.
                sum += (add < inner ? line[static_cast<size_t>(add)] : 0) -
                       (drop >= 0 ? line[static_cast<size_t>(drop)] : 0);
            }
        }
    }
}

}  // namespace

QImage shadowImage(const QPainterPath &shape, const QColor &color, qreal blur, QPointF *origin) {
    // The blur spreads past the shape, so the image needs room around it on every side.
    const int margin = qCeil(blur) + 2;
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    // The mask is blurred at half resolution and drawn scaled up: the
    // shadow is soft anyway and this keeps large dialogs cheap.
    const qreal scale = 0.5;
    QImage mask(qMax(1, qCeil(bounds.width() * scale)), qMax(1, qCeil(bounds.height() * scale)), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, Qt::black);
    }
    // Three box passes approximate a Gaussian of sigma = blur / 2.
    const int r = qMax(1, qRound(blur * scale / 2 * 0.87));
    for (int i = 0; i < 3; ++i)
        boxBlur(mask, r);
    QImage tinted(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(0, 0, mask);
        // SourceIn keeps the blurred alpha already drawn, multiplied by the colour's own alpha,
        // and replaces the black with the colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), color);
    }
    // In the coordinates of the shape, and up and left of it by the margin, so drawing the image
    // there lines the shadow up with the shape.
    if (origin) *origin = bounds.topLeft();
    return tinted.scaled(qCeil(bounds.width()), qCeil(bounds.height()), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
}

bool showsRingFor(Qt::FocusReason reason) { return reason != Qt::MouseFocusReason; }

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const Theme &theme) {
    // Two bands: the ring in the primary colour at the edge, and inside it a
    // band in the page's background colour. A control filled with the
    // primary colour (a primary button) would hide a ring of one band; the
    // inner band keeps it apart from any fill, in light and dark themes.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(theme.colors.background, 2));
    // A pen of 2 centred 3 inside covers 2 to 4 from the edge, and the primary one centred 1
    // inside covers 0 to 2, so the bands touch and the ring stays within rect.
    painter.drawPath(roundedPath(rect.adjusted(3, 3, -3, -3), qMax<qreal>(0, radius - 2)));
    painter.setPen(QPen(theme.colors.primary, 2));
    painter.drawPath(roundedPath(rect.adjusted(1, 1, -1, -1), radius));
    painter.restore();
}

QString plainToolTip(const QString &text) {
    if (!Qt::mightBeRichText(text)) return text;
    // The wrapper makes the text certain to be read as markup, and escaping then shows its own
    // tags literally. The pre style keeps line breaks and runs of spaces.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

const Theme &themeFor(const QWidget *widget) { return ThemeHost::themeOf(widget); }

WorkbenchColors workbenchColorsFor(const QWidget *widget) { return workbenchColorsOf(themeFor(widget)); }
