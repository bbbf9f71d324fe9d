/*
 * Paints cards, badges and progress bars from the current theme, and builds a titled panel card
 * out of a plain one. PanelCard uses the inner card's own layout as its column, so the widgets it
 * is given end up inside that card. Its applyConfig compares the new config with the stored one to
 * decide what to delete, and stores the new one only afterwards. The progress bar repaints on a
 * timer only while it is visible and has no value.
 */
#include "app/widgets/app_card.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/section_heading.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

AppCard::AppCard(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(8);
}

void AppCard::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedPath(r, theme.card.radius, theme.card.superellipse);
    p.fillPath(shape, theme.colors.card);
    if (theme.card.hasBorder()) {
        QColor border = theme.colors.border;
        // Multiplies the colour's own alpha instead of replacing it: 0.5 at a borderOpacity of 0.5
        // gives 0.25.
        border.setAlphaF(float(border.alphaF() * theme.card.borderOpacity));
        p.setPen(QPen(border, 1));
        p.drawPath(shape);
    }
}

// ---- PanelCard

PanelCard::PanelCard(Config config, QWidget *parent)
    : QWidget(parent), m_card(new AppCard(this)), m_heading(new SectionHeading), m_headingRow(new QHBoxLayout),
      m_column(m_card->content()) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    outer->addWidget(m_card);
    m_headingRow->setContentsMargins(0, 0, 0, 0);
    m_headingRow->setSpacing(8);
    m_headingRow->addWidget(m_heading, 1, Qt::AlignVCenter);
    // The column is the card's layout, fetched in the initialiser list; this needs m_card to be
    // declared before m_column.
    m_column->setSpacing(8);
    // Joining the column also gives the heading, created without a parent, to the card.
    m_column->addLayout(m_headingRow);
    applyConfig(std::move(config));
}

void PanelCard::applyConfig(Config config) {
    // An unchanged trailing widget stays where it is; only a replaced one is deleted.
    if (m_config.trailing != config.trailing) {
        if (m_config.trailing) m_config.trailing->deleteLater();
        if (config.trailing) m_headingRow->addWidget(config.trailing, 0, Qt::AlignVCenter);
    }
    // A widget listed in both configs survives. From A, B to B, C, only A is deleted.
    for (QWidget *old : m_config.children)
        if (old && !config.children.contains(old)) old->deleteLater();
    for (QWidget *child : config.children) {
        // Taking each child out and appending it again gives kept children the new order too; the
        // heading row is not touched and stays on top.
        m_column->removeWidget(child);
        m_column->addWidget(child);
    }
    m_config = std::move(config);
    m_heading->setHeadingText(m_config.title);
    m_column->setContentsMargins(m_config.padding);
}

// ---- AppBadge

AppBadge::AppBadge(const QString &text, BadgeVariant variant, QWidget *parent)
    : QWidget(parent), m_text(text), m_variant(variant) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void AppBadge::setText(const QString &text) {
    m_text = text;
    setAccessibleName(text);
    // The size policy is fixed, so the layout has to ask for the new hint or the new text would be
    // cut.
    updateGeometry();
    update();
}

void AppBadge::setVariant(BadgeVariant variant) {
    m_variant = variant;
    update();
}

QSize AppBadge::sizeHint() const {
    const QFontMetrics fm(uiFont(12, QFont::DemiBold));
    // Leaves 8 at each side and 2 above and below the centred text. The font must be the one
    // paintEvent uses.
    return {fm.horizontalAdvance(m_text) + 16, fm.height() + 4};
}

void AppBadge::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    const ThemeColors &c = theme.colors;
    QColor fill, text, border = Qt::transparent;
    switch (m_variant) {
    case BadgeVariant::Primary:
        fill = c.primary;
        text = c.primaryForeground;
        break;
    case BadgeVariant::Secondary:
        fill = c.secondary;
        text = c.secondaryForeground;
        break;
    case BadgeVariant::Outline:
        fill = Qt::transparent;
        text = c.foreground;
        border = c.border;
        break;
    case BadgeVariant::Destructive:
        fill = c.destructive;
        text = c.destructiveForeground;
        break;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes both ends round.
    const QPainterPath shape = roundedPath(r, r.height() / 2);
    p.fillPath(shape, fill);
    if (border.alpha() > 0) {
        p.setPen(QPen(border, 1));
        p.drawPath(shape);
    }
    p.setFont(uiFont(12, QFont::DemiBold));
    p.setPen(text);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

// ---- AppProgressBar

AppProgressBar::AppProgressBar(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("进度"));
}

void AppProgressBar::setValue(std::optional<double> value) {
    // 1.4 becomes 1 and -0.2 becomes 0; no value stays no value.
    if (value) value = qBound(0.0, *value, 1.0);
    m_value = value;
    // While the bar is hidden no timer starts here; showEvent does it later. An m_timer of 0 means
    // that none is running.
    if (isVisible() && !m_value && !m_timer)
        m_timer = startTimer(16);
    else if (m_value && m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    update();
}

void AppProgressBar::showEvent(QShowEvent *) {
    if (!m_value && !m_timer) m_timer = startTimer(16);
}

void AppProgressBar::hideEvent(QHideEvent *) {
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void AppProgressBar::timerEvent(QTimerEvent *) {
    // At 0.012 every 16 ms a pass takes about 83 ticks, or 1.3 seconds.
    m_phase = std::fmod(m_phase + 0.012, 1.0);
    update();
}

void AppProgressBar::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    QColor track = theme.colors.primary;
    track.setAlphaF(0.2f);
    p.fillPath(roundedPath(r, r.height() / 2), track);
    QRectF bar;
    if (m_value) {
        bar = QRectF(r.left(), r.top(), r.width() * *m_value, r.height());
    } else {
        const qreal w = r.width() * 0.35;
        // The segment starts and ends just outside the track, so the jump back is not seen: at a
        // width of 200 it is 70 wide, and its left edge runs from -70 through 65 at half phase to
        // 200.
        bar = QRectF(r.left() - w + (r.width() + w) * m_phase, r.top(), w, r.height()).intersected(r);
    }
    if (bar.width() > 0) {
        // Keeps a very short bar inside the track's round end.
        p.setClipPath(roundedPath(r, r.height() / 2));
        p.fillPath(roundedPath(bar, r.height() / 2), theme.colors.primary);
    }
}
