// The canvas's pointer input and the selected screen's handles.
#include "app/effect/screen/effect_editor.h"

#include <QLineF>

#include <array>
#include <cmath>

namespace effect {

namespace {

// Face parameters (u, v) of the corners, in corner order.
constexpr std::array<std::array<double, 2>, 4> kCornerUv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

// Gives the handle's place on the face, with u and v from 0 to 1; corner 2 is (1, 1). A handle
// without a corner must carry a node, which computeHandles ensures by setting exactly one of them.
QPointF handleUv(const ScreenConfig &screen, const Handle &handle) {
    if (handle.corner) {
        const auto &uv = kCornerUv[size_t(*handle.corner)];
        return QPointF(uv[0], uv[1]);
    }
    return meshUv(screen, *handle.node);
}

}  // namespace

// The list is empty without a selection or with handles hidden, so pointerDown can then only hit
// screen bodies.
QList<Handle> EffectEditor::computeHandles() const {
    QList<Handle> list;
    const ScreenConfig *screen = current();
    if (!screen || !m_showHandles) return list;
    if (m_freeTransform) {
        // At least one cell each way keeps the divisions below from dividing by zero.
        const int cols = std::max(screen->cols, 1);
        const int rows = std::max(screen->rows, 1);
        // Nodes lie on the cell borders: 4 columns and 3 rows give 5 × 4 = 20 handles.
        list.reserve(qsizetype(cols + 1) * (rows + 1));
        for (int iy = 0; iy <= rows; ++iy) {
            for (int ix = 0; ix <= cols; ++ix)
                list.append(
                    {surfacePoint(*screen, double(ix) / cols, double(iy) / rows), std::nullopt, MeshNode{ix, iy}});
        }
        return list;
    }
    for (int k = 0; k < 4; ++k)
        list.append({surfacePoint(*screen, kCornerUv[size_t(k)][0], kCornerUv[size_t(k)][1]), k, std::nullopt});
    return list;
}

// Filled on first use and kept in a mutable member. The reference points into that cache, so copy
// a handle before changing the model, as pointerDown does.
const QList<Handle> &EffectEditor::handles() const {
    if (!m_handles) m_handles = computeHandles();
    return *m_handles;
}

bool EffectEditor::pointerDown(QPointF point, Qt::MouseButtons buttons, double scale) {
    // The left button must be the only one held. Written as !(scale > 0), the test also turns away
    // NaN, and it protects the division below.
    if (m_exporting || buttons != Qt::LeftButton || !(scale > 0)) return false;
    if (m_annotationMode) {
        pressAnnotation(point);
        return true;
    }
    std::optional<Handle> grabbed;
    // Dividing by the scale keeps the grab area constant on screen: at scale 0.5, 12 pixels are 24
    // scene px.
    const double tolerance = kHandleHitPixels / scale;
    // Handles are tried before bodies, so one lying over another screen can still be grabbed. The
    // first within reach wins, not the nearest.
    for (const Handle &handle : handles()) {
        if (QLineF(handle.point, point).length() < tolerance) {
            grabbed = handle;
            break;
        }
    }
    if (!grabbed) {
        // Searching from the end lets the later screen win where several overlap. A press that
        // hits none keeps the selection, and the drag then moves that screen.
        for (qsizetype i = m_scene.screens.size() - 1; i >= 0; --i) {
            if (contains(boundary(m_scene.screens[i]), point)) {
                m_selectedId = m_scene.screens[i].id;
                break;
            }
        }
    }
    syncControls();
    const ScreenConfig *screen = current();
    // With nothing selected the press still counts as taken, but no drag starts.
    if (!screen) {
        touch();
        return true;
    }
    // The only snapshot of a screen drag. The moves change the scene in place, so one undo takes
    // back the whole drag.
    checkpoint();
    CanvasDrag drag;
    drag.pressPoint = point;
    drag.startScreen = screen->copy();
    if (grabbed) {
        const QPointF uv = handleUv(*screen, *grabbed);
        // Picks the far end on each axis: for the handle at (0, 0) the anchor is the surface point
        // at (1, 1). It is fixed at the press and does not follow the drag.
        drag.anchor = surfacePoint(*screen, uv.x() < 0.5 ? 1 : 0, uv.y() < 0.5 ? 1 : 0);
        drag.handle = std::move(grabbed);
    }
    m_drag = std::move(drag);
    touch();
    return true;
}

// The annotation lives only in the drag until pointerUp, so no snapshot is taken here. Without a
// selected screen, fixed values stand in for its colour and size.
void EffectEditor::pressAnnotation(QPointF point) {
    const ScreenConfig *screen = current();
    const QString text = m_controls.value(QStringLiteral("annotationText"));
    SceneAnnotation annotation;
    annotation.start = point;
    annotation.end = point;
    annotation.label = text.isEmpty() ? QStringLiteral("尺寸标注") : text;
    annotation.color = screen ? screen->annotationColor : 0xffff5f5f;
    annotation.size = screen ? screen->annotationSize : 24;
    CanvasDrag drag;
    drag.pressPoint = point;
    drag.annotation = annotation;
    m_drag = std::move(drag);
    touch();
}

void EffectEditor::pointerMove(QPointF point, bool shift) {
    if (!m_drag) return;
    if (m_drag->annotation) {
        SceneAnnotation &annotation = *m_drag->annotation;
        // Falls back to Free if the mode was cleared while the drag was running.
        const AnnotationMode mode = m_annotationMode.value_or(AnnotationMode::Free);
        if (mode == AnnotationMode::Horizontal)
            annotation.end = QPointF(point.x(), annotation.start.y());
        else if (mode == AnnotationMode::Vertical)
            annotation.end = QPointF(annotation.start.x(), point.y());
        else
            annotation.end = point;
        touch();
        return;
    }
    // Looked up on each move, since the screen may have gone since the press; the move is then
    // ignored.
    ScreenConfig *screen = m_scene.screenById(m_selectedId);
    if (!screen) return;
    moveScreen(*screen, point, shift);
    touch();
}

// Every step starts from the screen at the press, so the result depends only
// on the press and the pointer's position now, never on the path between.
void EffectEditor::moveScreen(ScreenConfig &screen, QPointF point, bool shift) {
    CanvasDrag &drag = *m_drag;
    const ScreenConfig &start = drag.startScreen;
    const double dx = point.x() - drag.pressPoint.x();
    const double dy = point.y() - drag.pressPoint.y();
    if (!drag.handle) {
        // Body drags land on whole pixels: 100 moved by 12.6 gives 113.
        screen.x = std::round(start.x + dx);
        screen.y = std::round(start.y + dy);
        return;
    }
    const Handle &handle = *drag.handle;
    if (shift) {
        if (!drag.scaling) {
            // Scaling replaces the deformation made so far in this drag.
            screen.corners = start.corners;
            screen.mesh = start.mesh;
            drag.scaling = true;
        }
        const QPointF anchor = drag.anchor.value_or(QPointF());
        const QPointF w = handle.point - anchor;
        const double lengthSquared = w.x() * w.x() + w.y() * w.y();
        // A handle less than 1 px from its anchor gives no usable direction and would make the
        // quotient below explode.
        if (lengthSquared < 1 || !(start.width > 0) || !(start.height > 0)) return;
        // Only movement along the line from anchor to handle counts. With that line (200, 100), a
        // drag of (20, 10) gives 5000 / 50000 + 1 = 1.1, while (-10, 20) runs across it and gives
        // 1. The floor of 0.01 keeps the screen from collapsing or flipping.
        const double f = std::max((dx * w.x() + dy * w.y()) / lengthSquared + 1, 0.01);
        // The position scales about the anchor by the same factor: anchor 100, start 200 and f 1.1
        // give 210.
        screen.x = anchor.x() + (start.x - anchor.x()) * f;
        screen.y = anchor.y() + (start.y - anchor.y()) * f;
        screen.width = start.width * f;
        screen.height = start.height * f;
        return;
    }
    // When Shift is let go, position and size return to the press before deforming resumes, so the
    // two kinds of change never mix.
    if (drag.scaling) {
        drag.scaling = false;
        screen.x = start.x;
        screen.y = start.y;
        screen.width = start.width;
        screen.height = start.height;
    }
    const FaceOffset delta = localDelta(start, dx, dy);
    if (handle.corner) {
        // The movement is added to the offset at the press, not to the current one, which would
        // count earlier steps twice.
        const FaceOffset &corner = start.corners[size_t(*handle.corner)];
        screen.corners[size_t(*handle.corner)] = {corner.du + delta.du, corner.dv + delta.dv};
    } else if (handle.node) {
        // A node without an entry reads as a default offset, and the insert replaces what the
        // previous step stored.
        const FaceOffset node = start.mesh.value(*handle.node);
        screen.mesh.insert(*handle.node, {node.du + delta.du, node.dv + delta.dv});
    }
}

void EffectEditor::pointerUp() {
    if (!m_drag) return;
    if (const auto &annotation = m_drag->annotation) {
        // The length must exceed the limit, so a mere click leaves neither an annotation nor an
        // undo step.
        if (QLineF(annotation->start, annotation->end).length() > kMinAnnotationLength) {
            const SceneAnnotation added = *annotation;
            checkpoint();
            m_scene.annotations.append(added);
        }
    }
    m_drag.reset();
    // Annotation mode ends with the drag, even when the line was too short to keep.
    m_annotationMode.reset();
    syncControls();
    touch();
}

}  // namespace effect
