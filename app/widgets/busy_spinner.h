#pragma once

// A round busy indicator: an arc turning once a second in the primary
// colour over a faint track. It turns only while shown.
#include <QWidget>

class QTimer;

struct BusySpinnerConfig {
    int diameter = 28;
    qreal stroke = 3;
};

class BusySpinner : public QWidget {
    Q_OBJECT
public:
    using Config = BusySpinnerConfig;

    explicit BusySpinner(Config config = {}, QWidget *parent = nullptr);
    const Config &config() const { return m_config; }
    bool isTurning() const;

    QSize sizeHint() const override { return {m_config.diameter, m_config.diameter}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Config m_config;
    QTimer *m_timer;
    int m_angle = 0;
};
