#include "app/widgets/app_overlay.h"

#include "app/widgets/kit_style.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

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

QList<QWidget *> tabStopsWithin(const QWidget *container) {
    QList<QWidget *> chain;
    if (!container) return chain;
    for (QWidget *w : container->findChildren<QWidget *>()) {
        if (w->isVisibleTo(container) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            chain << w;
    }
    if (chain.isEmpty()) return chain;
    // Follow the window's tab order among them.
    QList<QWidget *> ordered;
    QWidget *start = chain.first();
    QWidget *w = start;
    do {
        if (chain.contains(w) && !ordered.contains(w)) ordered << w;
        w = w->nextInFocusChain();
    } while (w && w != start && ordered.size() < chain.size());
    for (QWidget *c : chain)
        if (!ordered.contains(c)) ordered << c;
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
    const int at = int(ordered.indexOf(QApplication::focusWidget()));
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
