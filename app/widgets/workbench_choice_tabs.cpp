/*
 * Draws a row of equal-width tabs and turns clicks and the Left and Right keys into calls of the
 * owner's callback. Input goes through request(), and the selection moves once the owner passes a
 * new index to applyConfig(). That call either places the indicator directly or starts the
 * animation, whose ticks write m_indicator and repaint. Painting and hit testing share tabRect(),
 * so what is drawn and what is clickable stay aligned.
 */
#include "app/widgets/workbench_choice_tabs.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/kit_style.h"

#include <QEasingCurve>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {

constexpr int kHeight = 36;
constexpr qreal kInset = 3;
constexpr qreal kRadius = 10;
constexpr int kLabelPadding = 2;
constexpr int kDurationMs = 300;

}  // namespace

WorkbenchChoiceTabs::WorkbenchChoiceTabs(Config config, QWidget *parent)
    : QWidget(parent), m_animation(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation->setDuration(kDurationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_indicator = v.toReal();
        update();
    });
    // Set before applyConfig(), which sees an empty label list on this first call and so places
    // the indicator without a slide.
    m_indicator = config.index;
    applyConfig(std::move(config));
}

void WorkbenchChoiceTabs::applyConfig(Config config) {
    const int oldIndex = m_config.index;
    // Both old values must be read before m_config is overwritten below.
    const bool first = m_config.labels.isEmpty();
    m_config = std::move(config);
    const bool interactive = static_cast<bool>(m_config.onChanged);
    setFocusPolicy(interactive ? Qt::StrongFocus : Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
    // A focus policy of NoFocus does not take away focus already held, so it is dropped here.
    if (!interactive && hasFocus()) clearFocus();
    setAccessibleName(m_config.labels.value(m_config.index));
    setAccessibleDescription(m_config.labels.join(QStringLiteral(" / ")));
    if (first || m_config.index == oldIndex) {
        // A rebuild with the same index must not cut a running slide short; that slide already
        // ends at this index.
        if (m_animation->state() != QAbstractAnimation::Running) m_indicator = m_config.index;
    } else {
        m_animation->stop();
        // Starting from the drawn position avoids a jump when the target changes midway: a slide
        // from 0 to 2 caught at 1.3 and sent back to 0 runs from 1.3. Start and end are both
        // qreal, since the animation interpolates between values of one type.
        m_animation->setStartValue(m_indicator);
        m_animation->setEndValue(qreal(m_config.index));
        m_animation->start();
    }
    updateGeometry();
    update();
}

QRectF WorkbenchChoiceTabs::tabRect(int index) const {
    // At least 1, so an empty label list does not divide by zero. With three labels and a width of
    // 306, each tab is (306 - 6) / 3 = 100 wide and tab 1 starts at x = 103.
    const int n = qMax(1, int(m_config.labels.size()));
    const qreal w = (width() - 2 * kInset) / n;
    return QRectF(kInset + w * index, kInset, w, height() - 2 * kInset);
}

QRectF WorkbenchChoiceTabs::indicatorRect() const {
    const QRectF first = tabRect(0);
    return first.translated(first.width() * m_indicator, 0);
}

QSize WorkbenchChoiceTabs::sizeHint() const {
    // Measured in the heavier font of the selected tab, so the hint does not depend on which tab
    // is selected.
    const QFontMetrics fm(uiFont(14, QFont::DemiBold));
    int widest = 0;
    for (const QString &l : m_config.labels)
        widest = qMax(widest, fm.horizontalAdvance(l));
    return {int(2 * kInset) + int(m_config.labels.size()) * (widest + 2 * kLabelPadding + 16), kHeight};
}

QSize WorkbenchChoiceTabs::minimumSizeHint() const { return {int(m_config.labels.size()) * 24, kHeight}; }

void WorkbenchChoiceTabs::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(QRectF(rect()), kRadius, true), theme.colors.card);
    // An index outside the labels draws no indicator, and the loop below then selects no label.
    if (m_config.index >= 0 && m_config.index < m_config.labels.size())
        p.fillPath(roundedPath(indicatorRect(), kRadius, true), theme.colors.primary);
    for (int i = 0; i < m_config.labels.size(); ++i) {
        const bool selected = i == m_config.index;
        const QFont f = uiFont(14, selected ? QFont::DemiBold : QFont::Medium);
        p.setFont(f);
        p.setPen(selected ? theme.colors.primaryForeground : theme.colors.foreground);
        const QRectF r = tabRect(i).adjusted(kLabelPadding, 0, -kLabelPadding, 0);
        p.drawText(r, Qt::AlignCenter, QFontMetricsF(f).elidedText(m_config.labels[i], Qt::ElideRight, r.width()));
    }
    if (m_keyboardFocus && hasFocus()) paintFocusRing(p, QRectF(rect()), kRadius, theme);
}

void WorkbenchChoiceTabs::request(int index) {
    if (!m_config.onChanged || index < 0 || index >= m_config.labels.size()) return;
    // The callback may call applyConfig(), which replaces m_config.onChanged while it runs; the
    // copy keeps the callable alive until it returns.
    auto changed = m_config.onChanged;
    changed(index);
}

void WorkbenchChoiceTabs::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < m_config.labels.size(); ++i)
        if (tabRect(i).contains(event->position())) request(i);
}

// At either end the neighbour index is out of range and request() drops it, so the selection does
// not wrap around.
void WorkbenchChoiceTabs::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Left)
        request(m_config.index - 1);
    else if (event->key() == Qt::Key_Right)
        request(m_config.index + 1);
    else
        QWidget::keyPressEvent(event);
}

void WorkbenchChoiceTabs::focusInEvent(QFocusEvent *event) {
    m_keyboardFocus = showsRingFor(event->reason());
    QWidget::focusInEvent(event);
    update();
}

void WorkbenchChoiceTabs::focusOutEvent(QFocusEvent *event) {
    m_keyboardFocus = false;
    QWidget::focusOutEvent(event);
    update();
}
