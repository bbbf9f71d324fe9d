// The two ways a finished quote leaves the workspace (the paper as a PNG,
// the service's Excel file of the saved quote) and the one way a drawing
// enters it.
#include "app/quote/screen/quote_screen_state.h"

#include "app/services/cloud_error.h"
#include "app/services/cloud_projects.h"

#include <QCoroTimer>

#include <chrono>

using quote::member;
using quote::rowsAt;
using quote::textAt;
using Json = nlohmann::ordered_json;

namespace {

// Resumes on a later turn of the event loop, after the view's coalesced
// refresh has shown the paper without its editors.
QCoro::Task<> afterFrame() { co_await QCoro::sleepFor(std::chrono::milliseconds(0)); }

}  // namespace

void QuoteScreenState::setFileSavers(quote_export::QuoteFileSaver png, quote_export::QuoteFileSaver excel) {
    m_savePng = png ? std::move(png) : quote_export::QuoteFileSaver(quote_export::savePng);
    m_saveExcel = excel ? std::move(excel) : quote_export::QuoteFileSaver(quote_export::saveExcel);
}

std::optional<QString> QuoteScreenState::receiversBlockedReason() const {
    if (std::optional<QString> reason = previewBlockedReason()) return reason;
    if (partitions().empty()) return QStringLiteral("当前报价没有接收卡带载图，请检查控制系统设置。");
    return std::nullopt;
}

std::optional<QString> QuoteScreenState::excelBlockedReason() const {
    if (std::optional<QString> reason = exportBlockedReason()) return reason;
    if (!savedQuote) return QStringLiteral("请先保存报价，再导出 Excel。");
    return std::nullopt;
}

void QuoteScreenState::exportImage() {
    run([this](int generation) { return writeImage(generation); });
}

QCoro::Task<> QuoteScreenState::writeImage(int generation) {
    if (!canSave()) co_return;
    exportingImage = true;
    emit changed();
    std::optional<QByteArray> bytes;
    std::exception_ptr failure;
    try {
        bytes = co_await captureReport(generation);
    } catch (const ScopeEnded &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    exportingImage = false;
    emit changed();
    if (failure) std::rethrow_exception(failure);
    if (resultGeneration != generation) co_return;
    if (!bytes || bytes->isEmpty()) throw QuoteFormatError(QString::fromUtf8(quote_export::kPngFailed));
    if (!canSave()) co_return;
    const QString name = quote_export::quoteFileName(titleText);
    const std::optional<QString> path = co_await m_tasks.wait(m_savePng(name, std::move(*bytes)));
    if (path) showNotice(QStringLiteral("图片已导出"));
}

QCoro::Task<std::optional<QByteArray>> QuoteScreenState::captureReport(int generation) {
    co_await m_tasks.wait(afterFrame());
    if (resultGeneration != generation) co_return std::nullopt;
    const int width = m_paperWidth ? m_paperWidth() : 0;
    // The sheet is built again off screen from the state, so the image never
    // holds an editor, a link or a scroll position of the shown paper.
    quote_export::PaperPng png = quote_export::renderReportPng(quote_export::readOnlyConfig(paper()), width);
    if (png.error == QString::fromUtf8(quote_export::kPaperNotReady)) throw QuoteFormatError(png.error);
    co_return std::move(png.bytes);
}

void QuoteScreenState::exportExcel() {
    run([this](int generation) { return writeExcel(generation); });
}

QCoro::Task<> QuoteScreenState::writeExcel(int generation) {
    if (!savedQuote || !m_cloud) co_return;
    const std::optional<QString> owner = resultAccount;
    if (!owner || owner != signedInUser()) throw CloudError::unauthenticated();
    const Json quote = *savedQuote;
    const QString id = textAt(quote, "id").value_or(QString());
    // The client binds the call to the account signed in now and refuses an
    // answer that arrives for another one.
    const QByteArray bytes = co_await m_tasks.wait(m_cloud->exportQuote(id));
    if (resultGeneration != generation || signedInUser() != owner) co_return;
    const QString name = quote_export::excelFileName(quote);
    const std::optional<QString> path = co_await m_tasks.wait(m_saveExcel(name, bytes));
    if (path) showNotice(QStringLiteral("Excel 已导出"));
}

void QuoteScreenState::bringDrawing() {
    if (!formEnabled()) return;
    std::optional<Json> record;
    try {
        if (m_drawingSource) record = m_drawingSource();
    } catch (...) {
        record.reset();  // the drawing tool's own message is not shown here
    }
    const Json *layout = record ? member(*record, "layout") : nullptr;
    if (!layout || !layout->is_object()) {
        showNotice(QStringLiteral("请先修正绘图工具中的排布或电源参数。"), true);
        return;
    }
    edit([this, &record] {
        drawing = std::move(*record);
        drawingAccount = signedInUser();
        matchModule();
        if (!moduleSku) findDrawingType();
    });
    if (!moduleSku) showNotice(QStringLiteral("目录没有匹配的模组。请选择规格，或使用手输尺寸。"));
}

void QuoteScreenState::findDrawingType() {
    const std::optional<Json> document = catalog();
    if (!document) return;
    const std::vector<const Json *> modelRows = rowsAt(*document, "models");
    for (const Json *type : rowsAt(*document, "types")) {
        const std::optional<QString> id = textAt(*type, "id");
        if (!id) continue;
        for (const Json *model : modelRows) {
            if (textAt(*model, "typeId") != id) continue;
            for (const Json *variant : rowsAt(*model, "variants")) {
                if (!matchesDrawing(*variant)) continue;
                moduleBrandId.reset();
                moduleTypeId = id;
                matchModule();
                return;
            }
        }
    }
}
