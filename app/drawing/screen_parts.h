#pragma once

// Small pieces of the drawing screen: a plain-text label in one of the
// theme's colours (the kit's labels have no error tone) and a divider line.
#include <QLabel>
#include <QWidget>

namespace drawing {

class ToneLabel : public QLabel {
    Q_OBJECT
public:
    enum class Tone { Foreground, Muted, Error, Primary };

    explicit ToneLabel(const QString &text = {}, Tone tone = Tone::Foreground, int pixelSize = 14,
                       int weight = 400, QWidget *parent = nullptr);
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }
    QColor toneColor() const;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void syncColor();
    Tone m_tone;
};

// A 1-pixel line in the theme's border colour.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace drawing
