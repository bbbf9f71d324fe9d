#pragma once

// The body of the preview dialog: the scene looping over its first `period`
// seconds from time 0, independent of the editor's preview clock, in the
// scene's aspect ratio and at most 70 % of the window's height. Only this
// widget repaints at the animation rate.
#include <QImage>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace effect {

class EffectEditor;

class ScenePlayback : public QWidget {
    Q_OBJECT
public:
    ScenePlayback(EffectEditor *editor, double periodSeconds, QWidget *parent = nullptr);

    // The scene time now shown, in seconds.
    double time() const;
    double period() const { return m_period; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintFrame(QPainter &painter);
    double aspect() const;
    int maxHeight() const;

    QPointer<EffectEditor> m_editor;
    double m_period;
    QVariantAnimation *m_playback;
    QImage m_frame;
};

}  // namespace effect
