#pragma once

// The two files a finished quotation leaves as, without workspace state: the
// file's base name, the paper as a PNG image, and the savers through the
// desktop save dialog. The Excel file itself is the service's bytes
// (CloudProjects::exportQuote), written unchanged.
#include "app/quote/sheet/quote_report.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class QWidget;

namespace quote_export {

inline constexpr qsizetype kMaxBaseNameBytes = 200;
inline constexpr qreal kLongestPngSide = 8192;

// The name trimmed, with "\", "/", ":", "*", "?", the double quote, "<", ">",
// "|", U+0000–U+001F and U+007F each replaced by "_"; empty gives
// "LED显示屏报价表". A name of more than 200 UTF-8 bytes is cut to at most
// 200 at the end of a whole character (a user-perceived one: no pair or
// combining sequence is split).
QString quoteFileName(const QString &name);
// The base name of a saved quote's Excel file: its "name".
QString excelFileName(const nlohmann::ordered_json &savedQuote);

// clamp(8192 ÷ the longest side, 1, 2): twice the size for small papers, the
// longest side exactly 8192 up to 8192 logical pixels, the size itself beyond.
qreal pngPixelRatio(QSizeF logicalSize);

// A PNG of the paper, or the message that says why there is none.
struct PaperPng {
    QByteArray bytes;
    QString error;  // empty on success
};
inline constexpr char kPaperNotReady[] = "报价表尚未完成绘制，请重试。";
inline constexpr char kPngFailed[] = "无法生成报价图片。";

// The widget as it paints now, children included, at pngPixelRatio of its
// size. A widget without a size yet is kPaperNotReady; an image that cannot
// be made or encoded is kPngFailed. The image is released before returning.
PaperPng renderPng(QWidget *paper);

// The sheet without its controls: no unit-price links, no tax or markup
// links, no title or information editors (so the printed title and facts
// show). The editors are dropped, never borrowed: a sheet built from this
// config leaves the owner's widgets where they are.
QuoteReportConfig readOnlyConfig(QuoteReportConfig config);
// A sheet of this width built off screen from readOnlyConfig(config), at its
// height for that width, as a PNG (renderPng).
PaperPng renderReportPng(QuoteReportConfig config, int width);

// Offers the save dialog for the bytes under baseName + "." + extension;
// the path written, or none when cancelled. Write failures are thrown
// (FileWriteError) and leave a file that was there untouched.
using QuoteFileSaver = std::function<QCoro::Task<std::optional<QString>>(QString baseName, QByteArray bytes)>;
[[nodiscard]] QCoro::Task<std::optional<QString>> savePng(QString baseName, QByteArray bytes);
[[nodiscard]] QCoro::Task<std::optional<QString>> saveExcel(QString baseName, QByteArray bytes);

}  // namespace quote_export
