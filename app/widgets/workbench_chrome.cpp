/*
 * Computes how much width the navigation buttons need beside the sidebar, and lays out the
 * title-bar strip that holds them. A chrome object registers itself as a property on its scope
 * widget; a ChromeWatcher finds it by walking up the parents and calls back on changes. The title
 * bar uses such a watcher to refresh its buttons, geometry and input mask together. Drags and
 * double clicks on the strip run through one process-wide set of window actions, which can be
 * replaced.
 */
#include "app/widgets/workbench_chrome.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyleHints>
#include <QWindow>

namespace {

constexpr char kChromeProperty[] = "_zelvanor_workbenchChrome";

WindowActions defaultActions() {
    WindowActions a;
    a.startDrag = [](QWidget *w) {
        // windowHandle() is null until the top-level widget has a native window, and then the drag
        // is skipped.
        if (QWindow *window = w ? w->window()->windowHandle() : nullptr) window->startSystemMove();
    };
    a.toggleMaximize = [](QWidget *w) {
        if (!w) return;
        QWidget *top = w->window();
        // The XOR flips only the maximised bit and keeps the other state flags, such as full
        // screen.
        top->setWindowState(top->windowState() ^ Qt::WindowMaximized);
    };
    return a;
}

// Built on first use and then shared, so install() and restoreDefaults() affect every drag region
// at once.
WindowActions &actions() {
    static WindowActions a = defaultActions();
    return a;
}

}  // namespace

// ---- WorkbenchChrome

WorkbenchChrome::WorkbenchChrome(QWidget *scope, Config config)
    : QObject(scope), m_scope(scope), m_config(std::move(config)) {
    if (scope) scope->setProperty(kChromeProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

WorkbenchChrome::~WorkbenchChrome() {
    // Another chrome may have registered on the same scope since; its entry is left alone.
    if (m_scope && m_scope->property(kChromeProperty).value<QObject *>() == this)
        m_scope->setProperty(kChromeProperty, QVariant());
}

// The search starts at `widget` itself, so the scope widget finds its own chrome. A null widget
// gives null.
WorkbenchChrome *WorkbenchChrome::maybeOf(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kChromeProperty);
        if (v.isValid())
            if (auto *chrome = qobject_cast<WorkbenchChrome *>(v.value<QObject *>())) return chrome;
    }
    return nullptr;
}

void WorkbenchChrome::applyConfig(Config config) {
    // Stored before the signal, so slots that call config() already read the new data.
    m_config = std::move(config);
    emit changed();
}

// With a sidebar the width runs linearly from 188 when collapsed to sidebar plus rail when
// expanded. For a sidebar of 240 and a rail of 52, progress 0.5 gives 188 + 104 * 0.5 = 240, and
// progress 1 gives 292.
qreal WorkbenchChrome::navigationWidthFor(qreal sidebarWidth, qreal progress, qreal railWidth) {
    if (sidebarWidth > 0) return 188 + (sidebarWidth + railWidth - 188) * progress;
    return 148;
}

// The part of the navigation that reaches past the rail, the visible sidebar and a gap of 4, which
// a toolbar must keep free at its left. With a sidebar of 240 and a rail of 52, progress 0 gives
// 188 - 56 = 132; progress 1 gives 292 - 296 = -4, raised to 0.
qreal WorkbenchChrome::toolbarLeadingReserveFor(qreal sidebarWidth, qreal progress, qreal railWidth) {
    const qreal reserve = navigationWidthFor(sidebarWidth, progress, railWidth) -
                          (sidebarWidth * progress + railWidth + 4);
    return qMax<qreal>(0, reserve);
}

qreal WorkbenchChrome::navigationWidth() const {
    return navigationWidthFor(m_config.sidebarWidth, m_config.progress, m_config.railWidth);
}

qreal WorkbenchChrome::toolbarLeadingReserve() const {
    return toolbarLeadingReserveFor(m_config.sidebarWidth, m_config.progress, m_config.railWidth);
}

// ---- ChromeWatcher

ChromeWatcher::ChromeWatcher(QWidget *widget, std::function<void()> onChange)
    : QObject(widget), m_widget(widget), m_onChange(std::move(onChange)) {
    widget->installEventFilter(this);
    // This can run onChange before the constructor returns, so an owner's pointer to the watcher
    // may still be null inside the callback.
    refresh();
}

void ChromeWatcher::refresh() {
    WorkbenchChrome *found = WorkbenchChrome::maybeOf(m_widget);
    // Repeated Show events under the same chrome stop here without calling onChange.
    if (found == m_chrome) return;
    // The old connection goes first, or a chrome the widget has left would still trigger onChange.
    disconnect(m_connection);
    m_chrome = found;
    if (found)
        m_connection = connect(found, &WorkbenchChrome::changed, this, [this] {
            if (m_onChange) m_onChange();
        });
    if (m_onChange) m_onChange();
}

bool ChromeWatcher::eventFilter(QObject *watched, QEvent *event) {
    // ParentChange reaches only the widget whose own parent changed; Show also picks up an
    // ancestor that was moved while this widget was hidden.
    if (watched == m_widget && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) refresh();
    return QObject::eventFilter(watched, event);
}

// ---- WindowActions

const WindowActions &WindowActions::current() { return actions(); }

// An empty member falls back to the built-in action, not to one installed earlier.
void WindowActions::install(WindowActions a) {
    const WindowActions d = defaultActions();
    actions().startDrag = a.startDrag ? std::move(a.startDrag) : d.startDrag;
    actions().toggleMaximize = a.toggleMaximize ? std::move(a.toggleMaximize) : d.toggleMaximize;
}

void WindowActions::restoreDefaults() { actions() = defaultActions(); }

// ---- WindowDragRegion

WindowDragRegion::WindowDragRegion(QWidget *parent) : QWidget(parent) {}

void WindowDragRegion::mousePressEvent(QMouseEvent *event) {
    if (!m_enabled || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press only arms the drag. The window starts to move in mouseMoveEvent(), so a plain click
    // leaves it in place.
    m_pressed = true;
    m_dragStarted = false;
    m_pressPos = event->position().toPoint();
    event->accept();
}

void WindowDragRegion::mouseMoveEvent(QMouseEvent *event) {
    if (!m_enabled || !m_pressed || m_dragStarted) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // With a start distance of 10, a move of (6, 4) is just enough.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // The flags change before the call because the window system may take over the pointer,
        // and no release may arrive here. They also keep one press from starting two drags.
        m_dragStarted = true;
        m_pressed = false;
        if (const auto &drag = WindowActions::current().startDrag) drag(this);
    }
    event->accept();
}

void WindowDragRegion::mouseReleaseEvent(QMouseEvent *event) {
    m_pressed = false;
    m_dragStarted = false;
    if (!m_enabled)
        QWidget::mouseReleaseEvent(event);
    else
        event->accept();
}

void WindowDragRegion::mouseDoubleClickEvent(QMouseEvent *event) {
    if (!m_enabled || event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Disarmed, so moving the pointer during the second click does not start a drag.
    m_pressed = false;
    if (const auto &zoom = WindowActions::current().toggleMaximize) zoom(this);
    event->accept();
}

// ---- WorkbenchTitleBar

WorkbenchTitleBar::WorkbenchTitleBar(QWidget *parent)
    : QWidget(parent), m_drag(new WindowDragRegion(this)), m_toggle(new AppIconButton({}, this)),
      m_back(new AppIconButton({}, this)), m_forward(new AppIconButton({}, this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    m_watcher = new ChromeWatcher(this, [this] { refresh(); });
    // The watcher's first callback ran before m_watcher was assigned, or not at all without a
    // chrome; this call lays the bar out with the watcher in place.
    refresh();
}

void WorkbenchTitleBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    refresh();
}

void WorkbenchTitleBar::refresh() {
    WorkbenchChrome *chrome = m_watcher ? m_watcher->chrome() : nullptr;
    const WorkbenchChrome::Config config = chrome ? chrome->config() : WorkbenchChrome::Config{};
    const qreal navWidth = chrome ? chrome->navigationWidth() : WorkbenchChrome::navigationWidthFor(0, 1);
    const bool hasSidebar = config.sidebarWidth > 0;
    const int h = height() > 0 ? height() : 40;
    const int navW = qRound(navWidth);

    // The drag region was created before the buttons, so it lies below them and they receive their
    // own clicks.
    m_drag->setGeometry(0, 0, navW, h);

    const ButtonSize size = ButtonSize::Small;
    const int side = buttonHeight(size);
    m_toggle->applyConfig({config.collapsed ? icons::layoutSidebarLeftExpand : icons::layoutSidebarLeftCollapse,
                           config.collapsed ? QStringLiteral("展开侧栏") : QStringLiteral("折叠侧栏"),
                           config.onToggleSidebar, std::nullopt, size, std::nullopt});
    m_back->applyConfig({icons::chevronLeft, QStringLiteral("后退"), config.onBack, std::nullopt, size, std::nullopt});
    m_forward->applyConfig(
        {icons::chevronRight, QStringLiteral("前进"), config.onForward, std::nullopt, size, std::nullopt});

    // The row: from x = 84, 32 high, navigationWidth - 84 wide, centred.
    const qreal rowLeft = WorkbenchChrome::navigationStart();
    const qreal rowRight = navWidth;
    // Centres the 32-high row in the bar, then the button in the row: at a height of 40, a side of
    // 28 gives 4 + 2 = 6.
    const int top = (h - 32) / 2 + (32 - side) / 2;
    // The gap after the forward button shrinks with the sidebar, from 8 when expanded to 0 when
    // collapsed.
    const qreal trailingGap = hasSidebar ? 8 * config.progress : 0;
    m_toggle->setVisible(hasSidebar);
    if (hasSidebar) m_toggle->setGeometry(qRound(rowLeft), top, side, side);
    // Back and forward are placed from the right edge, so they move with navWidth during the
    // sidebar animation, while the toggle stays at rowLeft.
    const qreal forwardX = rowRight - trailingGap - side;
    m_forward->setGeometry(qRound(forwardX), top, side, side);
    m_back->setGeometry(qRound(forwardX - side), top, side, side);

    // Only the navigation part takes input; the rest of the strip belongs to
    // whatever lies below (the tools' own toolbars).
    setMask(QRegion(0, 0, qMax(1, navW), h));
}
