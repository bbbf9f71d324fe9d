/*
 * Shows a content widget in a scrolling card beside an anchor, as a child of the anchor's window.
 * The owner drives it: applyConfig() takes the content and the look, setOpen() shows or hides it,
 * and user input ends in requestClose(), which merely calls the owner's handler, so the card stays
 * until setOpen(false). While it is open, a filter on the application watches for presses and Esc.
 * reposition() works out the geometry on opening and again when the window size, the content or
 * the config changes.
 */
#include "app/widgets/app_popover.h"

#include "app/widgets/app_overlay.h"
#include "app/widgets/fit_scroll_area.h"
#include "app/widgets/kit_style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kWindowMargin = 8;

QColor surfaceColor(const Theme &theme, PopoverSurface surface) {
    switch (surface) {
    case PopoverSurface::Card: return theme.colors.card;
    case PopoverSurface::Muted: return theme.colors.muted;
    case PopoverSurface::Background: break;
    }
    return theme.colors.background;
}

}  // namespace

AppPopover::AppPopover(Config config)
    : QWidget(config.anchor ? config.anchor->window() : nullptr),
      m_window(config.anchor ? config.anchor->window() : nullptr), m_scroll(new FitScrollArea(this)) {
    auto *layout = new QVBoxLayout(this);
    // Keeps one pixel free on each side for the border drawn in paintEvent(); reposition() adds it
    // back as the 2 in its sizes.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_scroll);
    // Content that changes while open (lines shown or hidden) re-fits it.
    connect(m_scroll, &FitScrollArea::contentLayoutRequested, this, [this] {
        if (m_open) reposition();
    });
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    if (m_window) m_window->installEventFilter(this);
    applyConfig(std::move(config));
}

AppPopover::~AppPopover() {
    if (m_open) qApp->removeEventFilter(this);
}

void AppPopover::applyConfig(Config config) {
    QWidget *old = m_scroll->widget();
    if (old != config.content) {
        // Taken out first because setWidget() would delete the old content at once; deleteLater()
        // lets a handler still running inside it return.
        if (old) m_scroll->takeWidget()->deleteLater();
        if (config.content) {
            m_scroll->setWidget(config.content);
            // Has to follow setWidget(), which turns the fill on and would hide the painted
            // surface.
            config.content->setAutoFillBackground(false);
        }
    }
    m_config = std::move(config);
    if (m_scroll->widget()) m_scroll->widget()->setContentsMargins(m_config.padding);
    const Theme &theme = themeFor(this);
    DropShadow::Style style;
    style.radius = m_config.radius;
    // Opacity becomes an alpha of 0 to 255: 0.12 gives 31, 0.28 gives 71.
    style.color = QColor(0, 0, 0,
                         qRound(255 * (theme.isDark() ? m_config.shadowOpacityDark : m_config.shadowOpacityLight)));
    style.offset = QPointF(0, m_config.shadowOffsetY);
    style.blur = m_config.shadowBlur;
    if (!m_shadow && parentWidget())
        m_shadow = new DropShadow(this, style);
    else if (m_shadow)
        m_shadow->setStyle(style);
    if (m_open) reposition();
    update();
}

// Asking for the current state does nothing, so closed() marks a real change from open to closed.
void AppPopover::setOpen(bool open) {
    if (open == m_open) return;
    m_open = open;
    if (open) {
        static quint64 serial = 0;
        // The counter is shared by all popovers and only grows, so one that is opened again ranks
        // above those opened before.
        m_openSerial = ++serial;
        qApp->installEventFilter(this);
        m_focusBack = false;
        reposition();
        show();
        raise();
        if (m_config.takesFocus) cycleFocusWithin(this, true);
    } else {
        qApp->removeEventFilter(this);
        // Read before hide(), which takes the focus away from anything inside.
        const bool hadFocus = QApplication::focusWidget() && isAncestorOf(QApplication::focusWidget());
        hide();
        if ((hadFocus || m_focusBack) && m_config.anchor && m_config.anchor->isVisible())
            m_config.anchor->setFocus(Qt::OtherFocusReason);
        m_focusBack = false;
        // Comes last, when the state is already settled, so a handler may open the popover again.
        emit closed();
    }
}

void AppPopover::reposition() {
    if (!m_window || !m_config.anchor) return;
    // mapTo() needs m_window to be an ancestor of the anchor, so a new config must name an anchor
    // in the same window.
    const QRect anchor(m_config.anchor->mapTo(m_window, QPoint(0, 0)), m_config.anchor->size());
    QWidget *content = m_scroll->widget();
    const QSize hint = content
                           ? content->sizeHint().expandedTo(content->minimumSize()).boundedTo(content->maximumSize())
                           : QSize(0, 0);
    // A positive width is taken as it is, 0 means content plus border, and a negative one means
    // the anchor's width. With -1 and widenToContent, an anchor of 120 and content of 158 give
    // 160.
    int w = m_config.width > 0 ? m_config.width : (m_config.width < 0 ? anchor.width() : hint.width() + 2);
    if (m_config.width < 0 && m_config.widenToContent) w = qMax(w, hint.width() + 2);
    w = qMin(w, m_window->width() - 2 * kWindowMargin);
    // Inside the 1-pixel border; wrapped text counts at the width it gets.
    int natural = m_scroll->naturalHeight(w - 2) + 2;
    if (m_config.maxHeight > 0) natural = qMin(natural, m_config.maxHeight);
    // The 1 is there because QRect::bottom() is the last row inside. In a window 600 high, an
    // anchor at 500 with height 36 and gap 4 leaves 52 below and 488 above. A card of 200 then
    // flips to above and gets y = 296.
    const int below = m_window->height() - kWindowMargin - (anchor.bottom() + 1 + m_config.gap);
    const int above = anchor.top() - m_config.gap - kWindowMargin;
    // Flips only if the card does not fit and the other side has more room; where neither side
    // fits, the height is cut and the content scrolls.
    bool useBelow = m_config.side == PopoverSide::Below;
    if (useBelow && natural > below && above > below)
        useBelow = false;
    else if (!useBelow && natural > above && below > above)
        useBelow = true;
    m_flipped = useBelow != (m_config.side == PopoverSide::Below);
    const int h = qMax(1, qMin(natural, useBelow ? below : above));
    const int y = useBelow ? anchor.bottom() + 1 + m_config.gap : anchor.top() - m_config.gap - h;
    // The start edges line up; the window margin only pushes a popover whose
    // anchor would put it past the window's right edge.
    const int minX = qMin(kWindowMargin, qMax(0, anchor.left()));
    const int x = qBound(minX, anchor.left(), qMax(minX, m_window->width() - kWindowMargin - w));
    setGeometry(x, y, w, h);
}

void AppPopover::requestClose() {
    if (m_config.onOpenChangeRequested) {
        // Calls a copy, since the handler may apply a new config and so destroy the function while
        // it runs.
        auto request = m_config.onOpenChangeRequested;
        request(false);
    }
}

bool AppPopover::isTopmostOpen() const {
    if (!m_open || !m_window) return false;
    for (const AppPopover *other : m_window->findChildren<AppPopover *>())
        if (other != this && other->m_open && other->m_openSerial > m_openSerial) return false;
    return true;
}

bool AppPopover::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Resize && m_open) reposition();
    if (m_open && m_config.takesFocus && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        auto *target = qobject_cast<QWidget *>(watched);
        // Esc is left alone for other windows, for a popover opened later and while a modal
        // overlay is open. Otherwise it is consumed here, before the focused widget sees it.
        if (target && target->window() == m_window && isTopmostOpen() && !AppOverlay::modalOpen(m_window)) {
            m_focusBack = true;
            requestClose();
            return true;
        }
    }
    if (m_open && event->type() == QEvent::MouseButtonPress) {
        auto *target = qobject_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The same press reaches the filter once per widget it propagates to,
        // and first for the window itself, which is no widget: only the
        // first widget that sees a press decides.
        const bool repeated = target && mouse->timestamp() == m_lastPress && m_lastPress != 0;
        if (target) m_lastPress = mouse->timestamp();
        if (target && !repeated) {
            const QPoint global = mouse->globalPosition().toPoint();
            const bool inPopover = rect().contains(mapFromGlobal(global));
            // A press on the anchor asks for nothing, so an anchor that toggles on click does not
            // close the popover on press and reopen it on release.
            const bool inAnchor = m_config.anchor &&
                                  m_config.anchor->rect().contains(m_config.anchor->mapFromGlobal(global));
            // A press inside a popover opened after this one (a select
            // menu inside it) is not outside.
            bool inLaterPopover = false;
            for (QWidget *w = target; w; w = w->parentWidget())
                if (auto *other = qobject_cast<AppPopover *>(w);
                    other && other != this && other->m_openSerial > m_openSerial)
                    inLaterPopover = true;
            if (!inPopover && !inAnchor && !inLaterPopover) requestClose();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool AppPopover::focusNextPrevChild(bool next) {
    // Qt passes Tab from the focused child up through its parents, so it arrives here; without any
    // tab stop inside, the normal focus order applies.
    if (m_config.takesFocus && m_open && cycleFocusWithin(this, next)) return true;
    return QWidget::focusNextPrevChild(next);
}

void AppPopover::keyPressEvent(QKeyEvent *event) {
    // Serves popovers that do not take focus: Esc gets here when the focus is inside and no child
    // used the key.
    if (event->key() == Qt::Key_Escape) {
        m_focusBack = true;
        requestClose();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppPopover::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the centre of the 1-pixel pen on pixel centres, so the border stays
    // sharp and inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedPath(r, m_config.radius);
    p.fillPath(shape, surfaceColor(theme, m_config.surface));
    if (m_config.border) {
        p.setPen(QPen(theme.colors.border, 1));
        p.drawPath(shape);
    }
}
