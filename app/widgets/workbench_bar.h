#pragma once

// A toolbar strip along the top or bottom of a panel, at least 48 high. A top
// strip is a window drag region (its empty parts move the window, a double
// click zooms it); the content of a workspace or editor strip inside the
// workbench moves right by the chrome's leading reserve, clear of the
// floating title-bar buttons while the sidebar is collapsed.
#include "app/widgets/workbench_chrome.h"

#include <QColor>
#include <QPointer>

#include <optional>

class QHBoxLayout;

enum class WorkbenchToolbar { Workspace, Editor, Inspector };

struct WorkbenchBarConfig {
    QWidget *child = nullptr;     // the bar takes it; left-aligned, centred vertically
    bool bottom = false;          // closes a panel at its bottom
    std::optional<QColor> color;  // absent: the theme's card colour
    std::optional<WorkbenchToolbar> toolbar;
};

class WorkbenchBar : public WindowDragRegion {
    Q_OBJECT
public:
    using Config = WorkbenchBarConfig;

    explicit WorkbenchBar(Config config = {}, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    // The left inset of the content now: 16 plus the leading reserve.
    int contentLeft() const;

    // At least 48; taller when the child wraps at the current width.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateInsets();

    Config m_config;
    QPointer<QWidget> m_child;
    QHBoxLayout *m_layout;
    ChromeWatcher *m_watcher = nullptr;
};
