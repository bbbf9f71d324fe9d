#pragma once

// A discrete slider between min and max with `divisions` steps (divisions + 1
// stops), and the labelled row built on it. The value shown is the owner's,
// clamped into range; moving the thumb reports min + (max − min) × fraction
// for every stop passed, and nothing is reported until the user moves it.
#include <QWidget>

#include <functional>

struct ValueSliderConfig {
    double value = 0;
    double min = 0;
    double max = 1;
    int divisions = 1;                      // at least 1
    std::function<void(double)> onChanged;  // absent: disabled
    QString label;                          // shown above the track when given
};

class ValueSlider : public QWidget {
    Q_OBJECT
public:
    using Config = ValueSliderConfig;

    explicit ValueSlider(Config config, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    double shownValue() const;  // the value clamped into [min, max]
    double fraction() const;    // of the shown value
    int stopCount() const { return qMax(1, m_config.divisions) + 1; }
    // The value at a stop, min + (max − min) × stop / divisions.
    double valueAtStop(int stop) const;
    // The announced value: two decimals.
    QString valueText() const;
    // The track in widget coordinates (for tests: where the stops lie).
    QRectF trackRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int stopAt(qreal x) const;
    int shownStop() const;
    void moveTo(int stop, bool showTip);

    Config m_config;
    bool m_dragging = false;
    int m_lastReported = -1;
    double m_dragValue = 0;  // what the thumb shows while dragging
    bool m_keyboardFocus = false;
};

struct SliderRowConfig {
    QString label;
    double value = 0;
    double min = 0;
    double max = 1;
    double step = 0.01;
    QString unit;  // the value text after the label ("40%"), shown even when empty
    std::function<void(double)> onChanged;
};

// A ValueSlider labelled "label  unit" with round((max − min) / step)
// divisions, halves away from zero.
class SliderRow : public QWidget {
    Q_OBJECT
public:
    using Config = SliderRowConfig;

    explicit SliderRow(Config config, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }
    ValueSlider *slider() const { return m_slider; }

    static int divisionsFor(double min, double max, double step);

private:
    Config m_config;
    ValueSlider *m_slider;
};
