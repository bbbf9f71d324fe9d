#pragma once

// A small indeterminate spinner: a quarter arc turning over a faint ring, in
// the theme's muted text colour, on a primary fill its foreground, or the
// primary colour itself for a card that covers waiting content.
// Under reduced motion the arc stands still. It is announced as busy.
#include <QWidget>

class QVariantAnimation;

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    enum class Tone { Muted, OnPrimary, Primary };

    explicit BusySpinner(int diameter = 14, Tone tone = Tone::Muted, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // The arc's start angle in degrees (for tests and previews).
    qreal angle() const { return m_angle; }
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    Tone m_tone;
    qreal m_angle = 90;
    QVariantAnimation *m_animation;
};
