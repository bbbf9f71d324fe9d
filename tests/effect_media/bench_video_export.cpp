// Not a test: how long a video export takes against its floor, FFmpeg alone
// encoding the same frame folder with the same arguments (the frames are
// written beforehand, untimed), for the still default scene and for a moving
// one, side by side. Runs are paired in turn (export, then floor) and the
// ratio is the median of the pairs' ratios, so that other load slows both
// alike. Each scene's pairs follow an untimed export of it, as a scene's
// first export measured here ran far slower than the rest. Build in Release:
//
//   bench_video_export [--seconds 10] [--long-side N] [--format mp4] [--runs 3] [--scene still|moving]
//
// The moving scene gives the default screen scrolling text, so that no two
// frames are alike (the default scene is still); without --scene both run.
//
// Each run is a child process of its own, so each peak memory figure
// (ru_maxrss of the program once its frames are written and at its end, and
// of FFmpeg) belongs to that run alone. A last line per scene gives what one
// frame costs on one thread: rendering, PNG writing and the PNG's size.
#include "app/effect/render.h"
#include "app/effect/video_export.h"
#include "app/imaging/png_writer.h"
#include "app/theme/shipped_font.h"
#include "runner/ffmpeg_process_bridge.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

using namespace effect;

namespace {

struct Options {
    int seconds = 10;
    int longSide = 0;  // the default scene is 1920 x 1080
    int runs = 3;
    QString format = QStringLiteral("mp4");
    QString scene;  // "still" or "moving"; in the parent, empty for both
    QString run;    // the one case a child runs
};

Scene sceneOf(const Options &options) {
    Scene scene;
    if (options.scene == QLatin1String("moving")) {
        scene.screens[0].text = QStringLiteral("欢迎光临 LED 显示屏");
        scene.screens[0].textScroll = TextScroll::Forward;
        scene.screens[0].textSpeed = 120;
    }
    return scene;
}

// CPU time of the program so far (all its threads), in ms.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](timeval t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double peakMb(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

struct Outcome {
    bool done = false;
    QString error;
    qint64 renderMs = -1;
    double framesMb = 0;  // peak once every frame is written
    double framesCpuMs = 0;
    qint64 totalMs = -1;
    qint64 bytes = 0;
};

QCoro::Task<> runExport(Scene scene, ExportSettings settings, std::shared_ptr<Outcome> out) {
    QElapsedTimer timer;
    timer.start();
    try {
        auto task = exportVideo(
            {},
            [out, &timer](double f) {
                if (f < 1.0) return;
                out->renderMs = timer.elapsed();
                out->framesMb = peakMb(RUSAGE_SELF);
                out->framesCpuMs = cpuMs();
            },
            {}, scene, settings);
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

ExportSettings settingsOf(const Options &options) {
    ExportSettings settings;
    settings.longSide = options.longSide;
    settings.durationSeconds = options.seconds;
    settings.format = options.format;
    return settings;
}

// One line: wall ms, frames-done ms, program CPU ms at frames done, program
// MB at frames done, program MB, FFmpeg MB, bytes.
void printCase(qint64 wallMs, qint64 framesMs, double framesCpuMs, double framesMb, qint64 bytes) {
    std::printf("%lld %lld %.0f %.0f %.0f %.0f %lld\n", static_cast<long long>(wallMs),
                static_cast<long long>(framesMs), framesCpuMs, framesMb, peakMb(RUSAGE_SELF), peakMb(RUSAGE_CHILDREN),
                static_cast<long long>(bytes));
}

int exportCase(const Options &options) {
    appfonts::ensureAppFonts();
    HostPlugins plugins;
    plugins.ffmpeg = std::make_shared<FfmpegProcessBridge>();
    registerHostPlugins(plugins);
    const ExportSettings settings = settingsOf(options);
    auto out = std::make_shared<Outcome>();
    const Scene scene = sceneOf(options);
    QTimer::singleShot(0, [scene, settings, out] { runExport(scene, settings, out); });
    QCoreApplication::exec();
    if (!out->error.isEmpty()) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(out->error));
        return 1;
    }
    printCase(out->totalMs, out->renderMs, out->framesCpuMs, out->framesMb, out->bytes);
    return 0;
}

// FFmpeg alone: the export's frame files, written beforehand, and the
// export's own argument list.
int floorCase(const Options &options) {
    appfonts::ensureAppFonts();
    const Scene scene = sceneOf(options);
    const ExportSettings settings = settingsOf(options);
    const QSize size = exportVideoSize(scene.width, scene.height, settings);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_floor_XXXXXX"));
    std::vector<int> frames(size_t(options.seconds * kVideoFps));
    std::iota(frames.begin(), frames.end(), 0);
    const QString folder = dir.path();
    std::atomic<bool> failed{false};
    // Not the global pool, as the export's own workers are not.
    QThreadPool pool;
    // The bytes the export writes: a still scene's one picture by zlib.
    const QByteArray still = sceneIsStill(scene, {}) ? imaging::encodeOpaquePng(renderSceneImage(scene, {}, 0, size),
                                                                                imaging::kPngFastLevel)
                                                     : QByteArray();
    QtConcurrent::blockingMap(&pool, frames, [&](int i) {
        const QByteArray png = still.isEmpty()
                                   ? encodeFramePng(renderSceneImage(scene, {}, i / double(kVideoFps), size))
                                   : still;
        QFile file(folder + QStringLiteral("/frame_%1.png").arg(i, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) failed = true;
    });
    if (failed) return 1;
    QProcess ffmpeg;
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    ffmpeg.start(FfmpegProcessBridge::findFfmpeg(), exportEncodeArguments(folder, options.format));
    ffmpeg.waitForFinished(-1);
    const qint64 ms = timer.elapsed();
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", ffmpeg.readAll().constData());
        return 1;
    }
    printCase(ms, 0, 0, 0, QFileInfo(exportOutputPath(folder, options.format)).size());
    return 0;
}

// What one frame costs on one thread, over all the frames, as the export
// makes them (a still scene's one picture whole, by zlib; a moving scene's
// frame puts back what lies under its changing area, repaints only that and
// reuses the PNG strips outside it): render ms, PNG ms and PNG bytes, each a
// mean.
int phasesCase(const Options &options) {
    appfonts::ensureAppFonts();
    const Scene scene = sceneOf(options);
    const QSize size = exportVideoSize(scene.width, scene.height, settingsOf(options));
    const QRect changing = sceneChangingArea(scene, {}, size);
    setRenderThreadLimit(1);
    QImage image(size, QImage::Format_RGB32);
    renderSceneUnderMoving(image, scene, {});
    const QImage underlay = image.copy(changing);
    std::shared_ptr<const imaging::FastPngStrips> strips;
    qint64 renderNs = 0;
    qint64 encodeNs = 0;
    qint64 bytes = 0;
    const int frames = options.seconds * kVideoFps;
    for (int i = 0; i < frames; ++i) {
        const double time = i / double(kVideoFps);
        QElapsedTimer timer;
        timer.start();
        if (changing.isEmpty()) {  // a still scene: the one picture, whole
            image = renderSceneImage(scene, {}, time, size);
        } else if (strips) {
            QPainter(&image).drawImage(changing.topLeft(), underlay);
            renderSceneFromMoving(image, scene, {}, time, changing);
        } else {
            renderSceneFromMoving(image, scene, {}, time);
        }
        renderNs += timer.nsecsElapsed();
        timer.start();
        if (changing.isEmpty()) {
            bytes += imaging::encodeOpaquePng(image, imaging::kPngFastLevel).size();
        } else {
            imaging::FastPng png = imaging::encodeOpaquePngFastReusing(image, strips, changing.top(),
                                                                       changing.bottom() + 1);
            bytes += png.png.size();
            if (!strips) strips = png.strips;
        }
        encodeNs += timer.nsecsElapsed();
    }
    std::printf("%.1f %.1f %lld\n", double(renderNs) / 1e6 / frames, double(encodeNs) / 1e6 / frames,
                static_cast<long long>(bytes / frames));
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The fields a child printed, or none when it failed.
QStringList runChild(const QString &program, const QString &run, const Options &options) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--run"), run, QStringLiteral("--seconds"), QString::number(options.seconds),
                          QStringLiteral("--long-side"), QString::number(options.longSide), QStringLiteral("--format"),
                          options.format, QStringLiteral("--scene"), options.scene});
    child.waitForFinished(-1);
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) return {};
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
}

// One scene's medians.
struct SceneFigures {
    QString scene;
    double exportMs = 0;
    double floorMs = 0;
    double ratio = 0;  // the median of each pair's export / floor
    double framesMs = 0;
    double framesCpuMs = 0;
    double framesMb = 0;
    double peakMb = 0;
    double ffmpegMb = 0;
    QStringList phases;  // render ms, PNG ms, PNG bytes of one frame on one thread
};

std::optional<SceneFigures> benchScene(const QString &program, const Options &options) {
    std::printf("\n%s scene: export, then FFmpeg alone on its frames\n", qPrintable(options.scene));
    std::printf("%-8s %9s %10s %10s %10s %9s %10s %10s\n", "case", "wall ms", "frames ms", "frames CPU", "frames MB",
                "peak MB", "ffmpeg MB", "bytes");
    std::vector<double> exportMs, floorMs, framesMs, framesCpuMs, framesMb, peak, ffmpegMb;
    for (int r = 0; r < options.runs; ++r) {
        for (const QString &name : {QStringLiteral("export"), QStringLiteral("floor")}) {
            const QStringList f = runChild(program, name, options);
            if (f.size() != 7) {
                std::printf("%-8s failed\n", qPrintable(name));
                return std::nullopt;
            }
            const bool isExport = name == QLatin1String("export");
            (isExport ? exportMs : floorMs).push_back(f[0].toDouble());
            ffmpegMb.push_back(f[5].toDouble());
            if (isExport) {
                framesMs.push_back(f[1].toDouble());
                framesCpuMs.push_back(f[2].toDouble());
                framesMb.push_back(f[3].toDouble());
                peak.push_back(f[4].toDouble());
            }
            // The floor renders no frames of its own.
            std::vector<QByteArray> own(3);
            for (int i = 0; isExport && i < 3; ++i)
                own[size_t(i)] = f[i + 1].toLocal8Bit();
            std::printf("%-8s %9s %10s %10s %10s %9s %10s %10s\n", qPrintable(name), qPrintable(f[0]),
                        own[0].constData(), own[1].constData(), own[2].constData(), qPrintable(f[4]), qPrintable(f[5]),
                        qPrintable(f[6]));
        }
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < exportMs.size() && i < floorMs.size(); ++i)
        ratios.push_back(exportMs[i] / floorMs[i]);
    SceneFigures figures{options.scene,       median(exportMs), median(floorMs), median(ratios),   median(framesMs),
                         median(framesCpuMs), median(framesMb), median(peak),    median(ffmpegMb), {}};
    figures.phases = runChild(program, QStringLiteral("phases"), options);
    return figures;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--seconds"))
            options.seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--long-side"))
            options.longSide = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--format"))
            options.format = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            options.runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--scene"))
            options.scene = args[i + 1];
        else if (args[i] == QLatin1String("--run"))
            options.run = args[i + 1];
    }
    if (options.run == QLatin1String("export")) return exportCase(options);
    if (options.run == QLatin1String("floor")) return floorCase(options);
    if (options.run == QLatin1String("phases")) return phasesCase(options);

    std::printf("%d s at 30 fps as %s, long side %s, %d paired runs (medians)\n", options.seconds,
                qPrintable(options.format),
                options.longSide ? qPrintable(QString::number(options.longSide)) : "of the scene (1920 x 1080)",
                options.runs);
    const QStringList scenes = options.scene.isEmpty() ? QStringList{QStringLiteral("still"), QStringLiteral("moving")}
                                                       : QStringList{options.scene};
    std::vector<SceneFigures> all;
    for (const QString &scene : scenes) {
        Options one = options;
        one.scene = scene;
        if (runChild(app.applicationFilePath(), QStringLiteral("export"), one).isEmpty()) return 1;  // untimed
        const std::optional<SceneFigures> figures = benchScene(app.applicationFilePath(), one);
        if (!figures) return 1;
        all.push_back(*figures);
    }
    std::printf("\n%s %d s, medians; the program's CPU ms and peak memory once its frames are written, its peak "
                "memory at its end\n",
                qPrintable(options.format), options.seconds);
    std::printf("%-8s %10s %9s %13s %10s %10s %10s %9s %10s %28s\n", "scene", "export ms", "floor ms", "export/floor",
                "frames ms", "frames CPU", "frames MB", "peak MB", "ffmpeg MB", "one frame, one thread");
    for (const SceneFigures &f : all) {
        const QString phases =
            f.phases.size() == 3
                ? QStringLiteral("%1 + %2 ms, %3 KB").arg(f.phases[0], f.phases[1]).arg(f.phases[2].toLongLong() / 1024)
                : QStringLiteral("-");
        std::printf("%-8s %10.0f %9.0f %12.2fx %10.0f %10.0f %10.0f %9.0f %10.0f %28s\n", qPrintable(f.scene),
                    f.exportMs, f.floorMs, f.ratio, f.framesMs, f.framesCpuMs, f.framesMb, f.peakMb, f.ffmpegMb,
                    qPrintable(phases));
    }
    return 0;
}
