#pragma once

// The workbench frame's layout data and the title-bar overlay.
//
// WorkbenchChrome is attached to the widget that holds the whole workbench;
// every widget inside finds it with WorkbenchChrome::maybeOf() and follows
// its changed() signal (ChromeWatcher does both). The shell applies a new
// config on every rebuild and every frame of the sidebar animation.
#include "app/widgets/app_icon_button.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

struct WorkbenchChromeConfig {
    qreal railWidth = 52;
    qreal sidebarWidth = 0;  // 0: the active tool shows no sidebar
    qreal progress = 1;      // 1 expanded, 0 collapsed
    bool collapsed = false;  // the user's choice
    std::function<void()> onToggleSidebar;
    std::function<void()> onBack;     // absent at the first history entry
    std::function<void()> onForward;  // absent at the last
};

class WorkbenchChrome : public QObject {
    Q_OBJECT
public:
    using Config = WorkbenchChromeConfig;

    // Attaches the chrome to `scope` (it becomes the scope's child).
    explicit WorkbenchChrome(QWidget *scope, Config config = {});
    ~WorkbenchChrome() override;

    // The nearest chrome above `widget`, or none outside the workbench.
    static WorkbenchChrome *maybeOf(const QWidget *widget);

    // Replaces the data and notifies every dependant (the actions cannot be
    // compared, and the shell makes new ones on each rebuild).
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    static constexpr qreal navigationStart() { return 84; }
    qreal navigationWidth() const;
    qreal toolbarLeadingReserve() const;

    // The same rules on plain numbers.
    static qreal navigationWidthFor(qreal sidebarWidth, qreal progress, qreal railWidth = 52);
    static qreal toolbarLeadingReserveFor(qreal sidebarWidth, qreal progress, qreal railWidth = 52);

signals:
    void changed();

private:
    QPointer<QWidget> m_scope;
    Config m_config;
};

// Keeps a widget connected to the chrome above it, across reparenting:
// `onChange` runs when the chrome is found, replaced or notifies.
class ChromeWatcher : public QObject {
    Q_OBJECT
public:
    ChromeWatcher(QWidget *widget, std::function<void()> onChange);
    WorkbenchChrome *chrome() const { return m_chrome; }
    void refresh();  // look the chrome up again

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_widget;
    std::function<void()> m_onChange;
    QPointer<WorkbenchChrome> m_chrome;
    QMetaObject::Connection m_connection;
};

// How the window is moved and zoomed. The default asks the window system
// (startSystemMove, toggling the maximised state); the shell installs its
// WindowControls here.
struct WindowActions {
    std::function<void(QWidget *)> startDrag;
    std::function<void(QWidget *)> toggleMaximize;

    static const WindowActions &current();
    static void install(WindowActions actions);  // an empty member keeps the default
    static void restoreDefaults();
};

// Takes every pointer hit in its area: a drag moves the window, a double
// click zooms it. Widgets on top of it keep their own clicks.
class WindowDragRegion : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragRegion(QWidget *parent = nullptr);
    void setDragEnabled(bool enabled) { m_enabled = enabled; }
    bool dragEnabled() const { return m_enabled; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool m_enabled = true;
    bool m_pressed = false;
    bool m_dragStarted = false;
    QPoint m_pressPos;
};

// The title-bar overlay: the shell places it at (0, 0), full width, 40 high.
// Only its left part (navigationWidth) takes input: a drag region with the
// sidebar toggle, "后退" and "前进" from x = 84.
class WorkbenchTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit WorkbenchTitleBar(QWidget *parent = nullptr);

    AppIconButton *sidebarToggle() const { return m_toggle; }
    AppIconButton *backButton() const { return m_back; }
    AppIconButton *forwardButton() const { return m_forward; }
    WindowDragRegion *dragRegion() const { return m_drag; }

    QSize sizeHint() const override { return {640, 40}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    ChromeWatcher *m_watcher = nullptr;
    WindowDragRegion *m_drag;
    AppIconButton *m_toggle;
    AppIconButton *m_back;
    AppIconButton *m_forward;
};
