/*
 * Sets up plain text headings, paints the captions of form controls and stacks a caption with its
 * control. FormLabel draws label and badge by hand, so its size hints and its painting must use
 * the same fonts and gaps; setLabel is where a change reaches both layout and screen. FieldLabel
 * puts one such label, always without a badge, above one replaceable child.
 */
#include "app/widgets/section_heading.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/accessibility.h"
#include "app/widgets/kit_style.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

SectionHeading::SectionHeading(const QString &text, QWidget *parent) : QLabel(parent) {
    // Keeps Qt from interpreting markup in a heading that happens to contain tags.
    setTextFormat(Qt::PlainText);
    setFont(uiFont(14, QFont::Normal));
    markAsHeading(this);
    setHeadingText(text);
}

void SectionHeading::setHeadingText(const QString &text) {
    setText(text);
    setAccessibleName(text);
}

FormLabel::FormLabel(const QString &label, const QString &marker, bool required, QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setLabel(label, marker, required);
}

void FormLabel::setLabel(const QString &label, const QString &marker, bool required) {
    m_label = label;
    m_marker = marker;
    m_required = required;
    setAccessibleName(label);
    // The marker is only painted, so the requirement reaches assistive technology through this
    // description.
    setAccessibleDescription(required ? QStringLiteral("必填项") : QString());
    updateGeometry();
    update();
}

QFont FormLabel::labelFont() const { return uiFont(14, m_required ? QFont::DemiBold : QFont::Medium); }

QFont FormLabel::badgeFont() const {
    QFont f = uiFont(9, QFont::Medium);
    return f;
}

QSizeF FormLabel::badgeSize() const {
    const QFontMetricsF fm(badgeFont());
    // 9 px text at line height 1.1, 2 free left and right, 1 above and below.
    return {fm.horizontalAdvance(m_marker) + 4, 9 * 1.1 + 2};
}

QSize FormLabel::sizeHint() const {
    const QFontMetricsF fm(labelFont());
    qreal w = fm.horizontalAdvance(m_label);
    // Gap of 3 plus the badge: a 40.2 px label with a 22 px badge comes to 65.2, rounded up to 66,
    // and the extra pixel below makes 67.
    if (m_required) w += 3 + badgeSize().width();
    return {qCeil(w) + 1, qCeil(fm.height())};
}

QSize FormLabel::minimumSizeHint() const {
    const QSize s = sizeHint();
    // The badge keeps its full width and the label gives way: of the 16 px beside it, 3 are the
    // gap and the rest holds the elided text.
    return {m_required ? qCeil(badgeSize().width()) + 16 : 16, s.height()};
}

void FormLabel::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(theme.disabledOpacity);
    const QFontMetricsF fm(labelFont());
    qreal available = width();
    const QSizeF badge = m_required ? badgeSize() : QSizeF();
    if (m_required) available -= 3 + badge.width();
    const QString text = fm.elidedText(m_label, Qt::ElideRight, qMax<qreal>(0, available));
    p.setFont(labelFont());
    p.setPen(theme.colors.foreground);
    p.drawText(QRectF(0, 0, qMax<qreal>(0, available), height()), Qt::AlignLeft | Qt::AlignTop, text);
    if (m_required) {
        // Measured on the elided text, so the badge follows the visible words instead of the right
        // edge.
        const qreal x = fm.horizontalAdvance(text) + 3;
        // Top-aligned with the label and raised towards its cap height.
        const QRectF box(x, qMax<qreal>(0, (fm.ascent() - badge.height()) / 2), badge.width(), badge.height());
        p.fillPath(roundedPath(box, 3), theme.colors.destructive);
        p.setFont(badgeFont());
        p.setPen(theme.colors.destructiveForeground);
        p.drawText(box, Qt::AlignCenter, m_marker);
    }
}

FieldLabel::FieldLabel(const QString &label, QWidget *child, QWidget *parent)
    : QWidget(parent), m_label(new FormLabel(label, QString(), false, this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    setChild(child);
}

void FieldLabel::setLabel(const QString &label) { m_label->setLabel(label, QString(), false); }

void FieldLabel::setChild(QWidget *child) {
    // The same pointer again must return here, or the child just passed would be scheduled for
    // deletion. Otherwise the old child is deleted, and null leaves the label alone.
    if (child == m_child) return;
    if (m_child) m_child->deleteLater();
    m_child = child;
    if (child) static_cast<QVBoxLayout *>(layout())->addWidget(child);
}
