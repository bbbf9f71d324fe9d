/*
 * Plays the scene in an endless loop for the preview. An animation running from 0 to 1 over the
 * period triggers the repaints, and each repaint turns its current value into a scene time and
 * renders the scene through an image of the widget's own. The size hint, the height for a width
 * and the painted box all use the scene's aspect ratio, or 16:9 when there is no editor or the
 * scene has no height.
 */
#include "app/effect/screen/scene_playback.h"

#include "app/effect/render.h"
#include "app/effect/screen/effect_editor.h"
#include "app/effect/screen/scene_canvas.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace effect {

ScenePlayback::ScenePlayback(EffectEditor *editor, double periodSeconds, QWidget *parent)
    : QWidget(parent), m_editor(editor), m_period(periodSeconds > 0 ? periodSeconds : 1) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("场景预览画面"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_playback = new QVariantAnimation(this);
    m_playback->setStartValue(0.0);
    m_playback->setEndValue(1.0);
    m_playback->setDuration(int(std::lround(m_period * 1000)));
    m_playback->setLoopCount(-1);
    connect(m_playback, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_playback->start();
}

double ScenePlayback::time() const { return m_playback->currentValue().toDouble() * m_period; }

double ScenePlayback::aspect() const {
    if (!m_editor) return 16.0 / 9.0;
    const Scene &scene = m_editor->scene();
    return scene.height > 0 ? scene.width / scene.height : 16.0 / 9.0;
}

int ScenePlayback::maxHeight() const {
    const QWidget *top = window();
    return std::max(120, int(0.7 * (top ? top->height() : 900)));
}

QSize ScenePlayback::sizeHint() const {
    // In a window 1000 high the limit is 700: a 16:9 scene gets 912 × 513, a 9:16 scene 393 × 699.
    const int width = std::min(912, int(maxHeight() * aspect()));
    return QSize(width, heightForWidth(width));
}

int ScenePlayback::heightForWidth(int width) const { return std::min(maxHeight(), int(std::lround(width / aspect()))); }

void ScenePlayback::paintEvent(QPaintEvent *) {
    paintThroughFrame(this, m_frame, [this](QPainter &painter) { paintFrame(painter); });
}

void ScenePlayback::paintFrame(QPainter &painter) {
    painter.fillRect(rect(), palette().window());
    if (!m_editor) return;
    // Centred in the scene's aspect ratio within what the dialog gives.
    const double a = aspect();
    // Full width first, then full height if that is too tall. A 16:9 scene in 800 × 600 becomes
    // 800 × 450, moved down by 75.
    double w = width();
    double h = w / a;
    if (h > height()) {
        h = height();
        w = h * a;
    }
    painter.translate((width() - w) / 2, (height() - h) / 2);
    renderScene(painter, m_editor->scene(), m_editor->resources(), time(), QSizeF(w, h));
}

}  // namespace effect
