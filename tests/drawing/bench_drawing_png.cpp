// Times the PNG export of the default power view at 8000 px on the long side
// and reports the peak memory of the process. Not a test: run it by hand on a
// Release build, e.g. build/release/tests/drawing/bench_drawing_png.
#include "app/drawing/model.h"
#include "app/drawing/ops.h"
#include "app/drawing/power.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <sys/resource.h>

#include <cstdio>

namespace {
long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
}  // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const int longSide = argc > 1 ? QByteArray(argv[1]).toInt() : 8000;
    const drawing::DrawDocPtr doc = drawing::renderPower(drawing::computeModel(drawing::DrawParams()));
    const QSize size = doc->pngSize(longSide);
    const long before = peakKb();
    QElapsedTimer timer;
    timer.start();
    const QByteArray png = doc->toPngBytes(longSide);
    const qint64 ms = timer.elapsed();
    std::printf("power view %dx%d px: %lld ms, PNG %lld KB, image buffer %lld MB, peak RSS %ld MB (before %ld MB)\n",
                size.width(), size.height(), static_cast<long long>(ms), static_cast<long long>(png.size() / 1024),
                static_cast<long long>(4LL * size.width() * size.height() / (1024 * 1024)), peakKb() / 1024,
                before / 1024);
    return png.isEmpty() ? 1 : 0;
}
