/*
 * Shows a panel for choosing one colour and keeps the choice in m_working until the confirm button
 * hands it to onConfirm. Primary swatches, tone swatches, the opacity slider and Ctrl+V all write
 * m_working and end in refresh(), which copies it into the child widgets and repaints them; the
 * children never change their own colour. A second colour, m_paletteSource, feeds the tonal
 * palette and moves with a primary pick or a paste, but not with a tone pick or the slider. The
 * tones come from Lab arithmetic that fixes the lightness and gives up chroma where sRGB cannot
 * show it.
 */
#include "app/widgets/color_picker.h"

#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/app_label.h"
#include "app/widgets/color_field.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/workbench_buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace {

constexpr int kSwatch = 40;
constexpr int kSwatchGap = 4;
// Ten columns make a grid 10 * 40 + 9 * 4 = 436 wide; the 19 primaries fill rows of ten and nine,
// the 13 tones rows of ten and three.
constexpr int kColumns = 10;
constexpr int kSectionGap = 8;

// ---- CIE L*a*b* (D65), for tones that keep hue and chroma.

double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// Inverse of toLinear: both switch at the same point, since 0.04045 / 12.92 is about 0.0031308.
double fromLinear(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

// The branches meet at t = 216 / 24389, where each gives 6 / 29, so the curve has no jump.
double labF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
// Undoes labF; t is a root here, so it is cubed before the comparison with the same threshold.
double labFInv(double t) { return t * t * t > 216.0 / 24389 ? t * t * t : (116 * t - 16) / (24389.0 / 27); }

// Gives {L, a, b}: L runs from 0 for black to 100 for white, and a and b are signed and near 0 for
// a grey. Alpha is not read, so a translucent colour yields the same tones as its opaque twin.
std::array<double, 3> toLab(const QColor &color) {
    const double r = toLinear(color.redF()), g = toLinear(color.greenF()), b = toLinear(color.blueF());
    const double x = 0.4124 * r + 0.3576 * g + 0.1805 * b;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
    const double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Linear sRGB of a Lab colour; false when it lies outside the gamut.
bool fromLab(double l, double a, double bb, double rgb[3]) {
    // Solves toLab backwards: l alone gives fy, then a and bb give the offsets of fx and fz from
    // it.
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - bb / 200;
    const double x = kXn * labFInv(fx), y = kYn * labFInv(fy), z = kZn * labFInv(fz);
    rgb[0] = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    rgb[1] = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    rgb[2] = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    // The rounded matrices can put a colour on the gamut's edge a hair outside 0 to 1. The
    // tolerance still accepts it, and fromLinearRgb clamps the excess.
    constexpr double eps = 1e-4;
    return rgb[0] >= -eps && rgb[0] <= 1 + eps && rgb[1] >= -eps && rgb[1] <= 1 + eps && rgb[2] >= -eps &&
           rgb[2] <= 1 + eps;
}

// Clamps before encoding, then rounds to 8 bits: a linear 0.5 encodes to about 0.7354 and becomes
// 188.
QColor fromLinearRgb(const double rgb[3]) {
    auto channel = [](double c) { return qBound(0, qRound(fromLinear(qBound(0.0, c, 1.0)) * 255), 255); };
    return QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

// `tone` is the wanted L. The two ends are returned directly, as black and white have no chroma to
// search for.
QColor toneOf(const std::array<double, 3> &lab, double tone) {
    if (tone <= 0) return QColor(Qt::black);
    if (tone >= 100) return QColor(Qt::white);
    // In polar form the chroma can shrink while the angle, and with it the hue, stays fixed.
    const double chroma = std::hypot(lab[1], lab[2]);
    const double hue = std::atan2(lab[2], lab[1]);
    double rgb[3];
    // The largest chroma up to the colour's own that stays in gamut.
    double lo = 0, hi = chroma;
    if (!fromLab(tone, hi * std::cos(hue), hi * std::sin(hue), rgb)) {
        // Bisection: lo fits (0 is a plain grey) and hi does not. 24 halvings narrow a chroma of
        // 100 to about 0.000006, far below one 8-bit step.
        for (int i = 0; i < 24; ++i) {
            const double mid = (lo + hi) / 2;
            if (fromLab(tone, mid * std::cos(hue), mid * std::sin(hue), rgb))
                lo = mid;
            else
                hi = mid;
        }
        // The last probe may have been outside the gamut and left its values in rgb, so they are
        // computed again from lo.
        fromLab(tone, lo * std::cos(hue), lo * std::sin(hue), rgb);
    }
    return fromLinearRgb(rgb);
}

// One swatch: a 40 × 40 rounded square; the one matching the working colour
// carries a ring and a check.
class Swatch : public QAbstractButton {
public:
    Swatch(const QColor &color, QWidget *parent) : QAbstractButton(parent), color(color) {
        setFixedSize(kSwatch, kSwatch);
        // Focus comes by Tab only; a click on a swatch leaves it to the panel, which then hears
        // the copy and paste keys.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(ColorField::hexText(color));
        setToolTip(ColorField::hexText(color));
        setCheckable(true);
    }
    QColor color;
    bool chosen = false;

protected:
    // Empty so that a click cannot toggle the checked state: refresh() alone sets it, and pressing
    // the chosen swatch again leaves it checked.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 2 leaves a 36 × 36 fill with room for the 2-wide ring around it.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.fillPath(roundedPath(r, 6), color);
        // A very light swatch gets a thin border, or it would fade into a light background.
        if (relativeLuminance(color) > 0.85) {
            p.setPen(QPen(theme.colors.border, 1));
            p.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), 6));
        }
        if (chosen) {
            p.setPen(QPen(theme.colors.foreground, 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(roundedPath(QRectF(rect()).adjusted(1, 1, -1, -1), 8));
            paintIcon(p, r, icons::check, 18, relativeLuminance(color) > 0.18 ? QColor(Qt::black) : QColor(Qt::white));
        }
        // Follows the same path as the chosen ring and covers it; the check still shows that a
        // focused swatch is the chosen one.
        if (hasFocus()) {
            p.setPen(QPen(theme.colors.primary, 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(roundedPath(QRectF(rect()).adjusted(1, 1, -1, -1), 8));
        }
    }
};

// Opacity: a checkerboard under a ramp from transparent to the colour;
// track 24 high, thumb radius 15.
class OpacitySlider : public QWidget {
public:
    explicit OpacitySlider(QWidget *parent) : QWidget(parent) {
        setFixedHeight(30);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("不透明度"));
    }
    QColor color;
    // Receives the wanted alpha, 0 to 255. The slider does not store it: the owner has to write
    // `color` back, or the thumb stays where it was.
    std::function<void(int)> onAlpha;

protected:
    // Inset by 15 on both sides, the thumb's radius, so that the thumb is not cut off at alpha 0
    // or 255.
    QRectF track() const { return QRectF(15, (height() - 24) / 2.0, width() - 30, 24); }
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF t = track();
        const QPainterPath shape = roundedPath(t, 12);
        p.save();
        p.setClipPath(shape);
        for (int y = 0; y * 6 < t.height(); ++y)
            for (int x = 0; x * 6 < t.width(); ++x)
                p.fillRect(QRectF(t.left() + x * 6, t.top() + y * 6, 6, 6),
                           (x + y) % 2 ? QColor(0xCC, 0xCC, 0xCC) : Qt::white);
        QLinearGradient ramp(t.topLeft(), t.topRight());
        // Both ends of the ramp share the colour's RGB and have fixed alphas, so the ramp looks
        // the same wherever the thumb stands.
        QColor clear = color;
        clear.setAlpha(0);
        QColor full = color;
        full.setAlpha(255);
        ramp.setColorAt(0, clear);
        ramp.setColorAt(1, full);
        p.fillRect(t, ramp);
        p.restore();
        p.setPen(QPen(theme.colors.border, 1));
        p.drawPath(shape);
        const QPointF c(t.left() + t.width() * color.alphaF(), height() / 2.0);
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(color);
        p.drawEllipse(c, 13.5, 13.5);
        p.setPen(QPen(theme.colors.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 15, 15);
    }
    void mousePressEvent(QMouseEvent *e) override { set(e->position().x()); }
    void mouseMoveEvent(QMouseEvent *e) override {
        if (e->buttons() & Qt::LeftButton) set(e->position().x());
    }
    void keyPressEvent(QKeyEvent *e) override {
        // An arrow moves by 5 of 255 and stops at the ends: 253 + 5 gives 255. Other keys go to
        // the base class, which lets them travel up to the panel.
        const int step = e->key() == Qt::Key_Left ? -5 : e->key() == Qt::Key_Right ? 5 : 0;
        if (step && onAlpha)
            onAlpha(qBound(0, color.alpha() + step, 255));
        else
            QWidget::keyPressEvent(e);
    }

private:
    void set(qreal x) {
        const QRectF t = track();
        // At a width of 436 the track runs from 15 to 421, so x = 218 gives 203 / 406 * 255 =
        // 127.5, rounded to 128. A drag past either end is held at 0 or 255.
        if (onAlpha) onAlpha(qBound(0, qRound((x - t.left()) / t.width() * 255), 255));
    }
};

// The working colour as a circle and its code.
class ColorPreview : public QWidget {
public:
    explicit ColorPreview(QWidget *parent) : QWidget(parent) { setFixedHeight(28); }
    QColor color;
    bool showOpacity = false;

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.colors.border, 1));
        p.setBrush(color);
        p.drawEllipse(QRectF(1, 3, 22, 22));
        p.setFont(uiFont(14, QFont::Medium));
        p.setPen(theme.colors.foreground);
        // The code never shows alpha, so the percentage is added when the slider is in use: alpha
        // 128 reads 50%.
        QString text = ColorField::hexText(color);
        if (showOpacity)
            text += QStringLiteral("  ·  ") + QString::number(qRound(color.alphaF() * 100)) + QLatin1Char('%');
        p.drawText(QRectF(32, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

// Builds the swatches as children of the returned box and appends them to `out` in reading order;
// index 12 lands in row 1, column 2. The box is also the context of the connections, so they end
// with it.
QWidget *swatchGrid(QList<QWidget *> &out, const QList<QColor> &colors, QWidget *parent,
                    const std::function<void(const QColor &)> &pick, QGridLayout **gridOut = nullptr) {
    auto *box = new QWidget(parent);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kSwatchGap);
    grid->setVerticalSpacing(kSwatchGap);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    for (int i = 0; i < colors.size(); ++i) {
        auto *s = new Swatch(colors[i], box);
        QObject::connect(s, &QAbstractButton::clicked, box, [pick, s] { pick(s->color); });
        grid->addWidget(s, i / kColumns, i % kColumns);
        out << s;
    }
    if (gridOut) *gridOut = grid;
    return box;
}

}  // namespace

QList<QColor> ColorPicker::primaryColors() {
    // The primary swatches of the Material palette, then grey.
    static const QList<QColor> colors = {QColor(0xF44336), QColor(0xE91E63), QColor(0x9C27B0), QColor(0x673AB7),
                                         QColor(0x3F51B5), QColor(0x2196F3), QColor(0x03A9F4), QColor(0x00BCD4),
                                         QColor(0x009688), QColor(0x4CAF50), QColor(0x8BC34A), QColor(0xCDDC39),
                                         QColor(0xFFEB3B), QColor(0xFFC107), QColor(0xFF9800), QColor(0xFF5722),
                                         QColor(0x795548), QColor(0x607D8B), QColor(0x9E9E9E)};
    return colors;
}

// Returns the same thirteen tones' worth of entries for any input, which lets rebuildTones()
// recolour the swatches in place. The input itself need not be among them: a colour with L 45
// falls between two tones.
QList<QColor> ColorPicker::tonalPalette(const QColor &color) {
    const auto lab = toLab(color.toRgb());
    QList<QColor> tones;
    for (double t : {0.0, 10.0, 20.0, 30.0, 40.0, 50.0, 60.0, 70.0, 80.0, 90.0, 95.0, 99.0, 100.0})
        tones << toneOf(lab, t);
    return tones;
}

ColorPicker::ColorPicker(Config config, QWidget *parent) : QWidget(parent) {
    // A click on the panel gives it the focus that keyPressEvent needs.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSectionGap);
    m_working = config.color.toRgb();
    // The tone grid below is built from this, so it has to be set first.
    m_paletteSource = m_working;
    m_preview = new ColorPreview(this);
    layout->addWidget(m_preview);
    layout->addWidget(swatchGrid(m_primary, primaryColors(), this, [this](const QColor &c) { setWorking(c, true); }));
    layout->addWidget(new AppLabel(QStringLiteral("色调色板"), AppLabel::Tone::Muted, 13, QFont::Medium, this));
    m_tonesBox = swatchGrid(
        m_tones, tonalPalette(m_paletteSource), this, [this](const QColor &c) { setWorking(c, false); }, &m_toneGrid);
    layout->addWidget(m_tonesBox);
    auto *opacity = new OpacitySlider(this);
    opacity->onAlpha = [this](int alpha) {
        QColor c = m_working;
        c.setAlpha(alpha);
        m_working = c;
        refresh();
    };
    m_opacity = opacity;
    layout->addWidget(m_opacity);
    // Adds 4 to the layout's own spacing of 8, for 12 above the button.
    layout->addSpacing(12 - kSectionGap);
    m_confirm = new SideButton({QStringLiteral("确定"),
                                {},
                                [this] {
                                    if (m_config.onConfirm) {
                                        // Called through a copy, because a handler that calls
                                        // applyConfig() replaces m_config.onConfirm while it runs.
                                        auto confirm = m_config.onConfirm;
                                        confirm(m_working);
                                    }
                                },
                                true,
                                false,
                                false},
                               this);
    layout->addWidget(m_confirm);
    // Comes last: it ends in refresh(), which needs the preview, the slider and both swatch lists.
    // The move also has to follow the reading of config.color above.
    applyConfig(std::move(config));
}

void ColorPicker::applyConfig(Config config) {
    // The working colour is the panel's own from the start on.
    m_config = std::move(config);
    m_opacity->setVisible(m_config.showOpacity);
    // Without the slider the user could neither see nor change an alpha, so it is dropped. Showing
    // the slider again later starts from 255.
    if (!m_config.showOpacity) m_working.setAlpha(255);
    refresh();
}

void ColorPicker::setWorking(const QColor &color, bool fromSwatch) {
    QColor c = color.toRgb();
    // A swatch sets only the RGB; the opacity chosen on the slider survives the pick.
    c.setAlpha(m_config.showOpacity ? m_working.alpha() : 255);
    m_working = c;
    // True for the primary grid only. If a tone rebuilt the palette, picking its white end would
    // turn all the tones grey.
    if (fromSwatch) {
        m_paletteSource = c;
        rebuildTones();
    }
    refresh();
}

// Recolours the existing swatches, so pointers from toneSwatches() stay valid. It does not repaint
// or move the mark; callers run refresh() afterwards.
void ColorPicker::rebuildTones() {
    const QList<QColor> tones = tonalPalette(m_paletteSource);
    for (int i = 0; i < m_tones.size() && i < tones.size(); ++i) {
        auto *s = static_cast<Swatch *>(m_tones[i]);
        s->color = tones[i];
        s->setAccessibleName(ColorField::hexText(tones[i]));
        s->setToolTip(ColorField::hexText(tones[i]));  // a click reads the swatch's colour then
    }
}

void ColorPicker::refresh() {
    // rgb() leaves alpha out, so the marks stay put while the slider moves. The same colour can be
    // marked in both grids.
    auto same = [this](const QColor &c) { return c.rgb() == m_working.rgb(); };
    for (QWidget *w : m_primary) {
        auto *s = static_cast<Swatch *>(w);
        s->chosen = same(s->color);
        s->setChecked(s->chosen);
        s->update();
    }
    for (QWidget *w : m_tones) {
        auto *s = static_cast<Swatch *>(w);
        s->chosen = same(s->color);
        s->setChecked(s->chosen);
        s->update();
    }
    auto *opacity = static_cast<OpacitySlider *>(m_opacity);
    opacity->color = m_working;
    opacity->update();
    auto *preview = static_cast<ColorPreview *>(m_preview);
    preview->color = m_working;
    preview->showOpacity = m_config.showOpacity;
    preview->update();
}

void ColorPicker::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(ColorField::hexText(m_working));
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // Anchored, so the whole trimmed text has to be a code: "#FFF" or a code inside a sentence
        // changes nothing, though the key is still consumed.
        static const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QStringLiteral("#?([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})")));
        const auto match = pattern.match(QApplication::clipboard()->text().trimmed());
        if (match.hasMatch()) {
            const QString digits = match.captured(1);
            const uint value = digits.toUInt(nullptr, 16);
            // Eight digits are read alpha first: "#80FF0000" is red with alpha 128.
            QColor c = digits.size() == 8 ? QColor::fromRgba(value) : QColor::fromRgb(value);
            // Six digits carry no alpha, so the slider's value is kept; without a slider the
            // result is opaque even for eight digits.
            if (digits.size() == 6 || !m_config.showOpacity) c.setAlpha(m_config.showOpacity ? m_working.alpha() : 255);
            m_working = c;
            // A paste renews the palette as a primary pick does, from the opaque colour.
            m_paletteSource = QColor(c.rgb());
            rebuildTones();
            refresh();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
