#pragma once

// The small text files of the user's settings ("appearance",
// "edit-shortcuts") in the application-support folder: read and written on a
// worker thread, replaced atomically, and split into lines the same way.
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A settings file that could not be read (unreadable, not UTF-8) or written.
class PreferenceFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user application-support folder (Qt's AppDataLocation).
QString applicationSupportFolder();

// The file's text, or none when it does not exist. Throws PreferenceFileError
// when it cannot be read or is not valid UTF-8.
[[nodiscard]] QCoro::Task<std::optional<QString>> readPreferenceFile(QString path);

// Replaces the file with `bytes` (its folder is made when missing); throws
// PreferenceFileError on failure, leaving the earlier file as it was.
[[nodiscard]] QCoro::Task<> writePreferenceFile(QString path, QByteArray bytes);

// The lines of `text`: a line feed, a carriage return or both end a line, and
// a terminator at the very end starts no further line ("a\n" is one line,
// "a\n\n" two, the second empty; "" none).
QStringList preferenceLines(const QString &text);
