/*
 * Turns doubles into display text and wraps an AppTextField with a unit after its label and a
 * range placeholder. The constructor creates the inner field with an empty config and goes through
 * applyConfig, which derives the field's whole config from m_config by way of labelText and
 * rangeText; rangeText formats both bounds with defaultNumberText.
 */
#include "app/widgets/number_field.h"

#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <string>

QString defaultNumberText(double value) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Both zeros compare equal to 0, so only the sign bit tells -0.0 from 0.0.
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    // Shortest round-trip digits, laid out by hand: to_chars' own choice of
    // notation is not the one wanted here.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string sci(buffer, result.ptr);
    const bool negative = sci.front() == '-';
    if (negative) sci.erase(0, 1);
    const size_t e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    // stoi takes the sign and leading zeros too: 3840 arrives as "3.84e+03", giving digits "384"
    // and exponent 3.
    const int exponent = std::stoi(sci.substr(e + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    std::string out;
    if (exponent >= 21 || exponent < -6) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "e";
        out += exponent >= 0 ? "+" : "-";
        out += std::to_string(std::abs(exponent));
    } else if (exponent >= 0) {
        const size_t intDigits = size_t(exponent) + 1;
        // For 3840 intDigits is 4, so "384" gets one zero and ".0"; 1234.5 has digits "12345" and
        // is split after the fourth.
        if (digits.size() <= intDigits)
            out = digits + std::string(intDigits - digits.size(), '0') + ".0";
        else
            out = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    } else {
        // 0.05 has digits "5" and exponent -2, so one zero goes in between.
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    return QString::fromStdString((negative ? "-" : "") + out);
}

QString NumberField::labelText(const QString &label, const QString &unit) {
    return unit.isEmpty() ? label : label + QStringLiteral("  ") + unit;
}

QString NumberField::rangeText(const std::optional<double> &min, const std::optional<double> &max) {
    if (!min || !max) return QString();
    return defaultNumberText(*min) + QStringLiteral(" – ") + defaultNumberText(*max);
}

NumberField::NumberField(Config config, QWidget *parent) : QWidget(parent), m_field(new AppTextField({}, this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(m_field);
    setFocusProxy(m_field);
    applyConfig(std::move(config));
}

void NumberField::applyConfig(Config config) {
    m_config = std::move(config);
    AppTextField::Config c;
    c.label = labelText(m_config.label, m_config.unit);
    c.hint = rangeText(m_config.min, m_config.max);
    // The field's hint slot is taken by the range, so this config's hint goes to the description.
    c.description = m_config.hint;
    c.enabled = m_config.enabled;
    c.keyboardType = TextInputKind::SignedDecimal;
    c.onChanged = m_config.onChanged;
    m_field->applyConfig(std::move(c));
}
