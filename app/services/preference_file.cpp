/*
 * Reads and writes preference files on the thread pool and splits their text into lines. readNow
 * reports through a ReadOutcome, and the awaiting coroutine turns its error into
 * PreferenceFileError, as the write does with its own result. A file that does not exist is no
 * error and reads as none.
 */
#include "app/services/preference_file.h"

#include "app/services/atomic_file.h"

#include <QCoroFuture>
#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtConcurrent>

namespace {

struct ReadOutcome {
    std::optional<QString> text;
    QString error;  // set: the read failed
};

ReadOutcome readNow(const QString &path) {
    QFile file(path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, QStringLiteral("cannot open %1: %2").arg(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got even when reading fails, so the error has to be asked for
    // separately.
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt, QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return {std::nullopt, QStringLiteral("%1 is not valid UTF-8").arg(path)};
    return {std::move(text), {}};
}

}  // namespace

QString applicationSupportFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QCoro::Task<std::optional<QString>> readPreferenceFile(QString path) {
    const ReadOutcome outcome = co_await QtConcurrent::run([path] { return readNow(path); });
    if (!outcome.error.isEmpty()) throw PreferenceFileError(outcome.error.toStdString());
    co_return outcome.text;
}

QCoro::Task<> writePreferenceFile(QString path, QByteArray bytes) {
    const AtomicWriteResult written = co_await QtConcurrent::run(
        [path, bytes] { return writeFileAtomically(path, bytes); });
    if (!written) throw PreferenceFileError(written.error.toStdString());
}

QStringList preferenceLines(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) continue;
        lines << text.mid(start, i - start);
        // CR LF is one break: "a\r\nb" gives "a" and "b" with no empty line between them.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    // Text after the last break is a line, but a final break adds none: "a\n" gives only "a", and
    // "a\n\n" gives "a" and an empty line.
    if (start < text.size()) lines << text.mid(start);
    return lines;
}
