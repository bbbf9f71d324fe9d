#pragma once

// Content that the records panel cannot save or open, with the finished
// Chinese message the panel shows unchanged. The tools' capture and open
// callbacks throw it (wrapping their own format errors).
#include <QByteArray>
#include <QString>

#include <exception>

class RecordFormatError : public std::exception {
public:
    explicit RecordFormatError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
