/*
 * Paints the controller's current document and lets the user scroll it. DrawingPreview::relayout()
 * reads document, view and zoom, gets the sizes from previewGeometry(), resizes the PreviewBox
 * inside the scroll area and hands it the document. The box renders nothing at that point:
 * paintEvent() calls ensureImage(), which fills the slot's cached image when it is absent or of
 * the wrong size. During a cross-fade the outgoing document lives in m_previous and the incoming
 * one in m_current, with m_fade giving the share of the latter.
 */
#include "app/drawing/screen/screen_preview.h"

#include "app/drawing/screen/drawing_controller.h"
#include "app/drawing/screen/screen_layout.h"
#include "app/theme/motion_policy.h"
#include "app/widgets/app_label.h"
#include "app/widgets/kit_scroll_bar.h"
#include "app/widgets/kit_style.h"

#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace drawing {

namespace {

// The largest cached image we paint (about 64 MB); a zoomed drawing beyond it
// is painted at this size and scaled up, which only softens its lines.
constexpr qint64 kMaxCachedPixels = 16'000'000;

// Both widgets set WA_OpaquePaintEvent, so Qt does not clear the area behind them and their paint
// events must fill it with this colour first.
QColor canvasColor(const QWidget *widget) { return workbenchColorsOf(themeFor(widget)).canvas; }

}  // namespace

// ---- PreviewBox ----

PreviewBox::PreviewBox(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// A drawing 800 wide in a box 832 wide starts at x = 16.
QRectF PreviewBox::centred(QSizeF drawn) const {
    return QRectF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
}

QRectF PreviewBox::drawingRect() const { return centred(m_current.drawn); }

// Documents are compared by pointer. A fade needs an old and a new document, different view keys
// and a positive fadeMs; otherwise a changed document, or null, takes over at once. With the same
// document, as on a resize or zoom, neither branch runs: a fade in progress goes on and only the
// size is updated.
void PreviewBox::show(DrawDocPtr doc, const QString &viewKey, QSizeF drawn, int fadeMs) {
    const bool otherView = m_current.doc && doc && doc != m_current.doc && viewKey != m_current.view;
    if (doc != m_current.doc && otherView && fadeMs > 0) {
        // The copy shares the cached image, so the outgoing document need not be painted again. It
        // must be taken before m_current is overwritten below.
        m_previous = m_current;
        if (!m_animation) {
            m_animation = new QVariantAnimation(this);
            m_animation->setStartValue(0.0);
            m_animation->setEndValue(1.0);
            m_animation->setEasingCurve(QEasingCurve::InOutCubic);
            connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                m_fade = value.toDouble();
                update();
            });
            // Dropping the previous slot releases its document and its image, which can be large.
            connect(m_animation, &QVariantAnimation::finished, this, [this] {
                m_fade = 1;
                m_previous = {};
                update();
            });
        }
        // stop() does not emit finished, so restarting during a fade does not clear the m_previous
        // set just above.
        m_animation->stop();
        m_animation->setDuration(fadeMs);
        m_fade = 0;
        m_animation->start();
    } else if (doc != m_current.doc) {
        // A new document of the same view replaces the old one at once.
        if (m_animation) m_animation->stop();
        m_previous = {};
        m_fade = 1;
    }
    // ensureImage() compares sizes only, so without this reset a new document of the same size
    // would show the old one's image.
    if (doc != m_current.doc) {
        m_current.image = QImage();
        m_current.imageSize = QSize();
    }
    m_current.doc = std::move(doc);
    m_current.view = viewKey;
    m_current.drawn = drawn;
    update();
}

// Paints the slot's document into its image unless one of the right size exists. A size of 800 ×
// 600 at a device pixel ratio of 1.5 asks for 1200 × 900 pixels.
void PreviewBox::ensureImage(Slot &slot) {
    if (!slot.doc || slot.drawn.isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    QSize pixels(std::max(1, int(std::lround(slot.drawn.width() * ratio))),
                 std::max(1, int(std::lround(slot.drawn.height() * ratio))));
    if (!slot.image.isNull() && slot.imageSize == pixels) return;
    QSize painted = pixels;
    // The product is taken in 64 bits, as the pixel count of a strongly zoomed drawing can exceed
    // an int.
    const qint64 area = qint64(pixels.width()) * pixels.height();
    if (area > kMaxCachedPixels) {
        // Both sides shrink by the same factor, hence the square root: 8000 × 8000 is four times
        // the limit, so the factor is 0.5 and the image becomes 4000 × 4000.
        const double shrink = std::sqrt(double(kMaxCachedPixels) / double(area));
        painted = QSize(std::max(1, int(pixels.width() * shrink)), std::max(1, int(pixels.height() * shrink)));
    }
    QImage image(painted, QImage::Format_RGB32);
    if (image.isNull()) return;  // out of memory: nothing is shown rather than a crash
    image.fill(Qt::white);
    {
        // The scope ends the painter before the image is moved into the slot.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        DocPainter(slot.doc).paint(painter, QSizeF(painted));
    }
    slot.image = std::move(image);
    // The requested size is stored, not the reduced one; otherwise a capped image would never
    // match and would be painted again on each repaint.
    slot.imageSize = pixels;
    ++m_renders;
}

void PreviewBox::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), canvasColor(this));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    auto draw = [&](Slot &slot, qreal opacity) {
        ensureImage(slot);
        if (slot.image.isNull() || opacity <= 0) return;
        painter.setOpacity(opacity);
        // Drawing into a rectangle in logical units scales the image, which covers both
        // high-density screens and capped images.
        painter.drawImage(centred(slot.drawn), slot.image);
    };
    // At m_fade 0.25 the old document is drawn at 0.75 and the new one over it at 0.25.
    if (m_previous.doc && m_fade < 1) draw(m_previous, 1 - m_fade);
    draw(m_current, m_previous.doc ? m_fade : 1.0);
}

// ---- DrawingPreview ----

DrawingPreview::DrawingPreview(DrawingController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller) {
    setAccessibleName(QStringLiteral("图纸预览"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // relayout() sizes the box itself; a resizable widget would be stretched by the scroll area
    // instead. Ownership of the box passes to the area in setWidget().
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    useKitScrollBars(m_scroll);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_box = new PreviewBox;
    m_scroll->setWidget(m_box);
    layout->addWidget(m_scroll);

    // The message is not in the layout but lies over the scroll area; resizeEvent() gives it its
    // geometry.
    m_message = new AppLabel(QString(), AppLabel::Tone::Muted, 12, 400, this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_message->hide();
    refresh();
}

// isVisibleTo() also answers correctly while the window itself has not been shown yet.
QString DrawingPreview::messageText() const { return m_message->isVisibleTo(this) ? m_message->text() : QString(); }

void DrawingPreview::refresh() { relayout(true); }

void DrawingPreview::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_message->setGeometry(rect().adjusted(16, 16, -16, -16));
    relayout(false);
}

void DrawingPreview::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), canvasColor(this));
}

void DrawingPreview::relayout(bool animate) {
    if (!m_controller) return;
    const DrawDocPtr &doc = m_controller->doc();
    // The constructor creates m_message as an AppLabel, so the cast holds; setTone() needs that
    // type.
    auto *label = static_cast<AppLabel *>(m_message);
    if (!doc) {
        const QString &error = m_controller->error();
        label->setText(error.isEmpty() ? QStringLiteral("等待生成图纸") : error);
        label->setTone(error.isEmpty() ? AppLabel::Tone::Muted : AppLabel::Tone::Error);
        label->show();
        label->raise();
        m_scroll->hide();
        m_box->show(nullptr, m_controller->view(), {}, 0);
        return;
    }
    label->hide();
    m_scroll->show();
    // This is the viewport size without scroll bars, so a bar that appears does not change the fit
    // and cause another layout. For a viewport of 832 × 632 and a document of 1600 × 1200, zoom
    // 100 draws 800 × 600 and needs no scrolling.
    const QSize viewport = m_scroll->maximumViewportSize();
    const PreviewGeometry g = previewGeometry(viewport.width(), viewport.height(), doc->width, doc->height,
                                              m_controller->zoom());
    const QSize box(int(std::ceil(g.box.width())), int(std::ceil(g.box.height())));
    // Also true when the viewport was resized, not only after a zoom.
    const bool zoomChanged = m_box->size() != box;
    // Keep the point in the middle of the viewport in the middle while zooming.
    const double cx = m_scroll->horizontalScrollBar()->value() + viewport.width() / 2.0;
    const double cy = m_scroll->verticalScrollBar()->value() + viewport.height() / 2.0;
    // The fractions must be taken before the resize, which changes the scroll range. If the box
    // grows from 832 to 1232 in a viewport of 832, fx is 0.5 and the new value is 616 − 416 = 200.
    const double fx = m_box->width() > 0 ? cx / m_box->width() : 0.5;
    const double fy = m_box->height() > 0 ? cy / m_box->height() : 0.5;
    m_box->resize(box);
    m_box->show(doc, m_controller->view(), g.drawn, animate ? workbenchMotionDuration(this) : 0);
    if (zoomChanged) {
        m_scroll->horizontalScrollBar()->setValue(int(fx * box.width() - viewport.width() / 2.0));
        m_scroll->verticalScrollBar()->setValue(int(fy * box.height() - viewport.height() / 2.0));
    }
}

}  // namespace drawing
