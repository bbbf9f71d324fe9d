// Times the PNG export of a default view (the power view unless told) and
// reports the peak memory of the process. Not a test: run it by hand on a
// Release build:
//   bench_drawing_png [longSide=8000] [view=power] [out.png]
// The view "power-200" is the largest power view (200 × 200 modules).
//
// Measured on the build machine (Release, offscreen):
//   default power view, 8000×4989 px: 1.5 s paint and encode, PNG 503 KB,
//   peak RSS 175 MB for a 152 MB image buffer (17 MB before the export);
//   200 × 200 power view (133,478 operations), 8000×4075 px: 1.8 s, peak RSS
//   168 MB; its PDF 0.44 s (991 KB), its SVG 77 ms (12 MB).
// The optional output file keeps the picture (and, beside it, the PDF) for a
// look.
#include "app/drawing/doc_font.h"
#include "app/drawing/drawing_doc.h"
#include "app/drawing/model.h"
#include "app/drawing/ops.h"
#include "app/drawing/pdf_export.h"
#include "app/drawing/power.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>

#include <sys/resource.h>

#include <cstdio>

namespace {
long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}
}  // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const int longSide = argc > 1 ? QByteArray(argv[1]).toInt() : 8000;
    const QString view = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("power");
    const QString out = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    try {
        drawing::DrawParams params;
        if (view == QLatin1String("power-200")) {
            params.cols = 200;
            params.rows = 200;
        }
        const drawing::DrawModel model = drawing::computeModel(params);
        const drawing::DrawDocPtr doc = view.startsWith(QLatin1String("power")) ? drawing::renderPower(model)
                                                                                : drawing::renderDrawing(model, view);
        const QSize size = doc->pngSize(longSide);
        const long before = peakKb();
        QElapsedTimer timer;
        timer.start();
        const QByteArray png = doc->toPngBytes(longSide);
        const qint64 ms = timer.elapsed();
        std::printf("%s view %dx%d px: %lld ms, PNG %lld KB, image buffer %lld MB, peak RSS %ld MB (before %ld MB)\n",
                    qPrintable(view), size.width(), size.height(), static_cast<long long>(ms),
                    static_cast<long long>(png.size() / 1024),
                    static_cast<long long>(4LL * size.width() * size.height() / (1024 * 1024)), peakKb() / 1024,
                    before / 1024);
        timer.restart();
        const QByteArray pdf = drawing::renderPdfBytes(*doc, drawing::readDrawingFont());
        const qint64 pdfMs = timer.elapsed();
        timer.restart();
        const std::string svg = doc->toSvgUtf8();
        std::printf("%zu operations: PDF %lld ms, %lld KB; SVG %lld ms, %lld KB\n", doc->ops.size(),
                    static_cast<long long>(pdfMs), static_cast<long long>(pdf.size() / 1024),
                    static_cast<long long>(timer.elapsed()), static_cast<long long>(svg.size() / 1024));
        if (!out.isEmpty()) {
            QString pdfPath = out;
            pdfPath.replace(QRegularExpression(QStringLiteral("\\.png$")), QString());
            if (!writeFile(out, png) || !writeFile(pdfPath + QStringLiteral(".pdf"), pdf)) return 1;
        }
        return png.isEmpty() ? 1 : 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}
