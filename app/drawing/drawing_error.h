#pragma once

// Failures of the drawing tool's logic. Each carries one finished Chinese
// message that the screen shows unchanged.
#include <QByteArray>
#include <QString>

#include <exception>

namespace drawing {

class DrawingError : public std::exception {
public:
    explicit DrawingError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Input that breaks a rule: a parameter record, a colour text, a preset key.
class FormatError : public DrawingError {
public:
    using DrawingError::DrawingError;
};

// A PNG or PDF could not be produced (picture size, memory, encoding, font).
class ExportError : public DrawingError {
public:
    using DrawingError::DrawingError;
};

}  // namespace drawing
