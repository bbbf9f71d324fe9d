// Not a test: how long a video export takes against the floor that no export
// can beat, ffmpeg alone encoding the same frames from raw pixels on its
// standard input. The default scene, 10 s at 1920 x 1080, as MP4 and WebM.
// Build in Release:
//
//   bench_video_export [--seconds N] [--long-side N]
//
// Each case runs in a child process of its own, so each peak memory figure
// (ru_maxrss of the program, and of ffmpeg) belongs to that case alone.
#include "app/effect/render.h"
#include "app/effect/video_export.h"
#include "app/theme/shipped_font.h"
#include "runner/ffmpeg_process_bridge.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <optional>

using namespace effect;

namespace {

struct Options {
    int seconds = 10;
    int longSide = 0;  // the default scene is 1920 x 1080
    QString run;       // the one case a child runs
};

double peakMb(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

QStringList codecArguments(const QString &format) {
    if (format == QLatin1String("mp4"))
        return {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"};
    return {"-c:v", "libvpx", "-b:v", "8M", "-pix_fmt", "yuv420p"};
}

struct Outcome {
    bool done = false;
    QString error;
    qint64 renderMs = -1;
    qint64 totalMs = -1;
    qint64 bytes = 0;
};

QCoro::Task<> runExport(ExportSettings settings, std::shared_ptr<Outcome> out) {
    QElapsedTimer timer;
    timer.start();
    try {
        auto task = exportVideo(
            {}, [out, &timer](double f) { if (f >= 1.0) out->renderMs = timer.elapsed(); }, {}, Scene(), settings);
        VideoExportResult result = co_await task;
        out->bytes = result.bytes.size();
    } catch (const MediaError &e) {
        out->error = e.message();
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    out->totalMs = timer.elapsed();
    out->done = true;
    QCoreApplication::quit();
}

int exportCase(const Options &options, const QString &format) {
    appfonts::ensureAppFonts();
    HostPlugins plugins;
    plugins.ffmpeg = std::make_shared<FfmpegProcessBridge>();
    registerHostPlugins(plugins);
    ExportSettings settings;
    settings.longSide = options.longSide;
    settings.durationSeconds = options.seconds;
    settings.format = format;
    auto out = std::make_shared<Outcome>();
    QTimer::singleShot(0, [settings, out] { runExport(settings, out); });
    QCoreApplication::exec();
    if (!out->error.isEmpty()) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(out->error));
        return 1;
    }
    const int frames = options.seconds * kVideoFps;
    // name, wall ms, render ms, fps, program MB, ffmpeg MB, bytes
    std::printf("%s %lld %lld %.1f %.0f %.0f %lld\n", qPrintable("export-" + format), out->totalMs, out->renderMs,
                double(frames) * 1000.0 / double(out->totalMs), peakMb(RUSAGE_SELF), peakMb(RUSAGE_CHILDREN), out->bytes);
    return 0;
}

// ffmpeg alone: the same frames, rendered beforehand into a raw file that
// becomes its standard input.
int floorCase(const Options &options, const QString &format) {
    appfonts::ensureAppFonts();
    const Scene scene;
    ExportSettings settings;
    settings.longSide = options.longSide;
    settings.durationSeconds = options.seconds;
    settings.format = format;
    const QSize size = exportVideoSize(scene.width, scene.height, settings);
    QTemporaryDir dir(QDir::tempPath() + "/bench_floor_XXXXXX");
    const QString raw = dir.filePath("frames.raw");
    {
        QFile file(raw);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        const int frames = options.seconds * kVideoFps;
        for (int i = 0; i < frames; ++i) {
            const QImage image = renderSceneImage(scene, {}, i / double(kVideoFps), size);
            for (int y = 0; y < image.height(); ++y)
                file.write(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4);
        }
    }
    QStringList arguments{"-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                          QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                          "-framerate", "30", "-i", "-"};
    arguments << codecArguments(format) << "-an" << "-r" << "30" << dir.filePath("out." + format);
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(raw);
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start(FfmpegProcessBridge::findFfmpeg(), arguments);
    ffmpeg.waitForFinished(-1);
    const qint64 ms = timer.elapsed();
    if (ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", ffmpeg.readAll().constData());
        return 1;
    }
    const int frames = options.seconds * kVideoFps;
    std::printf("%s %lld %lld %.1f %.0f %.0f %lld\n", qPrintable("floor-" + format), ms, qint64(0),
                double(frames) * 1000.0 / double(ms), peakMb(RUSAGE_SELF), peakMb(RUSAGE_CHILDREN),
                QFileInfo(dir.filePath("out." + format)).size());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--seconds")
            options.seconds = args[i + 1].toInt();
        else if (args[i] == "--long-side")
            options.longSide = args[i + 1].toInt();
        else if (args[i] == "--run")
            options.run = args[i + 1];
    }
    if (options.run.startsWith("export-"))
        return exportCase(options, options.run.mid(7));
    if (options.run.startsWith("floor-"))
        return floorCase(options, options.run.mid(6));

    std::printf("default scene, %d s at 30 fps, long side %s\n", options.seconds,
                options.longSide ? qPrintable(QString::number(options.longSide)) : "of the scene (1920 x 1080)");
    std::printf("%-12s %9s %9s %7s %10s %10s %10s\n", "case", "wall ms", "render ms", "fps", "peak MB", "ffmpeg MB",
                "bytes");
    QMap<QString, qint64> wall;
    for (const char *name : {"floor-mp4", "export-mp4", "floor-webm", "export-webm"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(app.applicationFilePath(), {"--run", name, "--seconds", QString::number(options.seconds),
                                                "--long-side", QString::number(options.longSide)});
        child.waitForFinished(-1);
        const QStringList f = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(' ');
        if (child.exitCode() != 0 || f.size() != 7) {
            std::printf("%-12s failed\n", name);
            continue;
        }
        wall.insert(name, f[1].toLongLong());
        std::printf("%-12s %9s %9s %7s %10s %10s %10s\n", name, qPrintable(f[1]), qPrintable(f[2]), qPrintable(f[3]),
                    qPrintable(f[4]), qPrintable(f[5]), qPrintable(f[6]));
    }
    for (const char *format : {"mp4", "webm"}) {
        const qint64 floor = wall.value(QStringLiteral("floor-") + format);
        const qint64 exported = wall.value(QStringLiteral("export-") + format);
        if (floor > 0 && exported > 0)
            std::printf("%s: export takes %.2f x the floor\n", format, double(exported) / double(floor));
    }
    return 0;
}
