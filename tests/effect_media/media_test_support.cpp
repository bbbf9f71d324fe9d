#include "effect_media/media_test_support.h"

#include "app/services/host_plugins.h"
#include "runner/ffmpeg_process_bridge.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

namespace mediatest {

QString setUpTempRoot() {
    // The spaces, quotes and percent sign are deliberate: they break code that joins a command
    // line without quoting or uses the path as a frame name pattern.
    const QString base = QStringLiteral("/tmp/zelvanor media 50% 'q\" ") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(base);
    // QDir::tempPath reads TMPDIR on Unix, and child processes inherit it.
    qputenv("TMPDIR", QFile::encodeName(base));
    return base;
}

// Returns bare folder names, not full paths.
QStringList ledFolders() {
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("led_export_*"), QStringLiteral("led_video_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

QString writeScript(const QString &dir, const QString &name, const QByteArray &body) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write("#!/bin/sh\n" + body + "\n");
    // Closed before use: the content must reach the disk, and Linux refuses to execute a file
    // still open for writing.
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

void useFfmpeg(const QString &program) {
    // Starts from the registered plugins, so that replacing FFmpeg keeps the others.
    HostPlugins plugins = hostPlugins();
    plugins.ffmpeg = std::make_shared<FfmpegProcessBridge>(program);
    registerHostPlugins(std::move(plugins));
}

int runProgram(const QString &program, const QStringList &arguments, QByteArray *output) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // -1 covers a program that did not start, crashed or ran past two minutes; output is then left
    // untouched.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) return -1;
    if (output) *output = process.readAll();
    return process.exitCode();
}

// At 30 frames per second, 90 frames make 3 s. Width and height must be even for yuv420p. This
// runs the ffmpeg found on PATH, whatever useFfmpeg has set.
QString makeTestVideo(const QString &dir, const QString &name, int frames, const QString &size) {
    const QString path = dir + QLatin1Char('/') + name;
    const int code = runProgram(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"),
                                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc=size=%1:rate=30").arg(size), QStringLiteral("-frames:v"),
                                 QString::number(frames), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                 QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                                 QStringLiteral("yuv420p"), path});
    return code == 0 ? path : QString();
}

QStringList readRecordedArguments(const QString &file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    // Drops just the final terminator: "a\0b\0" gives two entries, and an empty last argument
    // survives.
    if (bytes.endsWith('\0')) bytes.chop(1);
    QStringList out;
    for (const QByteArray &part : bytes.split('\0'))
        out << QString::fromUtf8(part);
    return out;
}

QString messageOf(const std::exception_ptr &error) {
    // Rethrowing a null exception_ptr is undefined, so no error yields an empty string.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const effect::MediaError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}

}  // namespace mediatest
