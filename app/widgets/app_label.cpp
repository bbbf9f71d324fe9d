/*
 * Shows plain text in a theme colour by writing that colour into the label's own palette, which
 * QLabel then paints with. syncColor does the writing, and runs on construction, on a tone change,
 * after palette or parent changes and before each paint.
 */
#include "app/widgets/app_label.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/kit_style.h"

#include <QEvent>

AppLabel::AppLabel(const QString &text, Tone tone, int pixelSize, int weight, QWidget *parent)
    : QLabel(parent), m_tone(tone) {
    setTextFormat(Qt::PlainText);
    // Inside a button the inherited role would be ButtonText.
    setForegroundRole(QPalette::WindowText);
    setText(text);
    syncColor();
    setFont(uiFont(pixelSize, weight));
}

void AppLabel::setTone(Tone tone) {
    m_tone = tone;
    syncColor();
    update();
}

QColor AppLabel::toneColor() const {
    const Theme &theme = themeFor(this);
    switch (m_tone) {
    case Tone::Muted: return theme.colors.mutedForeground;
    case Tone::Primary: return theme.colors.primary;
    case Tone::Destructive: return theme.colors.destructive;
    case Tone::Error: return theme.colors.error;
    case Tone::Foreground: break;
    }
    return theme.colors.foreground;
}

void AppLabel::syncColor() {
    const QColor c = toneColor();
    // setPalette sends a PaletteChange that leads back here through changeEvent, so returning when
    // both groups already match ends the recursion.
    if (palette().color(QPalette::Active, QPalette::WindowText) == c &&
        palette().color(QPalette::Inactive, QPalette::WindowText) == c)
        return;
    QPalette p = palette();
    // The Disabled group is left alone, so a disabled label does not take the tone's colour from
    // here.
    p.setColor(QPalette::Active, QPalette::WindowText, c);
    p.setColor(QPalette::Inactive, QPalette::WindowText, c);
    setPalette(p);
}

void AppLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) syncColor();
}

void AppLabel::paintEvent(QPaintEvent *event) {
    syncColor();  // the theme may have changed without touching the palette
    QLabel::paintEvent(event);
}
