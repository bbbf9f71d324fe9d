/*
 * Finds the host's window through Qt's widget list, or through an injected look-up, and passes
 * move, zoom and raise requests on to it. initialize() has to run first, since the other
 * operations test the bound flag it sets. The window is looked up afresh for each request and no
 * pointer is kept, so a host window that is replaced or destroyed leaves nothing dangling here.
 */
#include "app/services/window_controls.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <cstdio>

WindowControls &WindowControls::instance() {
    static WindowControls *controls = new WindowControls;
    return *controls;
}

WindowControls::WindowControls(WindowLookup lookup, QObject *parent) : QObject(parent), m_lookup(std::move(lookup)) {}

QWidget *WindowControls::window() const { return m_lookup ? m_lookup() : findWindow(); }

QWidget *WindowControls::findWindow() {
    if (QWidget *active = QApplication::activeWindow()) return active;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (qobject_cast<QMainWindow *>(w)) return w;
    for (QWidget *w : windows)
        if (w->isWindow() && !w->isHidden()) return w;
    return nullptr;
}

void WindowControls::initialize() {
    if (m_bound || m_disabled) return;
    // The widget look-ups need a QApplication, so a plain QCoreApplication switches the controls
    // off too. Once disabled, later initialize() calls return at the top.
    if (qgetenv(kTestRunVariable) == "true" || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        m_disabled = true;
        return;
    }
    m_bound = true;
    std::fputs("[titlebar] window controls bound\n", stderr);
    configureTitleBar();
}

void WindowControls::configureTitleBar() {
    if (!m_bound || m_titleBarConfigured) return;
    // Each failed look-up counts before the limit test: misses 1 to 20 schedule another try 250 ms
    // later, about five seconds in all, and miss 21 logs and stops.
    if (!window()) {
        // The host may create its window shortly after the library starts.
        if (++m_titleBarAttempts <= kMaxRetries)
            QTimer::singleShot(kRetryMs, this, &WindowControls::configureTitleBar);
        else
            std::fputs("[titlebar] no window found\n", stderr);
        return;
    }
    // The native frame stays; the workbench draws its controls below it.
    m_titleBarConfigured = true;
}

void WindowControls::startDrag() {
    if (!m_bound) return;
    if (QWidget *w = window(); w && w->windowHandle()) w->windowHandle()->startSystemMove();
}

void WindowControls::toggleMaximize() {
    if (!m_bound) return;
    // The exclusive-or flips the maximized bit alone, so other state bits such as full screen
    // survive.
    if (QWidget *w = window()) w->setWindowState(w->windowState() ^ Qt::WindowMaximized);
}

void WindowControls::bringToFront() {
    if (!m_bound) return;
    if (QWidget *w = window()) {
        w->raise();
        w->activateWindow();
        if (w->windowHandle()) w->windowHandle()->requestActivate();
    }
}
