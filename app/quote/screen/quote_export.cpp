/*
 * Turns a quote's name into a usable file base name and a paper widget into PNG bytes, and hands
 * finished bytes to the desktop save dialog. renderReportPng strips the controls from a config,
 * builds a sheet off screen and passes it to renderPng, which reports failure through the error
 * text of its result. No state is kept between calls.
 */
#include "app/quote/screen/quote_export.h"

#include "app/services/desktop_dialogs.h"
#include "app/services/trimmed_text.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quote_export {

namespace {

bool forbiddenInFileName(QChar c) {
    const char16_t unit = c.unicode();
    return unit < 0x20 || unit == 0x7F || QStringView(u"\\/:*?\"<>|").contains(c);
}

// The longest prefix of whole user-perceived characters within the budget.
QString cutToUtf8Bytes(const QString &text, qsizetype budget) {
    // The finder reports the end of the text as -1, which ends the loop below; a text that fits is
    // therefore returned whole.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    for (qsizetype next = boundaries.toNextBoundary(); next > 0; next = boundaries.toNextBoundary()) {
        // Measures just the newly reached character, and kept moves on once that character fits.
        // With a budget of 200 and characters of three bytes, 66 stay (198 bytes), because the
        // 67th would make 201.
        bytes += QStringView(text).mid(kept, next - kept).toUtf8().size();
        if (bytes > budget) break;
        kept = next;
    }
    return text.left(kept);
}

}  // namespace

QString quoteFileName(const QString &name) {
    QString out = trimmedText(name);
    for (QChar &c : out)
        if (forbiddenInFileName(c)) c = QLatin1Char('_');
    // The budget counts UTF-8 bytes, not QChars, so a Chinese name reaches it at about a third of
    // the length of an ASCII one.
    if (out.toUtf8().size() > kMaxBaseNameBytes) out = cutToUtf8Bytes(out, kMaxBaseNameBytes);
    if (out.isEmpty()) return QStringLiteral("LED显示屏报价表");
    return out;
}

QString excelFileName(const nlohmann::ordered_json &savedQuote) {
    const auto name = savedQuote.is_object() ? savedQuote.find("name") : savedQuote.end();
    const bool text = savedQuote.is_object() && name != savedQuote.end() && name->is_string();
    // A missing or non-text name goes on as an empty string, so quoteFileName supplies the
    // default.
    return quoteFileName(text ? QString::fromStdString(name->get<std::string>()) : QString());
}

qreal pngPixelRatio(QSizeF logicalSize) {
    const qreal longest = std::max(logicalSize.width(), logicalSize.height());
    // Written as a negation so that a NaN longest side ends here too, as zero and negative ones
    // do.
    if (!(longest > 0)) return 1.0;
    // A longest side of 4000 is capped at 2, 5000 gives 1.6384 and so 8192 pixels, and 10000 would
    // give 0.8192 but is held at 1.
    return std::clamp(kLongestPngSide / longest, 1.0, 2.0);
}

PaperPng renderPng(QWidget *paper) {
    if (!paper || paper->width() <= 0 || paper->height() <= 0) return {{}, QString::fromUtf8(kPaperNotReady)};
    const qreal ratio = pngPixelRatio(QSizeF(paper->size()));
    // Rounded to whole pixels: at ratio 1.6384 a side of 3001 becomes 4916.84 and so 4917.
    const QSize pixels(int(std::lround(paper->width() * ratio)), int(std::lround(paper->height() * ratio)));
    QByteArray bytes;
    {
        // Only this block holds the image (up to a few hundred megabytes).
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // QImage is null when its memory cannot be allocated, which large papers can run into.
        if (image.isNull()) return {{}, QString::fromUtf8(kPngFailed)};
        // Lets the painter work in the widget's logical coordinates; without it the paper would
        // fill just the top left part of the enlarged image.
        image.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels, and DrawChildren alone leaves out the window
        // background, so the white has to come from here.
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the writer reads the image.
            QPainter painter(&image);
            paper->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image)) return {{}, QString::fromUtf8(kPngFailed)};
    }
    if (bytes.isEmpty()) return {{}, QString::fromUtf8(kPngFailed)};
    return {bytes, {}};
}

QuoteReportConfig readOnlyConfig(QuoteReportConfig config) {
    // The config was taken by value, so clearing its callbacks here leaves the caller's own copy
    // able to edit.
    for (QuoteSheetGroup &group : config.groups)
        for (QuoteSheetLine &line : group.lines)
            line.edit = nullptr;
    for (QuoteSheetLine &line : config.optional)
        line.edit = nullptr;
    config.onEditTax = nullptr;
    config.onEditMarkup = nullptr;
    config.titleEditor = nullptr;
    config.infoEditors.clear();
    return config;
}

PaperPng renderReportPng(QuoteReportConfig config, int width) {
    if (width <= 0) return {{}, QString::fromUtf8(kPaperNotReady)};
    QuoteReport sheet(readOnlyConfig(std::move(config)));
    sheet.setAttribute(Qt::WA_DontShowOnScreen);
    // No layout runs for a sheet that is never shown, so it gets its size by hand; renderPng
    // refuses a widget without one.
    sheet.resize(width, sheet.heightForWidth(width));
    return renderPng(&sheet);
}

QCoro::Task<std::optional<QString>> savePng(QString baseName, QByteArray bytes) {
    return saveFileDialog(std::move(bytes), QStringLiteral("png"), std::move(baseName), false);
}

QCoro::Task<std::optional<QString>> saveExcel(QString baseName, QByteArray bytes) {
    return saveFileDialog(std::move(bytes), QStringLiteral("xlsx"), std::move(baseName), false);
}

}  // namespace quote_export
