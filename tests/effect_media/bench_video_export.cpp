// Not a test: how long a video export of the default scene takes against its
// floor, FFmpeg alone encoding the same frame folder with the same arguments
// (the frames are written beforehand, untimed). Runs are paired in turn
// (export, then floor) and the medians compared, so that other load slows
// both alike. Build in Release:
//
//   bench_video_export [--seconds 10] [--long-side N] [--format mp4] [--runs 3] [--scene moving]
//
// "--scene moving" gives the default screen scrolling text, so that no two
// frames are alike (the default scene is still).
//
// Each run is a child process of its own, so each peak memory figure
// (ru_maxrss of the program, and of FFmpeg) belongs to that run alone.
#include "app/effect/render.h"
#include "app/effect/video_export.h"
#include "app/theme/shipped_font.h"
#include "runner/ffmpeg_process_bridge.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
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
#include <vector>

using namespace effect;

namespace {

struct Options {
    int seconds = 10;
    int longSide = 0;  // the default scene is 1920 x 1080
    int runs = 3;
    QString format = QStringLiteral("mp4");
    QString scene;  // "moving", or the default scene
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

double peakMb(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

struct Outcome {
    bool done = false;
    QString error;
    qint64 renderMs = -1;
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
                if (f >= 1.0) out->renderMs = timer.elapsed();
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

// One line: wall ms, frames-done ms, program MB, FFmpeg MB, bytes.
void printCase(qint64 wallMs, qint64 framesMs, qint64 bytes) {
    std::printf("%lld %lld %.0f %.0f %lld\n", static_cast<long long>(wallMs), static_cast<long long>(framesMs),
                peakMb(RUSAGE_SELF), peakMb(RUSAGE_CHILDREN), static_cast<long long>(bytes));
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
    printCase(out->totalMs, out->renderMs, out->bytes);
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
    QtConcurrent::blockingMap(&pool, frames, [&](int i) {
        const QByteArray png = encodeFramePng(renderSceneImage(scene, {}, i / double(kVideoFps), size));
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
    printCase(ms, 0, QFileInfo(exportOutputPath(folder, options.format)).size());
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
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

    std::printf("%s scene, %d s at 30 fps as %s, long side %s, %d paired runs (medians)\n",
                options.scene.isEmpty() ? "default" : qPrintable(options.scene), options.seconds,
                qPrintable(options.format),
                options.longSide ? qPrintable(QString::number(options.longSide)) : "of the scene (1920 x 1080)",
                options.runs);
    std::printf("%-8s %9s %10s %9s %10s %10s\n", "case", "wall ms", "frames ms", "peak MB", "ffmpeg MB", "bytes");
    std::vector<double> exportMs;
    std::vector<double> floorMs;
    std::vector<double> exportMb;
    for (int r = 0; r < options.runs; ++r) {
        for (const char *name : {"export", "floor"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(app.applicationFilePath(),
                        {QStringLiteral("--run"), QString::fromLatin1(name), QStringLiteral("--seconds"),
                         QString::number(options.seconds), QStringLiteral("--long-side"),
                         QString::number(options.longSide), QStringLiteral("--format"), options.format,
                         QStringLiteral("--scene"), options.scene});
            child.waitForFinished(-1);
            const QStringList f = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
            if (child.exitCode() != 0 || f.size() != 5) {
                std::printf("%-8s failed\n", name);
                return 1;
            }
            const bool isExport = name[0] == 'e';
            (isExport ? exportMs : floorMs).push_back(f[0].toDouble());
            if (isExport) exportMb.push_back(f[2].toDouble());
            std::printf("%-8s %9s %10s %9s %10s %10s\n", name, qPrintable(f[0]),
                        qPrintable(isExport ? f[1] : QString()), qPrintable(f[2]), qPrintable(f[3]), qPrintable(f[4]));
        }
    }
    std::printf("%s %d s: export %.0f ms, FFmpeg alone on the same folder %.0f ms: export / floor = %.2f x; "
                "peak memory of the program %.0f MB\n",
                qPrintable(options.format), options.seconds, median(exportMs), median(floorMs),
                median(exportMs) / median(floorMs), median(exportMb));
    return 0;
}
