/*
 * Draws the label and the line in colours taken from the current theme. The label keeps its colour
 * in its own palette, where QLabel picks it up, and checks it again on palette and parent changes
 * and before each paint; the line reads the theme whenever it paints.
 */
#include "app/drawing/screen_parts.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/kit_style.h"

#include <QEvent>
#include <QPainter>

namespace drawing {

ToneLabel::ToneLabel(const QString &text, Tone tone, int pixelSize, int weight, QWidget *parent)
    : QLabel(parent), m_tone(tone) {
    // Stops QLabel from guessing: text that looks like markup is shown as typed.
    setTextFormat(Qt::PlainText);
    setForegroundRole(QPalette::WindowText);
    setText(text);
    setFont(uiFont(pixelSize, weight));
    syncColor();
}

void ToneLabel::setTone(Tone tone) {
    if (m_tone == tone) return;
    m_tone = tone;
    syncColor();
    update();
}

QColor ToneLabel::toneColor() const {
    const Theme &theme = themeFor(this);
    switch (m_tone) {
    case Tone::Muted: return theme.colors.mutedForeground;
    case Tone::Error: return theme.colors.error;
    case Tone::Primary: return theme.colors.primary;
    case Tone::Foreground: break;
    }
    return theme.colors.foreground;
}

// The early return also ends a loop: setPalette() raises PaletteChange, changeEvent() calls back
// here, and the second pass finds both groups already equal.
void ToneLabel::syncColor() {
    const QColor c = toneColor();
    if (palette().color(QPalette::Active, QPalette::WindowText) == c
        && palette().color(QPalette::Inactive, QPalette::WindowText) == c)
        return;
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::WindowText, c);
    p.setColor(QPalette::Inactive, QPalette::WindowText, c);
    setPalette(p);
}

void ToneLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    // A new parent may bring another theme with it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) syncColor();
}

void ToneLabel::paintEvent(QPaintEvent *event) {
    syncColor();  // the theme may have changed without touching the palette
    QLabel::paintEvent(event);
}

Divider::Divider(QWidget *parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), themeFor(this).colors.border);
}

}  // namespace drawing
