#pragma once

// The video tool's canvas: the scene at the chosen zoom with the selected
// screen's outline, mesh and handles and the annotation being drawn, centred
// in scroll views on the workbench's canvas colour; below it, while a video
// export runs, the progress card. Pointer input goes to the editor state; the
// canvas repaints on every counted tick and every change of the model.
#include "app/effect/model.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppButton;
class AppCard;
class AppLabel;
class AppProgressBar;
class QScrollArea;

namespace effect {

class EffectEditor;

// Paints a widget through an image of its own: the renderer works in the
// device pixels of the painter's device, and a child widget's painter is
// offset within its window, which would misplace the renderer's layers.
void paintThroughFrame(QWidget *widget, QImage &frame, const std::function<void(QPainter &)> &paint);

// What the overlay shows, in scene px.
struct OverlayContent {
    const ScreenConfig *screen = nullptr;  // the selected screen; null: no outline
    bool showMesh = false;
    const QList<Handle> *handles = nullptr;
    const SceneAnnotation *annotation = nullptr;
};

// Paints the overlay into (0, 0, box) for a scene of sceneSize. Keeps the
// outline, mesh points and handle sprite of the last call for `revision`.
class OverlayPainter {
public:
    void paint(QPainter &painter, const OverlayContent &content, QSizeF sceneSize, QSizeF box, quint64 revision);

private:
    void prepare(const OverlayContent &content, quint64 revision);
    const QImage &sprite(double scale, double dpr);

    quint64 m_revision = ~quint64(0);
    QPolygonF m_outline;
    QList<QPolygonF> m_meshLines;
    QImage m_sprite;
    double m_spriteScale = 0;
};

// The box that shows the scene (scene size × scale).
class SceneCanvas : public QWidget {
    Q_OBJECT
public:
    // `keyTarget` takes the keyboard focus on a press (the workspace).
    SceneCanvas(EffectEditor *editor, QWidget *keyTarget, QWidget *parent = nullptr);

    void setScale(double scale);
    double scale() const { return m_scale; }
    // The scene and overlay as one repaint paints them.
    void paintCanvas(QPainter &painter);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointF scenePoint(QPointF local) const;

    QPointer<EffectEditor> m_editor;
    QPointer<QWidget> m_keyTarget;
    OverlayPainter m_overlay;
    QImage m_frame;
    double m_scale = 1;
};

// The progress card of a running video export.
class ExportProgressCard : public QWidget {
    Q_OBJECT
public:
    explicit ExportProgressCard(EffectEditor *editor, QWidget *parent = nullptr);
    void refresh();
    QString text() const;
    AppButton *cancelButton() const { return m_cancel; }
    AppProgressBar *bar() const { return m_bar; }

private:
    QPointer<EffectEditor> m_editor;
    AppLabel *m_label;
    AppButton *m_cancel;
    AppProgressBar *m_bar;
};

// The centre column: the canvas in its scroll views and the progress card.
class SceneCanvasArea : public QWidget {
    Q_OBJECT
public:
    SceneCanvasArea(EffectEditor *editor, QWidget *keyTarget, QWidget *parent = nullptr);

    // Follows the model: zoom, scene size, the progress card.
    void refresh();
    SceneCanvas *canvas() const { return m_canvas; }
    ExportProgressCard *progressCard() const { return m_card; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutCanvas();

    QPointer<EffectEditor> m_editor;
    QScrollArea *m_scroll;
    QWidget *m_stage;
    SceneCanvas *m_canvas;
    ExportProgressCard *m_card;
};

}  // namespace effect
