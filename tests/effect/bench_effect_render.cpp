// Frame times of the scene renderer: one large curved screen against four
// screens of the same area, then the default scene and eight curved screens
// with the default module grid, at the canvas size and at 1080p.
// Prints the median milliseconds per frame and the peak memory. Build it in
// Release; the preview ticks every 30 ms.
//
//   bench_effect_render [--frames N] [--png DIR]
#include "app/effect/render.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace effect;

namespace {

Scene curvedScreens() {
    Scene scene;
    scene.screens.clear();
    for (int i = 1; i <= 8; ++i) {
        ScreenConfig s = ScreenConfig::create(i);
        s.shape = Shape::Curve;
        s.width = 420;
        s.height = 200;
        s.x = 60 + ((i - 1) % 4) * 460;
        s.y = 140 + ((i - 1) / 4) * 440;
        s.rotation = (i % 3 - 1) * 6;
        s.content = i % 2 ? ContentKind::Text : ContentKind::Bars;
        s.text = QStringLiteral("欢迎光临\n第 %1 屏").arg(i);
        s.textScroll = i % 4 == 1 ? TextScroll::Forward : TextScroll::Fixed;
        s.dimensions = i == 1;
        scene.screens.append(s);
    }
    return scene;
}

// One curved screen over most of a 1080p frame, and the same area as four
// screens in a 2 x 2 grid: the renderer builds the layers of several screens
// in parallel, and splits a lone large layer into bands.
Scene largeScreens(int perSide) {
    Scene scene;
    scene.screens.clear();
    const double w = 1800.0 / perSide;
    const double h = 960.0 / perSide;
    for (int i = 0; i < perSide * perSide; ++i) {
        ScreenConfig s = ScreenConfig::create(i + 1);
        s.shape = Shape::Curve;
        s.width = w - 20;
        s.height = h - 20;
        s.x = 60 + (i % perSide) * w;
        s.y = 40 + (i / perSide) * h;
        s.content = ContentKind::Bars;
        scene.screens.append(s);
    }
    return scene;
}

double medianMs(const Scene &scene, QSize size, int frames, QImage *last) {
    std::vector<double> times;
    for (int i = 0; i < frames + 2; ++i) {
        QElapsedTimer timer;
        timer.start();
        QImage image = renderSceneImage(scene, {}, i / 30.0, size);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (i >= 2)  // the first frames warm up fonts and caches
            times.push_back(ms);
        if (last) *last = std::move(image);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    int frames = 30;
    QString pngDir;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--frames") frames = std::max(1, args[i + 1].toInt());
        if (args[i] == "--png") pngDir = args[i + 1];
    }

    struct Case {
        const char *name;
        Scene scene;
    };
    const Case cases[] = {{"default scene", Scene()}, {"8 curved screens", curvedScreens()}};
    const QSize sizes[] = {QSize(1000, 563), QSize(1920, 1080)};
    // The pair first, in turn, so that other load slows both alike.
    const QSize hd(1920, 1080);
    std::vector<double> one;
    std::vector<double> four;
    for (int round = 0; round < 5; ++round) {
        one.push_back(medianMs(largeScreens(1), hd, frames, nullptr));
        four.push_back(medianMs(largeScreens(2), hd, frames, nullptr));
    }
    std::sort(one.begin(), one.end());
    std::sort(four.begin(), four.end());
    std::printf("1080p, one curved screen %.2f ms, four screens of the same area %.2f ms: one / four = %.2f x "
                "(medians of 5 paired rounds)\n",
                one[2], four[2], one[2] / four[2]);
    std::printf("%-18s %-10s %s\n", "scene", "size", "median ms/frame");
    for (const Case &c : cases) {
        for (QSize size : sizes) {
            QImage last;
            const double ms = medianMs(c.scene, size, frames, &last);
            std::printf("%-18s %4dx%-5d %8.2f\n", c.name, size.width(), size.height(), ms);
            if (!pngDir.isEmpty()) {
                const QString file = QStringLiteral("%1/%2-%3x%4.png")
                                         .arg(pngDir, QString::fromLatin1(c.name).replace(' ', '-'))
                                         .arg(size.width())
                                         .arg(size.height());
                if (!last.save(file)) std::fprintf(stderr, "could not write %s\n", qPrintable(file));
            }
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.1f MB\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}
