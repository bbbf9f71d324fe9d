/*
 * Paints the scene at the current zoom with the selection overlay on top, and hands mouse input to
 * the editor in scene coordinates. The area gives the editor the size of its scroll area, gets a
 * scale back and passes it to the canvas, which resizes itself and repaints. A paint reads the
 * editor afresh: scene first, then overlay, then border. The overlay keeps its geometry between
 * paints until the editor's revision changes. The widgets hold the editor weakly and do nothing
 * once it is gone. While an export runs, a card below the canvas shows its progress.
 */
#include "app/effect/screen/scene_canvas.h"

#include "app/effect/render.h"
#include "app/effect/screen/effect_editor.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_card.h"
#include "app/widgets/app_label.h"
#include "app/widgets/kit_style.h"

#include "app/widgets/kit_scroll_bar.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace effect {

namespace {

const QColor kOutlineColor(0x5d, 0xb7, 0xff);
const QColor kMeshColor(0x6f, 0xc5, 0xff, 0xaa);
const QColor kHandleColor(0x4d, 0xa6, 0xff);

}  // namespace

// ---- OverlayPainter ----

void OverlayPainter::prepare(const OverlayContent &content, quint64 revision) {
    // The revision is all that is compared, so a new selection, shape or mesh switch reaches the
    // cache only together with a new number. The member starts at the highest quint64, so the
    // first paint with any other revision fills the cache.
    if (revision == m_revision) return;
    m_revision = revision;
    m_outline.clear();
    m_meshLines.clear();
    const ScreenConfig *screen = content.screen;
    if (!screen) return;
    m_outline = boundary(*screen);
    if (!content.showMesh) return;
    // At least one cell each way, so the divisions below cannot divide by zero.
    const int cols = std::max(screen->cols, 1);
    const int rows = std::max(screen->rows, 1);
    QList<QPolygonF> columns(cols + 1);
    for (QPolygonF &column : columns)
        column.reserve(rows + 1);
    // Each point is computed once and goes into both a row line and a column line. A mesh of 4
    // columns and 2 rows takes 15 points, kept as 3 row lines of 5 points and 5 column lines of 3.
    for (int r = 0; r <= rows; ++r) {
        QPolygonF row;
        row.reserve(cols + 1);
        for (int c = 0; c <= cols; ++c) {
            const QPointF p = surfacePoint(*screen, double(c) / cols, double(r) / rows);
            row.append(p);
            columns[c].append(p);
        }
        m_meshLines.append(std::move(row));
    }
    m_meshLines.append(columns);
}

// One handle drawn once at the device scale; stamping it is far cheaper than
// filling and stroking thousands of anti-aliased circles (a 200 × 200 mesh
// has 40,401 handles).
const QImage &OverlayPainter::sprite(double scale, double dpr) {
    const double device = scale * dpr;
    // The stamp depends on zoom times pixel ratio, so zoom 0.5 at ratio 2 and zoom 1 at ratio 1
    // share one image.
    if (!m_sprite.isNull() && m_spriteScale == device) return m_sprite;
    m_spriteScale = device;
    const double radius = kHandleRadius * device;
    // Room for the circle, its outline, which adds half a pen width on each side, and a margin for
    // the smoothed edge. A radius of 6 at device scale 1 gives ceil(12 + 2) + 2 = 16 pixels for a
    // drawing 13 wide.
    const int side = int(std::ceil(2 * radius + 2 * device)) + 2;
    m_sprite = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    m_sprite.fill(Qt::transparent);
    QPainter p(&m_sprite);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(kHandleColor);
    p.setPen(QPen(Qt::white, device));
    p.drawEllipse(QPointF(side / 2.0, side / 2.0), radius, radius);
    return m_sprite;
}

void OverlayPainter::paint(QPainter &painter, const OverlayContent &content, QSizeF sceneSize, QSizeF box,
                           quint64 revision) {
    prepare(content, revision);
    painter.save();
    // Set before the scaling, so the clip is in box units; intersecting keeps a clip the caller
    // has set. After the scaling, pen widths are in scene px and follow the zoom.
    painter.setClipRect(QRectF(QPointF(0, 0), box), Qt::IntersectClip);
    const double sx = box.width() / sceneSize.width();
    const double sy = box.height() / sceneSize.height();
    painter.scale(sx, sy);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    if (!m_outline.isEmpty()) {
        painter.setPen(QPen(kOutlineColor, 2));
        painter.drawPolygon(m_outline);
        if (!m_meshLines.isEmpty()) {
            painter.setPen(QPen(kMeshColor, 1));
            for (const QPolygonF &line : m_meshLines)
                painter.drawPolyline(line);
        }
    }
    if (content.handles && !content.handles->isEmpty()) {
        // Handles are mapped to device pixels by hand so that the stamp is drawn pixel for pixel.
        // Resetting the transform leaves the pixel ratio in force, hence the 1 / dpr: at zoom 0.5
        // and ratio 2, scene x 100 maps to device x 100 and is drawn there.
        const QTransform toDevice = painter.deviceTransform();
        const double dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QImage &stamp = sprite(std::min(sx, sy), dpr);
        // Grown by one stamp, so that a handle just past the edge still shows its inner part while
        // those farther out are skipped.
        const QRectF visible = toDevice.mapRect(QRectF(QPointF(0, 0), sceneSize))
                                   .adjusted(-stamp.width(), -stamp.height(), stamp.width(), stamp.height());
        const QPointF half(stamp.width() / 2.0, stamp.height() / 2.0);
        painter.save();
        painter.resetTransform();
        painter.scale(1 / dpr, 1 / dpr);
        for (const Handle &handle : *content.handles) {
            const QPointF at = toDevice.map(handle.point);
            if (visible.contains(at)) painter.drawImage(at - half, stamp);
        }
        painter.restore();
    }
    if (const SceneAnnotation *a = content.annotation)
        drawAnnotation(painter, a->start, a->end, a->label, a->color, a->size);
    painter.restore();
}

// ---- SceneCanvas ----

SceneCanvas::SceneCanvas(EffectEditor *editor, QWidget *keyTarget, QWidget *parent)
    : QWidget(parent), m_editor(editor), m_keyTarget(keyTarget) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("场景画布"));
}

void SceneCanvas::setScale(double scale) {
    // Written as a negation so that NaN is refused too. m_scale therefore stays above zero, which
    // scenePoint needs for its division.
    if (!m_editor || !(scale > 0)) return;
    const Scene &scene = m_editor->scene();
    const QSize size(std::max(1, int(std::lround(scene.width * scale))),
                     std::max(1, int(std::lround(scene.height * scale))));
    m_scale = scale;
    if (size != this->size()) {
        setFixedSize(size);
        updateGeometry();
    }
    // Needed even when the size is unchanged: a refresh after an edit of the scene comes through
    // here as well.
    update();
}

QSize SceneCanvas::sizeHint() const { return size(); }

void SceneCanvas::paintCanvas(QPainter &painter) {
    if (!m_editor) return;
    const EffectEditor &editor = *m_editor;
    const Scene &scene = editor.scene();
    const QSizeF box = size();
    renderScene(painter, scene, editor.resources(), editor.time(), box);
    OverlayContent content;
    // Without a screen the overlay has neither outline nor mesh; the handles are passed on
    // separately. The pointers in the content serve this one paint.
    content.screen = editor.showHandles() ? editor.current() : nullptr;
    content.showMesh = editor.freeTransform();
    content.handles = &editor.handles();
    if (editor.drag() && editor.drag()->annotation) content.annotation = &*editor.drag()->annotation;
    m_overlay.paint(painter, content, QSizeF(scene.width, scene.height), box, editor.revision());
    // The box's border; the primary colour while the canvas's keys are live.
    const Theme &theme = themeFor(this);
    const bool focused = m_keyTarget && m_keyTarget->hasFocus();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(focused ? theme.colors.primary : theme.colors.border, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1 px pen on the outermost pixels, so no side of the border
    // is cut off.
    painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
}

void paintThroughFrame(QWidget *widget, QImage &frame, const std::function<void(QPainter &)> &paint) {
    const double dpr = widget->devicePixelRatioF();
    const QSize pixels = (QSizeF(widget->size()) * dpr).toSize();
    // The image is kept between paints and not cleared, so the callback has to cover all of it. A
    // 400 × 300 widget at ratio 1.5 gets 600 × 450 pixels, and the ratio set below lets the
    // callback draw in widget units.
    if (frame.size() != pixels) frame = QImage(pixels, QImage::Format_RGB32);
    frame.setDevicePixelRatio(dpr);
    {
        // The block ends this painter before the finished image is drawn to the widget.
        QPainter painter(&frame);
        paint(painter);
    }
    QPainter painter(widget);
    painter.drawImage(QPointF(0, 0), frame);
}

void SceneCanvas::paintEvent(QPaintEvent *) {
    paintThroughFrame(this, m_frame, [this](QPainter &painter) { paintCanvas(painter); });
}

QPointF SceneCanvas::scenePoint(QPointF local) const { return local / m_scale; }

void SceneCanvas::mousePressEvent(QMouseEvent *event) {
    event->accept();  // the box claims presses even when it does nothing with them
    if (!m_editor) return;
    // The keyboard focus moves only when the editor reports that it took the press.
    if (m_editor->pointerDown(scenePoint(event->position()), event->buttons(), m_scale) && m_keyTarget)
        m_keyTarget->setFocus(Qt::MouseFocusReason);
}

void SceneCanvas::mouseMoveEvent(QMouseEvent *event) {
    if (m_editor) m_editor->pointerMove(scenePoint(event->position()), event->modifiers().testFlag(Qt::ShiftModifier));
}

void SceneCanvas::mouseReleaseEvent(QMouseEvent *event) {
    // With two buttons held, releasing one leaves the other in buttons(), so the drag goes on
    // until the last one is up.
    if (m_editor && event->buttons() == Qt::NoButton) m_editor->pointerUp();
}

// ---- ExportProgressCard ----

ExportProgressCard::ExportProgressCard(EffectEditor *editor, QWidget *parent) : QWidget(parent), m_editor(editor) {
    auto *card = new AppCard(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 16);
    outer->addWidget(card);
    card->content()->setContentsMargins(16, 12, 16, 12);
    card->content()->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    m_label = new AppLabel(QString(), AppLabel::Tone::Foreground, 13, QFont::Medium);
    AppButtonConfig cancel;
    cancel.label = QStringLiteral("取消");
    cancel.variant = ButtonVariant::Outline;
    cancel.size = ButtonSize::Small;
    cancel.onPressed = [this] {
        if (m_editor) m_editor->cancelExport();
    };
    m_cancel = new AppButton(cancel);
    row->addWidget(m_label, 1);
    row->addWidget(m_cancel);
    card->content()->addLayout(row);
    m_bar = new AppProgressBar;
    card->content()->addWidget(m_bar);
    refresh();
}

QString ExportProgressCard::text() const { return m_label->text(); }

void ExportProgressCard::refresh() {
    if (!m_editor) return;
    const QString text = exportProgressText(m_editor->exportProgress(), m_editor->exportDuration());
    // The label is touched only when its text differs, which spares a new layout on each progress
    // step.
    if (m_label->text() != text) m_label->setText(text);
    m_bar->setValue(m_editor->exportProgress());
}

// ---- SceneCanvasArea ----

SceneCanvasArea::SceneCanvasArea(EffectEditor *editor, QWidget *keyTarget, QWidget *parent)
    : QWidget(parent), m_editor(editor) {
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The stage fills the viewport, which centres a small canvas, but cannot shrink below the
    // canvas and its margins, so a large one scrolls. A canvas of 960 × 540 needs a stage of at
    // least 992 × 572.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_stage = new QWidget;
    m_stage->setAutoFillBackground(false);
    auto *grid = new QGridLayout(m_stage);
    grid->setContentsMargins(16, 16, 16, 16);
    m_canvas = new SceneCanvas(editor, keyTarget, m_stage);
    grid->addWidget(m_canvas, 0, 0, Qt::AlignCenter);
    m_scroll->setWidget(m_stage);
    useKitScrollBars(m_scroll);
    m_scroll->installEventFilter(this);  // the card's coming and going resizes it

    m_card = new ExportProgressCard(editor, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_scroll, 1);
    column->addWidget(m_card);
    refresh();
}

void SceneCanvasArea::refresh() {
    if (!m_editor) return;
    m_card->setVisible(m_editor->exporting());
    if (m_editor->exporting()) m_card->refresh();
    // If the card has just appeared or gone, the scroll area gets its new height later; the event
    // filter then fits the canvas again.
    layoutCanvas();
}

void SceneCanvasArea::layoutCanvas() {
    if (!m_editor) return;
    // The scroll area's own size, not the viewport's: scroll bars that come and go change the
    // viewport, and the scale could then flip back and forth.
    const QSize available = m_scroll->size();
    m_canvas->setScale(m_editor->canvasScale(available.width(), available.height()));
}

void SceneCanvasArea::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    layoutCanvas();
}

bool SceneCanvasArea::eventFilter(QObject *watched, QEvent *event) {
    // The new size is already set when the event arrives. The event is passed on, as the scroll
    // area needs it too.
    if (watched == m_scroll && event->type() == QEvent::Resize) layoutCanvas();
    return QWidget::eventFilter(watched, event);
}

void SceneCanvasArea::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), workbenchColorsOf(themeFor(this)).canvas);
}

}  // namespace effect
