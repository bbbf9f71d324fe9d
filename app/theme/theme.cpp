/*
 * Builds the fixed themes and does the colour arithmetic for deriving others from them. lerpColor
 * is the common blend beneath hover fills, accent mixes, overlays and theme fades, so they all
 * round alike. Accents and hover fills are chosen by relative luminance, through contrastRatio or
 * directly. Themes are passed as values: a derived theme is a changed copy, and the shared static
 * ones stay as built.
 */
#include "app/theme/theme.h"

#include <QtMath>

#include <cmath>

namespace {

QColor rgb(QRgb value) { return QColor::fromRgb(value); }

// The clamp covers a t outside 0 to 1: from 200 to 255 at t = 2 the sum is 310, which becomes 255.
int lerpChannel(int a, int b, qreal t) { return qBound(0, qRound(a + (b - a) * t), 255); }

Theme withDialogDefaults(Theme theme) {
    DialogStyle dialog;
    dialog.shadowColor = QColor(0, 0, 0, theme.isDark() ? qRound(0.30 * 255) : qRound(0.09 * 255));
    dialog.barrierOpacity = theme.isDark() ? 0.46 : 0.14;
    theme.dialog = dialog;
    return theme;
}

Theme buildLight() {
    Theme t;
    t.brightness = Brightness::Light;
    ThemeColors &c = t.colors;
    c.primary = rgb(0x4B53A1);
    c.primaryForeground = rgb(0xFFFFFF);
    c.secondary = rgb(0xE3E5F5);
    c.secondaryForeground = rgb(0x202431);
    c.background = rgb(0xFFFFFF);
    c.card = rgb(0xFFFFFF);
    c.foreground = rgb(0x202431);
    c.muted = rgb(0xF5F6F9);
    c.mutedForeground = rgb(0x606676);
    c.border = rgb(0xDFE1E8);
    c.barrier = QColor(0, 0, 0, 51);
    c.destructive = rgb(0xE7000B);
    c.destructiveForeground = rgb(0xFAFAFA);
    // The error pair is a copy taken after the destructive pair is set; changing destructive later
    // does not carry over.
    c.error = c.destructive;
    c.errorForeground = c.destructiveForeground;
    return withDialogDefaults(t);
}

Theme buildDark() {
    Theme t;
    t.brightness = Brightness::Dark;
    ThemeColors &c = t.colors;
    c.primary = rgb(0xA9AFFF);
    c.primaryForeground = rgb(0x212339);
    c.secondary = rgb(0x3B3C56);
    c.secondaryForeground = rgb(0xECEEF7);
    c.background = rgb(0x1B1D25);
    c.card = rgb(0x1B1D25);
    c.foreground = rgb(0xECEEF7);
    c.muted = rgb(0x232632);
    c.mutedForeground = rgb(0xADB3C6);
    c.border = rgb(0x363947);
    c.barrier = QColor(0, 0, 0, 122);
    c.destructive = rgb(0xFF6467);
    c.destructiveForeground = rgb(0xFAFAFA);
    c.error = c.destructive;
    c.errorForeground = c.destructiveForeground;
    return withDialogDefaults(t);
}

// Undoes the sRGB transfer curve for one 8-bit channel. Values up to 10 take the straight segment
// near black (10 / 255 is about 0.0392), and 11 upwards take the power curve.
qreal linearChannel(int value) {
    const qreal c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

qreal lerpReal(qreal a, qreal b, qreal t) { return a + (b - a) * t; }

}  // namespace

WorkbenchColors WorkbenchColors::light() { return {rgb(0xF1F2F6), rgb(0xF5F6F9)}; }
WorkbenchColors WorkbenchColors::flat() { return {rgb(0xFFFFFF), rgb(0xFFFFFF)}; }
WorkbenchColors WorkbenchColors::dark() { return {rgb(0x282A34), rgb(0x232632)}; }

WorkbenchColors WorkbenchColors::lerp(const std::optional<WorkbenchColors> &other, qreal t) const {
    if (!other) return *this;
    return {lerpColor(sidebar, other->sidebar, t), lerpColor(canvas, other->canvas, t)};
}

const Theme &appLightTheme() {
    static const Theme theme = buildLight();
    return theme;
}

const Theme &appDarkTheme() {
    static const Theme theme = buildDark();
    return theme;
}

const Theme &flatWorkbenchTheme() {
    static const Theme theme = [] {
        Theme t = appLightTheme();
        // Radius 14, no border line, squircle. No workbench colours are attached here, so
        // workbenchColorsOf gives this theme the light pair until the flat pair is attached with
        // withWorkbenchColors.
        t.card = CardStyle{14, 0, true};
        return t;
    }();
    return theme;
}

// The three weights add up to 1, so black gives 0 and white gives 1.
qreal relativeLuminance(const QColor &color) {
    const QColor c = color.toRgb();
    return 0.2126 * linearChannel(c.red()) + 0.7152 * linearChannel(c.green()) + 0.0722 * linearChannel(c.blue());
}

// The order of the arguments does not matter, since a ratio below 1 is inverted. Adding 0.05 to
// both sides avoids a division by zero for black; white against black gives 1.05 / 0.05 = 21.
qreal contrastRatio(const QColor &a, const QColor &b) {
    const qreal ratio = (relativeLuminance(a) + 0.05) / (relativeLuminance(b) + 0.05);
    return ratio < 1 ? 1 / ratio : ratio;
}

QColor lerpColor(const QColor &a, const QColor &b, qreal t) {
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return QColor(lerpChannel(x.red(), y.red(), t), lerpChannel(x.green(), y.green(), t),
                  lerpChannel(x.blue(), y.blue(), t), lerpChannel(x.alpha(), y.alpha(), t));
}

QColor compositeOver(const QColor &color, qreal opacity, const QColor &base) {
    // Opacity is stored as an 8-bit alpha first, as a colour value would hold
    // it. An opaque colour laid over an opaque base is the mix of the two at
    // that alpha, rounded per channel like every other blend of the theme.
    const int alpha = qBound(0, qRound(opacity * 255), 255);
    QColor opaque = color.toRgb();
    opaque.setAlpha(255);
    QColor under = base.toRgb();
    under.setAlpha(255);
    return lerpColor(under, opaque, alpha / 255.0);
}

QColor hoverColor(const Theme &theme, const QColor &fill) {
    // The fill decides the direction, not the theme's brightness, so a dark button in a light
    // theme still lightens. Black and white contrast equally with a fill of luminance about 0.179,
    // close to this limit.
    if (relativeLuminance(fill) < 0.18) return lerpColor(fill, QColor(Qt::white), theme.hoverLighten);
    return lerpColor(fill, QColor(Qt::black), theme.hoverDarken);
}

Theme themeWithAccent(const Theme &theme, const std::optional<QColor> &accent) {
    if (!accent) return theme;
    const QColor card = theme.colors.card;
    const QColor target = theme.isDark() ? QColor(Qt::white) : QColor(Qt::black);
    // The accent is tested first, then the mixes at 0.05 ... 0.95; the mix at
    // t = 1 (the target itself) is taken untested.
    QColor c = accent->toRgb();
    for (int i = 1; i <= 20; ++i) {
        if (contrastRatio(c, card) >= 4.5) break;
        // Each mix starts from the original accent, not from the previous c, so the steps stay
        // even and do not compound.
        c = lerpColor(*accent, target, i / 20.0);
    }
    Theme result = theme;
    result.colors.primary = c;
    // Black is a sufficient fallback: if white stays below 4.5, the luminance of c plus 0.05
    // exceeds 1.05 / 4.5, about 0.233, and black then reaches more than 4.6.
    result.colors.primaryForeground = contrastRatio(c, QColor(Qt::white)) >= 4.5 ? QColor(Qt::white)
                                                                                 : QColor(Qt::black);
    result.colors.secondary = compositeOver(c, 0.15, card);
    return withDialogDefaults(result);
}

Theme withWorkbenchColors(Theme theme, const WorkbenchColors &colors) {
    theme.workbench = colors;
    return theme;
}

WorkbenchColors workbenchColorsOf(const Theme &theme) {
    if (theme.workbench) return *theme.workbench;
    return theme.isDark() ? WorkbenchColors::dark() : WorkbenchColors::light();
}

QColor solidControlFill(const Theme &theme) { return theme.isDark() ? rgb(0x414858) : rgb(0x303544); }

Theme lerpTheme(const Theme &a, const Theme &b, qreal t) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    // Starting from a copy of b means that whatever is not mixed below, such as the control
    // radius, the dialog radius or the squircle flag, jumps to b's value on the first step after t
    // = 0.
    Theme r = b;
    auto mix = [t](QColor ThemeColors::*role, const Theme &x, const Theme &y, Theme &out) {
        out.colors.*role = lerpColor(x.colors.*role, y.colors.*role, t);
    };
    // A colour role added to ThemeColors must be listed here too, or it will jump to b's colour
    // instead of fading.
    for (auto role : {&ThemeColors::primary, &ThemeColors::primaryForeground, &ThemeColors::secondary,
                      &ThemeColors::secondaryForeground, &ThemeColors::background, &ThemeColors::card,
                      &ThemeColors::foreground, &ThemeColors::muted, &ThemeColors::mutedForeground,
                      &ThemeColors::border, &ThemeColors::barrier, &ThemeColors::destructive,
                      &ThemeColors::destructiveForeground, &ThemeColors::error, &ThemeColors::errorForeground})
        mix(role, a, b, r);
    r.card.radius = lerpReal(a.card.radius, b.card.radius, t);
    r.card.borderOpacity = lerpReal(a.card.borderOpacity, b.card.borderOpacity, t);
    // With a dialog style on one side only there is nothing to mix, and b's state, set or absent,
    // stands.
    if (a.dialog && b.dialog) {
        r.dialog->shadowColor = lerpColor(a.dialog->shadowColor, b.dialog->shadowColor, t);
        r.dialog->barrierOpacity = lerpReal(a.dialog->barrierOpacity, b.dialog->barrierOpacity, t);
    }
    // Each side falls back to its brightness pair, so a part-way theme has workbench colours even
    // when neither end has them attached. The exact ends return above without this step.
    r.workbench = workbenchColorsOf(a).lerp(workbenchColorsOf(b), t);
    return r;
}
