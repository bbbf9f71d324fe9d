#pragma once

// An on/off switch without a visible label: a rounded track with a knob that
// sits right when on. It shows the owner's value; a click, or Space while it
// has focus, reports the new value and changes nothing itself. Tab focus
// shows the kit's focus ring. The accessible name says what it switches
// ("启用可选及配套", "插入" + an item's name).
//
// `scale` draws it smaller (0.72 for the switches in card headers); the
// switch keeps to the right edge of its space.
#include <QAbstractButton>

#include <functional>

struct AppSwitchConfig {
    bool value = false;
    QString accessibleName;
    bool enabled = true;
    qreal scale = 1.0;
    std::function<void(bool)> onChanged;
};

class AppSwitch : public QAbstractButton {
    Q_OBJECT
public:
    using Config = AppSwitchConfig;

    explicit AppSwitch(Config config, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Where the track is painted, inside the widget.
    QRectF trackRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Config m_config;
    bool m_keyboardFocus = false;
};
