#pragma once

// Toasts: a message at the bottom centre of the window for a while (5 s
// unless told otherwise), in the standard style or, for errors, in the
// theme's destructive colours. Newer toasts stack above older ones.
#include "app/widgets/app_overlay.h"

#include <chrono>

class QLabel;
class QTimer;

class AppToast : public AppOverlay {
    Q_OBJECT
public:
    AppToast(QWidget *context, const QString &message, bool error, std::chrono::milliseconds duration);
    ~AppToast() override { emitFinished(); }

    QString message() const { return m_message; }
    bool isError() const { return m_error; }
    int durationMs() const;
    QLabel *label() const { return m_label; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void windowResized() override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_message;
    bool m_error;
    QLabel *m_label;
    QTimer *m_timer;
};

// The caller's hold on a toast: dismiss() hides it early; harmless once gone.
class ToastHandle {
public:
    ToastHandle() = default;
    explicit ToastHandle(AppToast *toast) : m_toast(toast) {}
    void dismiss();
    bool isShowing() const { return m_toast && !m_toast->isFinished(); }
    AppToast *toast() const { return m_toast; }

private:
    QPointer<AppToast> m_toast;
};

ToastHandle showAppToast(QWidget *context, const QString &message,
                         std::chrono::milliseconds duration = std::chrono::seconds(5), bool error = false);

// Lays the toasts of a window out again (bottom centre, newest lowest).
void layoutToasts(QWidget *window);
