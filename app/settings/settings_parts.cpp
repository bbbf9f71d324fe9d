#include "app/settings/settings_parts.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/kit_style.h"

#include <QFontMetrics>
#include <QPainter>

ElidedLabel::ElidedLabel(const QString &text, int pixelSize, int weight, Tone tone, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(uiFont(pixelSize, weight)), m_tone(tone) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ElidedLabel::setText(const QString &text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

QString ElidedLabel::shownText() const {
    return QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, qMax(0, width()));
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(m_font);
    return {metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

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
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize GlyphIcon::sizeHint() const {
    const int side = qCeil(m_pixelSize);
    return {side, side};
}

void GlyphIcon::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter painter(this);
    paintIcon(painter, QRectF(rect()), m_icon, m_pixelSize,
              m_muted ? theme.colors.mutedForeground : theme.colors.foreground);
}

DividerLine::DividerLine(QWidget *parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DividerLine::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), themeFor(this).colors.border);
}

CardSurface::CardSurface(qreal radius, bool border, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_border(border) {
    setAttribute(Qt::WA_NoSystemBackground);
}

void CardSurface::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedPath(r, m_radius);
    painter.fillPath(shape, theme.colors.card);
    if (m_border) {
        painter.setPen(QPen(theme.colors.border, 1));
        painter.drawPath(shape);
    }
}
