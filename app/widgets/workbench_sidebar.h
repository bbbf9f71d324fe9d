#pragma once

// The collapsible navigation sidebar, or the right-hand inspector panel, with
// a title and a scrolling body.
//
// A navigation sidebar follows the chrome: it is `width` × progress wide with
// the panel aligned to its right edge, so it slides out to the left; it is
// hidden at progress 0 and keeps its subtree alive. While collapsed, already
// during the closing animation, a snapshot slides instead of the real panel,
// so nothing in it takes clicks, keyboard focus or assistive technology.
#include "app/widgets/workbench_chrome.h"

#include <QMargins>
#include <QPixmap>
#include <QPointer>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class WorkbenchBar;

struct WorkbenchSidebarConfig {
    QString title;
    int width = 260;
    QWidget *child = nullptr;  // the sidebar takes it; a new child replaces (and deletes) the old
    bool inspector = false;
    bool showTitle = true;
    QMargins padding;  // around the child inside the scroll area
};

class WorkbenchSidebar : public QWidget {
    Q_OBJECT
public:
    using Config = WorkbenchSidebarConfig;

    explicit WorkbenchSidebar(Config config = {}, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    // clamp(0.26 × available, 208, 288).
    static qreal widthFor(qreal available);

    // The panel that holds the title and the body (exactly `width` wide).
    QWidget *panel() const { return m_panel; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // True while the real panel is replaced by its sliding snapshot.
    bool isInert() const { return m_inert; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildTitle();
    void followChrome();
    void placePanel();
    qreal progress() const;
    bool collapsed() const;

    Config m_config;
    QWidget *m_panel;
    QVBoxLayout *m_panelLayout;
    QWidget *m_title = nullptr;
    QScrollArea *m_scroll;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QPointer<QWidget> m_child;
    QWidget *m_footerSpace;
    ChromeWatcher *m_watcher = nullptr;
    QPixmap m_snapshot;
    bool m_inert = false;
    bool m_hiddenByProgress = false;
};
