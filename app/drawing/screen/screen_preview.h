#pragma once

// The drawing preview: the current view's document fitted into the viewport
// at the screen's zoom, centred with a margin, scrolling both ways where it
// is larger than the viewport. Without a document it shows the last error or
// "等待生成图纸".
//
// The painted document is cached as an image per document and drawn size:
// scrolling and repainting only copy pixels, and only a new document or a
// new size paints the operations again. A document of another view
// cross-fades in over the old one.
#include "app/drawing/ops.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace drawing {

class DrawingController;

// The scrolling box: max(drawn + 32, viewport) both ways, the drawing centred.
class PreviewBox : public QWidget {
    Q_OBJECT
public:
    explicit PreviewBox(QWidget *parent = nullptr);

    // Shows `doc` of view `viewKey` at `drawn` size; a new document of another
    // view than the one shown cross-fades in over `fadeMs`.
    void show(DrawDocPtr doc, const QString &viewKey, QSizeF drawn, int fadeMs);

    const DrawDocPtr &document() const { return m_current.doc; }
    QSizeF drawnSize() const { return m_current.drawn; }
    QRectF drawingRect() const;
    // How often the operations were painted into a cached image.
    int renderCount() const { return m_renders; }
    // 1 at rest; 0 → 1 while a cross-fade runs.
    qreal fadeProgress() const { return m_fade; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Slot {
        DrawDocPtr doc;
        QString view;
        QSizeF drawn;
        QImage image;     // painted at drawn × device pixel ratio
        QSize imageSize;  // the size it was painted for
    };
    void ensureImage(Slot &slot);
    QRectF centred(QSizeF drawn) const;

    Slot m_current;
    Slot m_previous;
    qreal m_fade = 1;
    QVariantAnimation *m_animation = nullptr;
    int m_renders = 0;
};

class DrawingPreview : public QWidget {
    Q_OBJECT
public:
    explicit DrawingPreview(DrawingController *controller, QWidget *parent = nullptr);

    // Reads the controller again (document, zoom, error).
    void refresh();

    PreviewBox *box() const { return m_box; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The centred text shown without a document.
    QLabel *messageLabel() const { return m_message; }
    QString messageText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void relayout(bool animate);

    QPointer<DrawingController> m_controller;
    QScrollArea *m_scroll;
    PreviewBox *m_box;
    QLabel *m_message;
};

}  // namespace drawing
