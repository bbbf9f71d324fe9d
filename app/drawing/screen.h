#pragma once

// The drawing tool's screen. The shell builds it once and keeps it alive for
// the whole process; the screen's state lives in its DrawingController, which
// generates the first drawing at once. The workspace is the records panel's
// content: the form, toolbar, preview, statistics and export bar.
#include "app/drawing/drawing_controller.h"
#include "app/widgets/app_toast.h"

#include <QPointer>
#include <QWidget>

class CloudProjects;

namespace drawing {
class DrawingWorkspace;
}

class DrawingScreen : public QWidget {
    Q_OBJECT
public:
    // `cloud` is the process's client (owned by the shell).
    explicit DrawingScreen(CloudProjects *cloud, QWidget *parent = nullptr);
    ~DrawingScreen() override;

    // True while the drawing tool is the tool shown; handed to the records panel.
    bool isActive() const { return m_active; }
    void setActive(bool active);

    drawing::DrawingController *controller() const { return m_controller; }
    drawing::DrawingWorkspace *workspace() const { return m_workspace; }

    // The layout and power settings for the quotation tool, read from the
    // form as it stands; throws drawing::FormatError with the broken rule.
    drawing::DrawingHandOver quoteDrawing() const;

    // The toast this screen showed last.
    const ToastHandle &lastToast() const { return m_toastEntry; }

signals:
    void activeChanged(bool active);

private:
    void scheduleRefresh();
    void refresh();
    void _toast(const QString &message, bool error);
    void startExport(const QString &format);

    drawing::DrawingController *m_controller;
    drawing::DrawingWorkspace *m_workspace = nullptr;  // a child: lives as long as the screen
    bool m_active = false;
    bool m_refreshQueued = false;
    ToastHandle m_toastEntry;
};
