/*
 * Builds the bar above the drawing and keeps it in step with the controller. The constructor makes
 * the widgets once; after that refresh() reads the view, zoom and stale state and pushes it into
 * them, while presses travel the other way as calls on the controller. Nothing here subscribes to
 * the controller, so refresh() has to be called after its state changes. The controller must exist
 * during construction; if it is destroyed later, the guarded pointer turns null and refresh() and
 * the handlers do nothing.
 */
#include "app/drawing/screen/screen_toolbar.h"

#include "app/drawing/screen/drawing_controller.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_icons.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/choice_button.h"
#include "app/widgets/kit_style.h"
#include "app/widgets/workbench_bar.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace drawing {

namespace {

constexpr AppIcon kZoomOut{60247};
constexpr AppIcon kZoomIn{60246};
constexpr AppIcon kGenerated{60007};  // circle-check
constexpr AppIcon kEdited{60056};     // edit

// Adding a child to the layout reparents it to the new row, so the row then owns it, the save
// action handed in from outside included.
QWidget *group(QList<QWidget *> children, int spacing, QWidget *parent) {
    auto *widget = new QWidget(parent);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *child : children)
        layout->addWidget(child, 0, Qt::AlignVCenter);
    return widget;
}

}  // namespace

// ---- StatusBadge ----

StatusBadge::StatusBadge(QWidget *parent) : QWidget(parent) { setAccessibleName(text()); }

QString StatusBadge::text() const { return m_stale ? QStringLiteral("参数已修改，待生成") : QStringLiteral("已生成"); }

// The two texts differ in width, so a change asks for a new layout as well as a repaint.
void StatusBadge::setStale(bool stale) {
    if (m_stale == stale) return;
    m_stale = stale;
    setAccessibleName(text());
    updateGeometry();
    update();
    // A live region: assistive technology announces the new status.
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

// 16 for the icon and 6 for the gap; paintEvent() starts the text at the same 22, so the two must
// change together.
QSize StatusBadge::sizeHint() const {
    const QFontMetrics metrics(uiFont(13));
    return QSize(16 + 6 + metrics.horizontalAdvance(text()), std::max(20, metrics.height()));
}

void StatusBadge::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme &theme = themeFor(this);
    const QColor color = m_stale ? theme.colors.mutedForeground : theme.colors.foreground;
    // Centred vertically: in a badge 20 high the 16-pixel icon starts at y = 2.
    paintIcon(painter, QRectF(0, (height() - 16) / 2.0, 16, 16), m_stale ? kEdited : kGenerated, 15, color);
    painter.setFont(uiFont(13));
    painter.setPen(color);
    painter.drawText(QRectF(22, 0, width() - 22, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- DrawingToolbar ----

DrawingToolbar::DrawingToolbar(DrawingController *controller, QWidget *saveAction, QWidget *parent)
    : WorkbenchBar({}, parent), m_controller(controller) {
    QList<QWidget *> left;
    for (const ViewInfo &view : views()) {
        ChoiceButtonConfig config;
        config.label = view.label;
        config.selected = controller->view() == view.key;
        // The handler outlives this loop, so it captures its own copy of the key.
        const QString key = view.key;
        config.onPressed = [this, key] {
            if (m_controller) m_controller->switchView(key);
        };
        auto *button = new ChoiceButton(config);
        m_views << button;
        left << button;
    }

    AppIconButtonConfig out;
    out.icon = kZoomOut;
    out.tooltip = QStringLiteral("缩小");
    // Made without a handler; refresh() attaches one when the controller says zooming out is
    // possible.
    m_zoomOut = new AppIconButton(out);
    m_zoomLabel = new AppLabel(QStringLiteral("100%"), AppLabel::Tone::Muted, 12);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    // Reserves the width of a three-digit value, so going from 90% to 100% does not push the
    // buttons beside it.
    m_zoomLabel->setMinimumWidth(QFontMetrics(m_zoomLabel->font()).horizontalAdvance(QStringLiteral("300%")) + 4);
    AppIconButtonConfig in;
    in.icon = kZoomIn;
    in.tooltip = QStringLiteral("放大");
    m_zoomIn = new AppIconButton(in);
    AppButtonConfig fit;
    fit.label = QStringLiteral("适应");
    fit.variant = ButtonVariant::Ghost;
    fit.size = ButtonSize::Small;
    fit.compactPadding = 6;
    fit.onPressed = [this] {
        if (m_controller) m_controller->zoomFit();
    };
    m_fit = new AppButton(fit);
    QWidget *zoom = group({m_zoomOut, m_zoomLabel, m_zoomIn, m_fit}, 2, nullptr);
    left << zoom;

    m_status = new StatusBadge;
    QWidget *rightGroup = group({m_status, saveAction}, 12, nullptr);
    QWidget *leftGroup = group(left, 2, nullptr);
    m_row = new TwoEndsRow(leftGroup, rightGroup);

    WorkbenchBarConfig bar;
    bar.child = m_row;
    bar.toolbar = WorkbenchToolbar::Workspace;
    applyConfig(bar);
    // Comes last because it touches the label, buttons, badge and row made above.
    refresh();
}

QString DrawingToolbar::zoomText() const { return m_zoomLabel->text(); }

void DrawingToolbar::refresh() {
    if (!m_controller) return;
    for (int i = 0; i < m_views.size(); ++i) {
        // m_views was filled in the order of views(), so one index serves both.
        const bool selected = m_controller->view() == views()[size_t(i)].key;
        if (m_views[i]->choice().selected != selected) {
            ChoiceButtonConfig config = m_views[i]->choice();
            config.selected = selected;
            m_views[i]->applyChoice(config);
        }
    }
    const int zoom = m_controller->zoom();
    m_zoomLabel->setText(QString::number(zoom) + QLatin1Char('%'));
    const bool canOut = m_controller->canZoomOut();
    // Whether a handler is set doubles as the record of the last state, and the button is
    // reconfigured only when that differs from canOut. On reaching the lower limit, a set handler
    // meets false and is replaced by an empty function.
    if (bool(m_zoomOut->config().onPressed) != canOut) {
        AppIconButtonConfig config = m_zoomOut->config();
        config.onPressed = canOut ? std::function<void()>([this] {
            if (m_controller) m_controller->zoomOut();
        })
                                  : std::function<void()>();
        m_zoomOut->applyConfig(config);
    }
    const bool canIn = m_controller->canZoomIn();
    if (bool(m_zoomIn->config().onPressed) != canIn) {
        AppIconButtonConfig config = m_zoomIn->config();
        config.onPressed = canIn ? std::function<void()>([this] {
            if (m_controller) m_controller->zoomIn();
        })
                                 : std::function<void()>();
        m_zoomIn->applyConfig(config);
    }
    m_status->setStale(m_controller->stale());
    // The zoom text and the badge may have changed width, which can decide whether both groups
    // still fit on one line.
    m_row->updateGeometry();
    m_row->placeGroups();
}

}  // namespace drawing
