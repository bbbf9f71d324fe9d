/*
 * Draws a slim scroll bar and installs it in scroll areas. A proxy style shared by the bars
 * supplies the geometry, and both QScrollBar's mouse handling and paintEvent take the thumb
 * rectangle from it, so what is drawn is also what can be dragged. Hover changes only the thumb's
 * opacity. useKitScrollBars swaps the bars of an area and can be called again on the same one.
 */
#include "app/widgets/kit_scroll_bar.h"

#include "app/widgets/kit_style.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionSlider>

namespace {

constexpr int kSliderMin = 28;

// The geometry of the bar: the whole length is the groove, no arrow
// buttons, the thumb sized by the page. Mouse handling of QScrollBar asks
// the style for these rectangles, so the bar drags and pages as usual.
class KitScrollStyle : public QProxyStyle {
public:
    KitScrollStyle() : QProxyStyle() {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
        if (metric == PM_ScrollBarExtent) return KitScrollBar::kExtent;
        if (metric == PM_ScrollBarSliderMin) return kSliderMin;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar) return QProxyStyle::subControlRect(control, option, sub, widget);
        const QRect r = bar->rect;
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const int length = horizontal ? r.width() : r.height();
        const int range = bar->maximum - bar->minimum;
        int thumb = length;
        // The thumb's share of the groove is the page's share of the whole content. With length
        // 200, page 100 and range 300 it is 200 * 100 / 400 = 50; with range 1900 it would be 10
        // and is raised to 28. A groove shorter than 28 is filled by the thumb, and qint64 keeps
        // the product from overflowing.
        if (range > 0)
            thumb = qBound(qMin(kSliderMin, length), int(qint64(length) * bar->pageStep / (range + bar->pageStep)),
                           length);
        // The thumb travels over what it leaves free of the groove, so at the maximum its end
        // meets the groove's end.
        const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb,
                                                  bar->upsideDown);
        auto span = [&](int from, int size) {
            return horizontal ? QRect(r.left() + from, r.top(), size, r.height())
                              : QRect(r.left(), r.top() + from, r.width(), size);
        };
        switch (sub) {
        case SC_ScrollBarSubLine:
        case SC_ScrollBarAddLine: return {};
        case SC_ScrollBarGroove: return r;
        case SC_ScrollBarSlider: return span(start, thumb);
        // The two page areas and the thumb cover the groove without gap or overlap, so a press
        // beside the thumb pages.
        case SC_ScrollBarSubPage: return span(0, start);
        case SC_ScrollBarAddPage: return span(start + thumb, length - start - thumb);
        default: return QProxyStyle::subControlRect(control, option, sub, widget);
        }
    }
};

QStyle *kitScrollStyle() {
    // QWidget::setStyle takes no ownership, so the application owns the shared style. The QPointer
    // turns null when the application object is destroyed, and a later call then makes a new style
    // instead of using a dangling one.
    static QPointer<KitScrollStyle> style;
    if (!style) {
        style = new KitScrollStyle;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

KitScrollBar::KitScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent) {
    setStyle(kitScrollStyle());
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

void KitScrollBar::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QScrollBar::enterEvent(event);
}

void KitScrollBar::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QScrollBar::leaveEvent(event);
}

void KitScrollBar::paintEvent(QPaintEvent *) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    // With nothing to scroll the bar stays blank.
    if (option.maximum <= option.minimum) return;
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    const Theme &theme = themeFor(this);
    QColor color = theme.colors.mutedForeground;
    color.setAlphaF(isSliderDown() ? 0.75f : (m_hovered ? 0.6f : 0.4f));
    QRectF thumb(slider);
    // (10 - 6) / 2 = 2 on each side centres the thumb across the bar.
    const qreal inset = (KitScrollBar::kExtent - kThumb) / 2.0;
    thumb = orientation() == Qt::Vertical ? thumb.adjusted(inset, 2, -inset, -2) : thumb.adjusted(2, inset, -2, -inset);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(thumb, kThumb / 2.0), color);
}

void useKitScrollBars(QAbstractScrollArea *area) {
    if (!area) return;
    area->setFocusPolicy(Qt::NoFocus);
    // A bar already replaced is kept, along with its value and connections. Otherwise the area
    // takes ownership of the new bar and deletes the old one.
    if (!qobject_cast<KitScrollBar *>(area->verticalScrollBar()))
        area->setVerticalScrollBar(new KitScrollBar(Qt::Vertical));
    if (!qobject_cast<KitScrollBar *>(area->horizontalScrollBar()))
        area->setHorizontalScrollBar(new KitScrollBar(Qt::Horizontal));
}
