#include "app/widgets/fit_scroll_area.h"

#include "app/widgets/kit_scroll_bar.h"

#include <QEvent>
#include <QScrollBar>

FitScrollArea::FitScrollArea(QWidget *parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useKitScrollBars(this);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

int FitScrollArea::naturalHeight(int width) const {
    const QWidget *content = widget();
    if (!content) return 0;
    // As wide as the area makes it (widgetResizable): within its own bounds.
    const int minW = qMax(content->minimumWidth(), content->minimumSizeHint().width());
    width = qBound(minW, width, qMax(minW, content->maximumWidth()));
    int h = content->hasHeightForWidth() ? content->heightForWidth(width) : -1;
    if (h < 0) h = content->sizeHint().expandedTo(content->minimumSizeHint()).height();
    return qBound(content->minimumHeight(), h, content->maximumHeight());
}

QSize FitScrollArea::room() const {
    const QMargins margins = viewportMargins();
    const int frame = 2 * frameWidth();
    return size() - QSize(frame + margins.left() + margins.right(), frame + margins.top() + margins.bottom());
}

bool FitScrollArea::viewportEvent(QEvent *event) {
    const bool handled = QScrollArea::viewportEvent(event);
    // The content's size hint changed: a content widget without a layout
    // posts this to its parent (the viewport) from updateGeometry(), one with
    // a layout once that layout has taken the change. The card around this
    // area must hear of it to re-fit, and the bar is decided again once the
    // card has done so (a later turn).
    if (event->type() == QEvent::LayoutRequest && widget()) {
        updateGeometry();
        emit contentLayoutRequested();
        if (!m_settlePending) {
            m_settlePending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_settlePending = false;
                    settleScrollBar();
                },
                Qt::QueuedConnection);
        }
    }
    return handled;
}

void FitScrollArea::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    settleScrollBar();
}

void FitScrollArea::settleScrollBar() {
    if (!widget()) return;
    // Judged at the full width: a bar that is on narrows the viewport, and
    // wrapped text measured there would keep it on.
    const QSize space = room();
    const Qt::ScrollBarPolicy policy = naturalHeight(space.width()) <= space.height() ? Qt::ScrollBarAlwaysOff
                                                                                      : Qt::ScrollBarAlwaysOn;
    if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
}
