#pragma once

// A label in one of the theme's text colours that follows theme changes
// (Error: the theme's error colour, for messages under a form).
// Always plain text: outside text (names, server messages, file names) is
// never read as markup.
#include <QLabel>

class AppLabel : public QLabel {
    Q_OBJECT
public:
    enum class Tone { Foreground, Muted, Primary, Destructive, Error };

    explicit AppLabel(const QString &text = {}, Tone tone = Tone::Foreground, int pixelSize = 14,
                      int weight = QFont::Normal, QWidget *parent = nullptr);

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
