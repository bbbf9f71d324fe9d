#include "app/widgets/app_overlay.h"

#include "app/widgets/kit_style.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace {

constexpr char kOverlayProperty[] = "_zelvanor_overlay";

}  // namespace

AppOverlay::AppOverlay(QWidget *context, bool fullWindow, bool modal)
    : QWidget(context ? context->window() : nullptr), m_window(context ? context->window() : nullptr),
      m_fullWindow(fullWindow), m_modal(modal) {
    setProperty(kOverlayProperty, true);
    if (m_window) {
        m_window->installEventFilter(this);
        if (fullWindow) setGeometry(m_window->rect());
    }
}

AppOverlay::~AppOverlay() { emitFinished(); }

void AppOverlay::emitFinished() {
    if (m_finished) return;
    m_finished = true;
    emit finished();
}

void AppOverlay::finish() {
    if (m_finished) return;
    hide();
    emitFinished();
    deleteLater();
}

bool AppOverlay::modalOpen(const QWidget *widget) {
    const QWidget *window = widget ? widget->window() : nullptr;
    if (!window) return false;
    for (const AppOverlay *overlay : window->findChildren<AppOverlay *>(QString(), Qt::FindDirectChildrenOnly))
        if (overlay->isModal() && !overlay->isFinished()) return true;
    return false;
}

bool AppOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::Resize) {
        if (m_fullWindow) setGeometry(m_window->rect());
        windowResized();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Focus inside overlays

namespace {

bool isTabStop(const QWidget *w, const QWidget *container) {
    return w->isVisibleTo(container) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// The children of `parent` that are tab stops or hold one, in reading order:
// rows from top to bottom, each from left to right. A child joins the row of
// the row's first child when its vertical centre lies within that child's
// height. Children at the same place keep their order among the children.
QList<QWidget *> childrenInReadingOrder(const QWidget *parent, const QList<QWidget *> &stops) {
    QList<QWidget *> children;
    for (QWidget *child : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isWindow()) continue;
        for (QWidget *stop : stops)
            if (stop == child || child->isAncestorOf(stop)) {
                children << child;
                break;
            }
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const QWidget *a, const QWidget *b) { return a->geometry().top() < b->geometry().top(); });
    QList<QWidget *> ordered;
    for (qsizetype first = 0; first < children.size();) {
        const QRect band = children[first]->geometry();
        qsizetype end = first + 1;
        while (end < children.size() && children[end]->geometry().center().y() <= band.bottom())
            ++end;
        QList<QWidget *> row = children.mid(first, end - first);
        std::stable_sort(row.begin(), row.end(), [](const QWidget *a, const QWidget *b) {
            return a->geometry().left() < b->geometry().left();
        });
        ordered << row;
        first = end;
    }
    return ordered;
}

// `stops` are the tab stops inside `parent`.
void appendInReadingOrder(const QWidget *parent, const QList<QWidget *> &stops, QList<QWidget *> &out) {
    for (QWidget *child : childrenInReadingOrder(parent, stops)) {
        QList<QWidget *> inside;
        for (QWidget *stop : stops)
            if (stop == child)
                out << child;
            else if (child->isAncestorOf(stop))
                inside << stop;
        if (!inside.isEmpty()) appendInReadingOrder(child, inside, out);
    }
}

// The focus widget of the container's window: under an X server the window
// may not be the active one yet while its keys already arrive, and then the
// application reports no focus widget at all.
QWidget *focusWithin(const QWidget *container) {
    QWidget *focus = QApplication::focusWidget();
    if (!focus && container->window()) focus = container->window()->focusWidget();
    return focus;
}

}  // namespace

QList<QWidget *> tabStopsWithin(const QWidget *container) {
    QList<QWidget *> stops;
    if (!container) return stops;
    for (QWidget *w : container->findChildren<QWidget *>())
        if (isTabStop(w, container)) stops << w;
    // The order on screen, not the order the widgets were made or joined
    // their parents in (the window's focus chain): a layout that inserts a
    // row above others, or a row that places its items itself, would
    // otherwise send Tab across the dialog.
    QList<QWidget *> ordered;
    appendInReadingOrder(container, stops, ordered);
    for (QWidget *stop : stops)
        if (!ordered.contains(stop)) ordered << stop;
    return ordered;
}

FocusPlace::FocusPlace(const QWidget *focus) {
    if (!focus) return;
    m_kind = focus->metaObject()->className();
    m_name = focus->accessibleName();
    for (QWidget *w = focus->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        m_ancestors << w;
}

QWidget *FocusPlace::find() const {
    for (const QPointer<QWidget> &ancestor : m_ancestors) {
        if (!ancestor || !ancestor->isVisible() || !ancestor->isEnabled()) continue;
        if (!m_name.isEmpty())
            for (QWidget *w : tabStopsWithin(ancestor))
                if (w->accessibleName() == m_name && m_kind == w->metaObject()->className()) return w;
        return ancestor;
    }
    return nullptr;
}

bool cycleFocusWithin(const QWidget *container, bool next) {
    const QList<QWidget *> ordered = tabStopsWithin(container);
    if (ordered.isEmpty()) return false;
    const int at = int(ordered.indexOf(focusWithin(container)));
    const int n = int(ordered.size());
    const int target = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : -1) + n) % n;
    ordered[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QWidget *firstTextEntryWithin(const QWidget *container) {
    for (QWidget *w : tabStopsWithin(container)) {
        if (auto *edit = qobject_cast<QLineEdit *>(w); edit && !edit->isReadOnly()) return w;
        if (qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w))
            return w;
    }
    return nullptr;
}

// ---- DropShadow

DropShadow::DropShadow(QWidget *target, Style style)
    : QWidget(target->parentWidget()), m_target(target), m_style(style) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
}

void DropShadow::setStyle(Style style) {
    m_style = style;
    m_cache = QImage();
    follow();
    update();
}

bool DropShadow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange: follow(); break;
        default: break;
        }
    }
    return false;
}

void DropShadow::follow() {
    if (!m_target) return;
    const int margin = qCeil(m_style.blur + qAbs(m_style.offset.x()) + qAbs(m_style.offset.y())) + 2;
    setGeometry(m_target->geometry().adjusted(-margin, -margin, margin, margin));
    setVisible(m_target->isVisible());
    stackUnder(m_target);
}

void DropShadow::paintEvent(QPaintEvent *) {
    if (!m_target) return;
    const QRectF shape(QPointF(m_target->x() - x(), m_target->y() - y()) + m_style.offset, m_target->size());
    if (m_cache.isNull() || m_cacheSize != m_target->size()) {
        m_cache = shadowImage(roundedPath(QRectF(QPointF(), shape.size()), m_style.radius, m_style.superellipse),
                              m_style.color, m_style.blur, &m_cacheOrigin);
        m_cacheSize = m_target->size();
    }
    QPainter p(this);
    p.drawImage(shape.topLeft() + m_cacheOrigin, m_cache);
}
