#pragma once

// A checkbox with its label, always enabled, 4 free above and below. It shows
// the owner's value; a click reports the new flag and changes nothing itself.
#include <QAbstractButton>

#include <functional>

struct CheckRowConfig {
    QString label;
    bool value = false;
    std::function<void(bool)> onChanged;
};

class CheckRow : public QAbstractButton {
    Q_OBJECT
public:
    using Config = CheckRowConfig;

    explicit CheckRow(Config config, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Config m_config;
    bool m_keyboardFocus = false;
};
