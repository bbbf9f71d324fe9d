/*
 * Shows a scrollable panel with an optional title, either as a navigation sidebar that collapses
 * with the chrome or as an inspector of fixed width. applyConfig() swaps the child and title, then
 * followChrome() derives widths, margins and visibility; the watcher calls the latter again
 * whenever the chrome changes. While collapsing, the outer widget narrows over a panel of constant
 * width, and a picture stands in for the live panel.
 */
#include "app/widgets/workbench_sidebar.h"

#include "app/theme/app_fonts.h"
#include "app/widgets/accessibility.h"
#include "app/widgets/kit_scroll_bar.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/workbench_bar.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The panel paints its own background: the card colour with a left border
// line (inspector) or the workbench sidebar colour (navigation).
class SidebarPanel : public QWidget {
public:
    explicit SidebarPanel(QWidget *parent) : QWidget(parent) {}
    // Set by applyConfig() and read at each paint.
    bool inspector = false;

protected:
    void paintEvent(QPaintEvent *) override {
        const Theme &theme = themeFor(this);
        QPainter p(this);
        if (inspector) {
            p.fillRect(rect(), theme.colors.card);
            p.fillRect(QRect(0, 0, 1, height()), theme.colors.border);
        } else {
            p.fillRect(rect(), workbenchColorsOf(theme).sidebar);
        }
    }
};

}  // namespace

// About a quarter of the space within limits: 1000 gives 260, 700 gives 182 raised to 208, and
// 1200 gives 312 lowered to 288.
qreal WorkbenchSidebar::widthFor(qreal available) { return qBound<qreal>(208, 0.26 * available, 288); }

WorkbenchSidebar::WorkbenchSidebar(Config config, QWidget *parent)
    : QWidget(parent), m_panel(new SidebarPanel(this)), m_panelLayout(new QVBoxLayout(m_panel)),
      m_scroll(new QScrollArea(m_panel)), m_body(new QWidget), m_bodyLayout(new QVBoxLayout(m_body)),
      m_footerSpace(new QWidget(m_panel)) {
    m_panelLayout->setContentsMargins(0, 0, 0, 0);
    m_panelLayout->setSpacing(0);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useKitScrollBars(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_body->setAutoFillBackground(false);
    m_bodyLayout->setSpacing(0);
    m_scroll->setWidget(m_body);
    m_body->setAutoFillBackground(false);  // setWidget() turned it on
    // Stays last, because the child is inserted at position 0; the stretch takes the spare height
    // and keeps short content at the top.
    m_bodyLayout->addStretch(1);
    m_panelLayout->addWidget(m_scroll, 1);
    // Outside the scroll area, so the space it reserves at the bottom does not scroll away.
    m_panelLayout->addWidget(m_footerSpace);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // May call followChrome() at once, while m_watcher is still null and the config is the default
    // one; progress() and collapsed() then answer 1 and false.
    m_watcher = new ChromeWatcher(this, [this] { followChrome(); });
    applyConfig(std::move(config));
}

void WorkbenchSidebar::applyConfig(Config config) {
    if (m_child != config.child) {
        if (m_child) m_child->deleteLater();
        m_child = config.child;
        if (m_child) m_bodyLayout->insertWidget(0, m_child);
    }
    // Compared before m_config is overwritten. The missing title covers the first call, when the
    // config may equal the defaults.
    const bool titleChanged = config.title != m_config.title || config.inspector != m_config.inspector ||
                              config.showTitle != m_config.showTitle || !m_title;
    m_config = std::move(config);
    static_cast<SidebarPanel *>(m_panel)->inspector = m_config.inspector;
    m_bodyLayout->setContentsMargins(m_config.padding);
    if (titleChanged) rebuildTitle();
    // Also needed after a title rebuild, since a new label gets its margins there.
    followChrome();
}

// The title is rebuilt rather than updated because the two modes use different widget types.
void WorkbenchSidebar::rebuildTitle() {
    if (m_title) {
        m_title->deleteLater();
        m_title = nullptr;
    }
    if (!m_config.showTitle) return;
    if (m_config.inspector) {
        auto *heading = new SectionHeading(m_config.title);
        m_title = new WorkbenchBar({heading, false, std::nullopt, WorkbenchToolbar::Inspector}, m_panel);
    } else {
        auto *label = new QLabel(m_config.title, m_panel);
        label->setTextFormat(Qt::PlainText);
        label->setFont(uiFont(17, QFont::DemiBold));
        label->setAccessibleName(m_config.title);
        markAsHeading(label);
        m_title = label;
    }
    m_panelLayout->insertWidget(0, m_title);
}

qreal WorkbenchSidebar::progress() const {
    if (m_config.inspector) return 1;
    WorkbenchChrome *chrome = m_watcher ? m_watcher->chrome() : nullptr;
    // Limited to 0..1, so a value of 1.05 does not make the sidebar wider than configured.
    return chrome ? qBound<qreal>(0, chrome->config().progress, 1) : 1;
}

bool WorkbenchSidebar::collapsed() const {
    if (m_config.inspector) return false;
    WorkbenchChrome *chrome = m_watcher ? m_watcher->chrome() : nullptr;
    return chrome ? chrome->config().collapsed : false;
}

void WorkbenchSidebar::followChrome() {
    WorkbenchChrome *chrome = m_watcher ? m_watcher->chrome() : nullptr;
    const bool inChrome = chrome != nullptr;
    // Under a chrome the title starts 48 down instead of 8.
    if (auto *label = qobject_cast<QLabel *>(m_title)) label->setContentsMargins(16, inChrome ? 48 : 8, 16, 4);
    m_footerSpace->setFixedHeight(!m_config.inspector && inChrome ? 48 : 0);
    m_panel->setFixedWidth(m_config.width);

    const qreal p = progress();
    // Only the outer width follows the progress. With a width of 240 and progress 0.5 it is 120,
    // and the panel keeps 240, so its content does not reflow during the slide.
    const int outer = m_config.inspector ? m_config.width : qRound(m_config.width * p);
    setFixedWidth(outer);

    // Collapsing: swap the live panel for a snapshot as soon as the user's
    // choice is "collapsed", before the animation has moved a pixel.
    const bool inert = collapsed();
    if (inert && !m_inert) {
        // Grabbed before hide(), while the panel still has its full width. A panel that is not
        // visible leaves a null picture, and paintEvent() then shows just the background.
        m_snapshot = m_panel->isVisible() ? m_panel->grab() : QPixmap();
        m_panel->hide();
        m_inert = true;
    } else if (!inert && m_inert) {
        m_snapshot = QPixmap();
        m_inert = false;
        // Expanding brings the live panel back at the start, so the slide out shows real content.
        m_panel->show();
    }
    // Hidden, not destroyed, at progress 0; only undo our own hiding.
    const bool shown = m_config.inspector || p > 0;
    if (!shown && !m_hiddenByProgress) {
        m_hiddenByProgress = true;
        hide();
    } else if (shown && m_hiddenByProgress) {
        // The chrome's signal also reaches a hidden sidebar, which is how it returns once the
        // progress leaves 0.
        m_hiddenByProgress = false;
        show();
    }
    // Called directly because a change that keeps the outer width the same brings no resize event.
    placePanel();
    update();
}

// Aligned to the right edge: an outer width of 120 puts a panel of 240 at x = -120, so it slides
// out to the left.
void WorkbenchSidebar::placePanel() { m_panel->setGeometry(width() - m_config.width, 0, m_config.width, height()); }

void WorkbenchSidebar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placePanel();
}

void WorkbenchSidebar::paintEvent(QPaintEvent *) {
    // Otherwise the live panel covers this widget and paints itself.
    if (!m_inert) return;
    QPainter p(this);
    const Theme &theme = themeFor(this);
    p.fillRect(rect(), workbenchColorsOf(theme).sidebar);
    // The same offset as in placePanel(), so the swap from panel to picture does not shift the
    // content.
    if (!m_snapshot.isNull()) p.drawPixmap(width() - m_config.width, 0, m_snapshot);
}

// Reports the current, possibly partly collapsed width, and the configured one while the width is
// 0.
QSize WorkbenchSidebar::sizeHint() const { return {width() > 0 ? width() : m_config.width, 400}; }

QSize WorkbenchSidebar::minimumSizeHint() const { return {0, 0}; }
