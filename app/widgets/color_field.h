#pragma once

// The form control for one colour: the label above an outline button with a
// swatch and the colour's code ("#" and six upper-case hex digits, alpha not
// shown). A press opens the ColorPicker in a dialog titled by the label;
// onChanged runs only when the dialog closes with a colour ("确定").
#include <QColor>
#include <QCoroTask>
#include <QWidget>

#include <functional>

class AppButton;
class FieldLabel;

struct ColorFieldConfig {
    QString label;
    QColor color;
    std::function<void(const QColor &)> onChanged;
};

class ColorField : public QWidget {
    Q_OBJECT
public:
    using Config = ColorFieldConfig;

    explicit ColorField(Config config, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    AppButton *button() const { return m_button; }
    QString shownText() const { return hexText(m_config.color); }
    bool isPicking() const { return m_picking; }

    // "#RRGGBB" of a colour, upper case, without alpha.
    static QString hexText(const QColor &color);

    // Opens the picker and waits for it (what a press does).
    [[nodiscard]] QCoro::Task<> pick();

private:
    Config m_config;
    FieldLabel *m_field;
    AppButton *m_button;
    bool m_picking = false;
};
