#pragma once

// Toasts: a message at the bottom centre of the window for a while (5 s
// unless told otherwise), in the standard style or, for errors, in the
// theme's destructive colours. Newer toasts stack above older ones.
// Corner toasts sit at the top right instead, newest on top, and carry a
// small close button ("关闭提示").
#include "app/widgets/app_overlay.h"

#include <QPointer>

#include <chrono>

class AppIconButton;
class QLabel;
class QTimer;

enum class ToastPlacement { BottomCentre, TopRight };

struct ToastOptions {
    ToastPlacement placement = ToastPlacement::BottomCentre;
    bool closable = false;      // a close button with the tooltip "关闭提示"
    QPointer<QWidget> clearOf;  // stays clear of it: a corner toast below it, a bottom one above it
};

class AppToast : public AppOverlay {
    Q_OBJECT
public:
    AppToast(QWidget *context, const QString &message, bool error, std::chrono::milliseconds duration,
             ToastOptions options = {});
    ~AppToast() override { emitFinished(); }

    QString message() const { return m_message; }
    bool isError() const { return m_error; }
    int durationMs() const;
    QLabel *label() const { return m_label; }
    ToastPlacement placement() const { return m_options.placement; }
    AppIconButton *closeButton() const { return m_close; }
    QWidget *clearOf() const { return m_options.clearOf; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void windowResized() override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_message;
    bool m_error;
    ToastOptions m_options;
    QLabel *m_label;
    AppIconButton *m_close = nullptr;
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

// A toast at the bottom centre of the window, above `clearOf` when given.
ToastHandle showAppToast(QWidget *context, const QString &message,
                         std::chrono::milliseconds duration = std::chrono::seconds(5), bool error = false,
                         QWidget *clearOf = nullptr);

// A closable toast at the top right of the window, below `clearOf` when given.
ToastHandle showCornerToast(QWidget *context, const QString &message,
                            std::chrono::milliseconds duration = std::chrono::seconds(5), bool error = false,
                            QWidget *clearOf = nullptr);

// Lays the toasts of a window out again (bottom centre, newest lowest; top
// right, newest highest).
void layoutToasts(QWidget *window);
