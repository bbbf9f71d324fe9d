/*
 * Turns mouse and key input into stops, whole numbers from 0 to divisions, and reports the value
 * at each newly reached one. Both kinds of input end in moveTo(), which compares the stop with
 * m_lastReported to avoid reporting it twice. During a drag the thumb follows m_dragValue;
 * otherwise it follows the owner's config, so a key press moves the thumb only once the owner
 * applies the reported value. SliderRow adds no input handling: it derives the divisions from a
 * step and passes its config on.
 */
#include "app/widgets/value_slider.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/kit_style.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr qreal kThumbRadius = 8;
constexpr qreal kTrackHeight = 4;
constexpr int kTrackArea = 24;
constexpr int kLabelGap = 6;

// Assistive technology reads the slider as a value with two decimals.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Slider) {}
    ValueSlider *slider() const { return static_cast<ValueSlider *>(widget()); }
    void *interface_cast(QAccessible::InterfaceType t) override {
        // The second base class must be handed out here, or assistive technology would find no
        // value interface on the slider.
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return slider()->valueText();
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return slider()->config().label;
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->shownValue(); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return slider()->config().max; }
    QVariant minimumValue() const override { return slider()->config().min; }
    QVariant minimumStepSize() const override { return slider()->valueAtStop(1) - slider()->valueAtStop(0); }
};

QAccessibleInterface *sliderFactory(const QString &className, QObject *object) {
    // Null for other class names lets Qt go on to other factories.
    if (className == QLatin1String("ValueSlider") && object && object->isWidgetType())
        return new SliderAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

}  // namespace

ValueSlider::ValueSlider(Config config, QWidget *parent) : QWidget(parent) {
    // A function-local static runs its initializer once, so the factory is installed with the
    // first slider and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(sliderFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyConfig(std::move(config));
}

void ValueSlider::applyConfig(Config config) {
    // At least 1, because valueAtStop() and moveTo() divide by it.
    config.divisions = qMax(1, config.divisions);
    m_config = std::move(config);
    setEnabled(static_cast<bool>(m_config.onChanged));
    setAccessibleName(m_config.label);
    updateGeometry();
    update();
}

double ValueSlider::shownValue() const {
    // qBound() needs its lower limit first, so the ends are sorted; a config whose max lies below
    // its min still clamps correctly.
    const double lo = qMin(m_config.min, m_config.max), hi = qMax(m_config.min, m_config.max);
    return qBound(lo, m_dragging ? m_dragValue : m_config.value, hi);
}

double ValueSlider::fraction() const {
    const double span = m_config.max - m_config.min;
    // An empty range puts the thumb at the left end instead of dividing by zero. A reversed range
    // works too: value 8 from 10 to 0 gives (8 − 10) / (0 − 10) = 0.2.
    return span == 0 ? 0 : (shownValue() - m_config.min) / span;
}

double ValueSlider::valueAtStop(int stop) const {
    return m_config.min + (m_config.max - m_config.min) * (double(stop) / m_config.divisions);
}

QString ValueSlider::valueText() const { return QString::number(shownValue(), 'f', 2); }

QRectF ValueSlider::trackRect() const {
    const qreal top = m_config.label.isEmpty() ? 0 : QFontMetricsF(uiFont(14, QFont::Medium)).height() + kLabelGap;
    // The track is inset by the thumb's radius on both sides, so the thumb is not cut off at the
    // first and last stop. The width stays at least 1 because stopAt() divides by it.
    return QRectF(kThumbRadius, top + (kTrackArea - kTrackHeight) / 2, qMax<qreal>(1, width() - 2 * kThumbRadius),
                  kTrackHeight);
}

QSize ValueSlider::sizeHint() const {
    const int label = m_config.label.isEmpty() ? 0
                                               : qCeil(QFontMetricsF(uiFont(14, QFont::Medium)).height()) + kLabelGap;
    return {200, label + kTrackArea};
}

QSize ValueSlider::minimumSizeHint() const { return {60, sizeHint().height()}; }

int ValueSlider::stopAt(qreal x) const {
    const QRectF track = trackRect();
    // In a widget 216 wide the track runs from 8 to 208. With 10 divisions, x = 59 gives 51 / 200
    // = 0.255, then 2.55, so stop 3. Positions outside the track give the nearest end.
    const qreal f = qBound<qreal>(0, (x - track.left()) / track.width(), 1);
    return qRound(f * m_config.divisions);
}

int ValueSlider::shownStop() const { return qRound(fraction() * m_config.divisions); }

void ValueSlider::moveTo(int stop, bool showTip) {
    // Key handling passes stops beyond either end and relies on this clamp.
    stop = qBound(0, stop, m_config.divisions);
    m_dragValue = valueAtStop(stop);
    if (stop != m_lastReported) {
        m_lastReported = stop;
        if (m_config.onChanged) {
            // The callback may well lead the owner to call applyConfig(), which replaces
            // m_config.onChanged; the copy keeps the running function alive meanwhile.
            auto changed = m_config.onChanged;
            changed(valueAtStop(stop));
        }
    }
    if (showTip) {
        const QRectF track = trackRect();
        const QPoint at(qRound(track.left() + track.width() * (double(stop) / m_config.divisions)),
                        qRound(track.top()) - 28);
        QToolTip::showText(mapToGlobal(at), QString::number(valueAtStop(stop), 'f', 2), this);
    }
    QAccessibleValueChangeEvent event(this, valueAtStop(stop));
    QAccessible::updateAccessibility(&event);
    update();
}

void ValueSlider::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) return QWidget::mousePressEvent(event);
    // Taken before m_dragging is set, while shownStop() still reads the owner's value. A press on
    // the stop already shown therefore reports nothing: a value of 0.34 with 10 divisions from 0
    // to 1 counts as stop 3, and the thumb merely sits at 0.3 until the release.
    m_lastReported = shownStop();
    m_dragValue = shownValue();
    m_dragging = true;
    moveTo(stopAt(event->position().x()), true);
}

void ValueSlider::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragging) moveTo(stopAt(event->position().x()), true);
}

void ValueSlider::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_dragging) return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    // No stop is -1, so the next interaction starts without a remembered one. From here the thumb
    // shows the owner's value again, wherever the drag ended.
    m_lastReported = -1;
    QToolTip::hideText();
    update();
}

void ValueSlider::keyPressEvent(QKeyEvent *event) {
    // A tenth of the stops per page: 10 of 100 divisions, but 1 when there are fewer than 20.
    const int page = qMax(1, m_config.divisions / 10);
    int delta = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down: delta = -1; break;
    case Qt::Key_Right:
    case Qt::Key_Up: delta = 1; break;
    case Qt::Key_PageDown: delta = -page; break;
    case Qt::Key_PageUp: delta = page; break;
    // A full range down from wherever the thumb is; moveTo() clamps the result to stop 0, and End
    // reaches the last stop the same way.
    case Qt::Key_Home: delta = -m_config.divisions; break;
    case Qt::Key_End: delta = m_config.divisions; break;
    default: return QWidget::keyPressEvent(event);
    }
    // Remembering the current stop keeps a key pressed at the end of the range from reporting that
    // end again.
    m_lastReported = shownStop();
    moveTo(shownStop() + delta, false);
    m_lastReported = -1;
}

void ValueSlider::focusInEvent(QFocusEvent *event) {
    // Only focus that arrives by Tab or Backtab draws the halo; a click focuses the slider without
    // it.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QWidget::focusInEvent(event);
    update();
}

void ValueSlider::focusOutEvent(QFocusEvent *event) {
    m_keyboardFocus = false;
    QWidget::focusOutEvent(event);
    update();
}

void ValueSlider::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(theme.disabledOpacity);
    if (!m_config.label.isEmpty()) {
        const QFont f = uiFont(14, QFont::Medium);
        p.setFont(f);
        p.setPen(theme.colors.foreground);
        p.drawText(QRectF(0, 0, width(), QFontMetricsF(f).height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(f).elidedText(m_config.label, Qt::ElideRight, width()));
    }
    const QRectF track = trackRect();
    p.fillPath(roundedPath(track, kTrackHeight / 2), theme.colors.secondary);
    const qreal x = track.left() + track.width() * fraction();
    p.fillPath(roundedPath(QRectF(track.left(), track.top(), x - track.left(), track.height()), kTrackHeight / 2),
               theme.colors.primary);
    const QPointF centre(x, track.center().y());
    if (m_keyboardFocus && hasFocus()) {
        QColor halo = theme.colors.primary;
        halo.setAlphaF(0.25);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(centre, kThumbRadius + 4, kThumbRadius + 4);
    }
    p.setPen(QPen(theme.colors.primary, 2));
    p.setBrush(theme.colors.background);
    // Radius 7 plus half of the 2-wide pen reaches 8, exactly the inset of the track.
    p.drawEllipse(centre, kThumbRadius - 1, kThumbRadius - 1);
}

// ---- SliderRow

int SliderRow::divisionsFor(double min, double max, double step) {
    // Written as a negation so that a NaN step is caught along with zero and negative ones.
    if (!(step > 0)) return 1;
    // A step that does not divide the range is adjusted to fit: 0 to 1 by 0.3 gives 3 divisions,
    // with stops a third apart. A reversed range gives 1.
    return qMax(1, int(std::lround((max - min) / step)));
}

SliderRow::SliderRow(Config config, QWidget *parent) : QWidget(parent), m_slider(new ValueSlider({}, this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_slider);
    setFocusProxy(m_slider);
    applyConfig(std::move(config));
}

void SliderRow::applyConfig(Config config) {
    m_config = std::move(config);
    // The values are matched to ValueSliderConfig by position, so its field order matters here.
    // The two spaces make the label non-empty even without text or unit, so the row keeps its
    // label line.
    m_slider->applyConfig({m_config.value, m_config.min, m_config.max,
                           divisionsFor(m_config.min, m_config.max, m_config.step), m_config.onChanged,
                           m_config.label + QStringLiteral("  ") + m_config.unit});
}
