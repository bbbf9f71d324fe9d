#pragma once

// A numeric text field built on AppTextField: the unit after the label, the
// suggested range as the placeholder ("320.0 – 3840.0"). It neither parses
// nor bounds the text; the owner does both and reports bad values itself.
#include "app/widgets/app_text_field.h"

#include <optional>

struct NumberFieldConfig {
    QString label;
    std::function<void(const QString &)> onChanged;  // the user's edits only
    QString hint;                                    // shown as the field's description
    QString unit;                                    // empty: none
    std::optional<double> min;
    std::optional<double> max;
    bool enabled = true;
};

class NumberField : public QWidget {
    Q_OBJECT
public:
    using Config = NumberFieldConfig;

    explicit NumberField(Config config, QWidget *parent = nullptr);
    void applyConfig(Config config);
    const Config &config() const { return m_config; }

    QString text() const { return m_field->text(); }
    void setText(const QString &text) { m_field->setText(text); }
    AppTextField *field() const { return m_field; }

    // The label: `label`, two spaces and the unit when there is one.
    static QString labelText(const QString &label, const QString &unit);
    // The placeholder: both bounds in their default number text, joined by
    // " – "; empty unless both are given.
    static QString rangeText(const std::optional<double> &min, const std::optional<double> &max);

private:
    Config m_config;
    AppTextField *m_field;
};

// A number in its default text form: the shortest text that reads back as the
// same double, with at least one decimal ("320.0", "0.1", "1e+21", "1e-7").
QString defaultNumberText(double value);
