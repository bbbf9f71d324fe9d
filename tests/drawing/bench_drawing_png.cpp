// Not a test: the PNG and PDF export of a default view (the power view unless
// told) against rsvg-convert on the same SVG at the same size. Runs are paired
// in turn (ours, then rsvg-convert) and the medians compared, so a busy
// machine slows both alike. Run it on a Release build:
//   bench_drawing_png [--long-side 8000] [--view power] [--runs 5] [--out out.png]
// The view "power-200" is the largest power view (200 × 200 modules). The
// optional output file keeps the picture (and, beside it, the PDF) for a look.
#include "app/drawing/doc_font.h"
#include "app/drawing/drawing_doc.h"
#include "app/drawing/model.h"
#include "app/drawing/ops.h"
#include "app/drawing/pdf_export.h"
#include "app/drawing/power.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// On Linux ru_maxrss is in kilobytes. It is a high-water mark that does not fall when memory is
// freed, so a later reading includes the earlier peaks.
long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A short write counts as failure. The flush brings out errors from data still in QFile's buffer,
// which would otherwise surface in the destructor, where nobody sees them.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Takes a copy because sorting reorders the values. An even count gives the upper of the two
// middle values: four values pick index 2, the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds of one rsvg-convert run, or a negative value on failure.
double rsvgMs(const QString &program, const QStringList &arguments) {
    QProcess process;
    // Messages of the child go straight to this program's own output, so a failing run explains
    // itself there.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // The limit of -1 waits as long as the run takes. A program that cannot start makes
    // waitForFinished return false, so that case ends here as well.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char **argv) {
    // Must come before QGuiApplication, whose constructor picks the platform plugin. A value set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QGuiApplication app(argc, argv);
    int longSide = 8000;
    int runs = 5;
    QString view = QStringLiteral("power");
    QString out;
    const QStringList args = app.arguments();
    // Arguments are read in pairs of name and value. A last name without a value is ignored, and
    // an unknown name is skipped together with its value.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--long-side"))
            longSide = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--view"))
            view = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--out"))
            out = args[i + 1];
    }
    try {
        drawing::DrawParams params;
        if (view == QLatin1String("power-200")) {
            params.cols = 200;
            params.rows = 200;
        }
        const drawing::DrawModel model = drawing::computeModel(params);
        // Each view name that begins with "power" goes to renderPower; "power-200" differs only in
        // the parameters set above. Other names are passed on to renderDrawing.
        const drawing::DrawDocPtr doc = view.startsWith(QLatin1String("power")) ? drawing::renderPower(model)
                                                                                : drawing::renderDrawing(model, view);
        // The exact size goes to rsvg-convert as -w and -h, so both sides paint the same number of
        // pixels.
        const QSize size = doc->pngSize(longSide);
        QTemporaryDir dir;
        const QString svgPath = dir.filePath(QStringLiteral("view.svg"));
        const std::string svg = doc->toSvgUtf8();
        if (!writeFile(svgPath, QByteArray::fromStdString(svg))) return 1;
        const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
        if (rsvg.isEmpty()) std::printf("rsvg-convert not found (Debian package librsvg2-bin): no peer figures\n");
        const QStringList pngArguments{QStringLiteral("-w"),
                                       QString::number(size.width()),
                                       QStringLiteral("-h"),
                                       QString::number(size.height()),
                                       QStringLiteral("-o"),
                                       dir.filePath(QStringLiteral("peer.png")),
                                       svgPath};

        // Read after the model and the SVG text are built, so the rise up to peakAfterPng comes
        // from the PNG runs. RUSAGE_SELF leaves the memory of the rsvg-convert children out.
        const long before = peakKb();
        std::vector<double> ours;
        std::vector<double> peer;
        QByteArray png;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            // Each run replaces the bytes of the one before; the last picture is the one measured
            // for size and written to the output file.
            png = doc->toPngBytes(longSide);
            ours.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (!rsvg.isEmpty()) peer.push_back(rsvgMs(rsvg, pngArguments));
        }
        const long peakAfterPng = peakKb();
        std::printf("%s view %dx%d px, %zu operations, %d paired runs (medians)\n", qPrintable(view), size.width(),
                    size.height(), doc->ops.size(), runs);
        // The buffer figure assumes 4 bytes a pixel: 8000 × 8000 gives 256,000,000 bytes, shown as
        // 244 MB. The 4LL keeps the product in 64 bits, since an int would overflow for large
        // pictures.
        std::printf("PNG: ours %.0f ms, %lld KB; image buffer %lld MB, peak RSS %ld MB (before %ld MB)\n", median(ours),
                    static_cast<long long>(png.size() / 1024),
                    static_cast<long long>(4LL * size.width() * size.height() / (1024 * 1024)), peakAfterPng / 1024,
                    before / 1024);
        // A failed run is stored as -1 and sorts to the front. With five runs the median is index
        // 2, so three failures make it negative and the comparison is left out.
        if (!peer.empty() && median(peer) > 0)
            std::printf("PNG: rsvg-convert %.0f ms, %lld KB; ours / rsvg-convert = %.2f x\n", median(peer),
                        static_cast<long long>(QFileInfo(dir.filePath(QStringLiteral("peer.png"))).size() / 1024),
                        median(ours) / median(peer));

        QElapsedTimer timer;
        timer.start();
        // Timed once, not as a median, and the time includes reading the font.
        const QByteArray pdf = drawing::renderPdfBytes(*doc, drawing::readDrawingFont());
        const double pdfMs = double(timer.nsecsElapsed()) / 1e6;
        std::printf("PDF: ours %.0f ms, %lld bytes\n", pdfMs, static_cast<long long>(pdf.size()));
        if (!rsvg.isEmpty()) {
            const QString peerPdf = dir.filePath(QStringLiteral("peer.pdf"));
            const double ms = rsvgMs(rsvg, {QStringLiteral("-f"), QStringLiteral("pdf"), QStringLiteral("-o"), peerPdf,
                                            svgPath});
            const qint64 peerBytes = QFileInfo(peerPdf).size();
            if (ms > 0 && peerBytes > 0)
                std::printf("PDF: rsvg-convert %.0f ms, %lld bytes; size ours / rsvg-convert = %.2f x\n", ms,
                            static_cast<long long>(peerBytes), double(pdf.size()) / double(peerBytes));
        }
        if (!out.isEmpty()) {
            QString pdfPath = out;
            // Drops only a final ".png", so "out.png" gives "out.pdf" beside it, while "out"
            // simply gains the ending.
            pdfPath.replace(QRegularExpression(QStringLiteral("\\.png$")), QString());
            if (!writeFile(out, png) || !writeFile(pdfPath + QStringLiteral(".pdf"), pdf)) return 1;
        }
        return png.isEmpty() ? 1 : 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}
