#pragma once

// The quotation form's decimal texts read exactly: money and percentages in
// hundredths, screen sizes in nanometres of their unit, validity in days.
// Nothing goes through floating point, and every digit string is bounded
// before it is converted, so no text can overflow.
#include <QList>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

// A form text the quotation cannot use; the message is shown as it is.
class QuoteInputError : public std::exception {
public:
    explicit QuoteInputError(QString message) : m_message(std::move(message)), m_bytes(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_bytes.constData(); }

private:
    QString m_message;
    QByteArray m_bytes;
};

namespace quote_input {

// Hundredths of a decimal with at most two decimals and no sign: "12.5" is
// 1250. The whole part may not exceed 1,000,000,000; a value above `max`
// fails as out of range. Messages: label + "格式无效。" / label + "超出范围。".
qint64 fixed(const QString &text, const QString &label, std::optional<qint64> max = std::nullopt);

// A unit price in fen, at most 100000000000.
qint64 priceFen(const QString &text, const QString &label = QStringLiteral("单价"));

// Whole days from 1 to 365, else "报价有效期须为 1–365 天。".
int validityDays(const QString &text);

// A size in units of 10^-scale: one to seven whole digits, at most `scale`
// decimals; zero or 10^13 and above are out of range ("屏体尺寸超出范围。"),
// anything else unreadable is "请输入有效的屏体尺寸。".
qint64 scaledDimension(const QString &text, int scale);

// A size in metres as a decimal text in millimetres: "3.2" gives "3200",
// "1.6005" gives "1600.5".
QString mm(const QString &metres);

// The validity choices of the sheet: "1 天" … "365 天", in order.
const QList<std::pair<QString, int>> &validityOptions();

}  // namespace quote_input
