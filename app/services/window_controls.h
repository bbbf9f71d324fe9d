#pragma once

// Styles, drags, zooms and raises the host's window directly. On this platform
// the window keeps its native frame, so styling the title bar does nothing;
// drag and zoom go through the window system. Every operation is a silent
// no-op while unbound (a test run, or no window system).
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class WindowControls : public QObject {
    Q_OBJECT
public:
    // Finds the window to act on; none while the host has not made it yet.
    using WindowLookup = std::function<QWidget *()>;

    static WindowControls &instance();

    // `lookup` empty: findWindow(). Tests make their own with a counting look-up.
    explicit WindowControls(WindowLookup lookup = {}, QObject *parent = nullptr);

    void initialize();
    void configureTitleBar();
    void startDrag();
    void toggleMaximize();
    void bringToFront();

    bool isBound() const { return m_bound; }
    bool titleBarConfigured() const { return m_titleBarConfigured; }
    int titleBarAttempts() const { return m_titleBarAttempts; }

    // The window found as the key window, else the main window, else the
    // first top-level window.
    static QWidget *findWindow();

    static constexpr int kRetryMs = 250;
    static constexpr int kMaxRetries = 20;

    // The environment variable that marks a test run: "true" switches binding off.
    static constexpr char kTestRunVariable[] = "ZELVANOR_TEST_RUN";

private:
    QWidget *window() const;

    WindowLookup m_lookup;
    bool m_bound = false;
    bool m_disabled = false;
    bool m_titleBarConfigured = false;
    int m_titleBarAttempts = 0;
};
