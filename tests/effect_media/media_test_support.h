#pragma once

// Shared by the media tests: a system temporary folder whose path holds a
// blank, quotes and "%" (set before the application object exists, so every
// "led_" folder lands there), fake ffmpeg programs, small test videos made
// with ffmpeg's lavfi sources, and the FFmpeg bridge registration.
#include "app/effect/media_loader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mediatest {

// Points TMPDIR at a fresh folder named with a blank, quotes and "%"; call
// first thing in main(). Returns the folder.
QString setUpTempRoot();

// The "led_export_" and "led_video_" folders now in the temporary folder.
QStringList ledFolders();

// Writes an executable /bin/sh script with this body into `dir`.
QString writeScript(const QString &dir, const QString &name, const QByteArray &body);

// Registers an FfmpegProcessBridge running `program` (empty: Debian's ffmpeg).
void useFfmpeg(const QString &program = {});

// Runs a program to completion (test set-up only); its exit code, -1 when it
// could not run. Output goes to `output` when given.
int runProgram(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

// A video of `frames` frames at 30 fps from testsrc, `size` like "32x18".
QString makeTestVideo(const QString &dir, const QString &name, int frames, const QString &size);

// The NUL-separated arguments a recording fake ffmpeg wrote.
QStringList readRecordedArguments(const QString &file);

// The stored failure's message when it is a MediaError, else its what().
QString messageOf(const std::exception_ptr &error);

}  // namespace mediatest
