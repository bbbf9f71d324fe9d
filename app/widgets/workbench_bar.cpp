/*
 * Hosts one child widget in a strip with a painted background and a one-pixel border line. The
 * insets are computed again both for a new config and when the ChromeWatcher calls back, because
 * the left one depends on the chrome. The height follows the child through sizeHint().
 */
#include "app/widgets/workbench_bar.h"

#include "app/widgets/kit_style.h"

#include <QHBoxLayout>
#include <QPainter>

WorkbenchBar::WorkbenchBar(Config config, QWidget *parent) : WindowDragRegion(parent), m_layout(new QHBoxLayout(this)) {
    m_layout->setSpacing(0);
    setMinimumHeight(48);
    // Fixed vertically, so a layout takes the height from sizeHint() and does not stretch the
    // strip.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_watcher = new ChromeWatcher(this, [this] { updateInsets(); });
    applyConfig(std::move(config));
}

void WorkbenchBar::applyConfig(Config config) {
    if (m_child != config.child) {
        // The bar disposes of a replaced child, so a config that leaves child null removes the
        // current one; passing the same pointer again keeps it.
        if (m_child) m_child->deleteLater();
        m_child = config.child;
        if (m_child) m_layout->addWidget(m_child, 1, Qt::AlignVCenter);
    }
    m_config = std::move(config);
    setDragEnabled(!m_config.bottom);
    updateInsets();
    update();
}

int WorkbenchBar::contentLeft() const {
    qreal reserve = 0;
    const bool shifts = m_config.toolbar && (*m_config.toolbar == WorkbenchToolbar::Workspace ||
                                             *m_config.toolbar == WorkbenchToolbar::Editor);
    if (shifts && m_watcher && m_watcher->chrome()) reserve = m_watcher->chrome()->toolbarLeadingReserve();
    return 16 + qRound(reserve);
}

void WorkbenchBar::updateInsets() {
    if (!m_layout) return;
    // The border line is drawn inside the strip; content keeps 8 above and below.
    m_layout->setContentsMargins(contentLeft(), 8, 16, 8);
}

QSize WorkbenchBar::sizeHint() const {
    QSize s = WindowDragRegion::sizeHint();
    if (m_child && m_child->hasHeightForWidth() && width() > 0) s.setHeight(heightForWidth(width()));
    s.setHeight(qMax(48, s.height()));
    return s;
}

void WorkbenchBar::resizeEvent(QResizeEvent *event) {
    WindowDragRegion::resizeEvent(event);
    // Asks for a new height only while the current one differs, so the resize that follows does
    // not start another round.
    if (m_child && m_child->hasHeightForWidth() && heightForWidth(width()) != height()) updateGeometry();
}

void WorkbenchBar::paintEvent(QPaintEvent *) {
    const Theme &theme = themeFor(this);
    QPainter p(this);
    p.fillRect(rect(), m_config.color.value_or(theme.colors.card));
    // The line lies on the edge facing the panel: the top row of a bottom strip, the last row of a
    // top strip.
    const int y = m_config.bottom ? 0 : height() - 1;
    p.fillRect(QRect(0, y, width(), 1), theme.colors.border);
}
