// The editor's PNG and video exports.
#include "app/effect/screen/effect_editor.h"

#include "app/effect/media_loader.h"
#include "app/effect/render.h"
#include "app/effect/video_export.h"
#include "app/imaging/png_writer.h"
#include "app/services/desktop_dialogs.h"

#include <QPointer>
#include <QTimeZone>

#include <cmath>

namespace effect {

namespace {

// Each export takes the scene to a rendered file, a save dialog and one closing notice, and each
// refuses to start while either busy flag is set. The PNG path renders a single still at the
// preview time, while the video path gives the encoder callbacks that look at the editor again on
// each call. Waits go through the task scope, whose ScopeEnded has to leave the coroutine
// untouched, because the lines after a wait use members of the editor.
int roundHalfAway(double value) { return static_cast<int>(std::round(value)); }

// The finished text of a failure the exports show after their prefix.
QString failureText(std::exception_ptr error) {
    // An exception_ptr reveals its type only when rethrown, so the handlers choose the text. The
    // first matching handler wins, which is why the specific types stand before std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const MediaError &e) {
        return e.message();
    } catch (const FileWriteError &e) {
        return e.message();
    } catch (const ProjectFormatError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

}  // namespace

// Sizes are cut, not rounded: a width of 1920.7 gives 1920. A local `now` is converted first, so
// the closing Z holds; 08:09:10.123 UTC ends the name as 08-09-10-123Z.
QString exportFileName(double sceneWidth, double sceneHeight, const QDateTime &now) {
    // QDateTime holds milliseconds only, so the microsecond digits never apply.
    const QString stamp = now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss-zzz"));
    return QStringLiteral("LED效果-%1x%2-%3Z")
        .arg(static_cast<qint64>(std::trunc(sceneWidth)))
        .arg(static_cast<qint64>(std::trunc(sceneHeight)))
        .arg(stamp);
}

// Text that is no number parses as 0, which makes both sides the minimum of 2.
QSize pngExportSize(double sceneWidth, double sceneHeight, const QString &exportSize) {
    const double scale = exportSize == QLatin1String("scene")
                             ? 1.0
                             : exportSize.toDouble() / std::max(sceneWidth, sceneHeight);
    // Clearing the lowest bit makes each side even. A 1000×333 scene at "1920" has scale 1.92; 333
    // becomes 639.36, rounds to 639 and ends as 638.
    auto side = [scale](double length) { return std::max(roundHalfAway(length * scale) & ~1, 2); };
    return QSize(side(sceneWidth), side(sceneHeight));
}

// At progress 0.5 and duration "15" the first number is 7.5; the duration itself is shown exactly
// as passed in.
QString exportProgressText(double progress, const QString &duration) {
    return QStringLiteral("正在录制 %1 / %2 秒").arg(QString::number(progress * duration.toDouble(), 'f', 1), duration);
}

std::optional<QByteArray> EffectEditor::scenePngBytes() const {
    const QSize size = pngExportSize(m_scene.width, m_scene.height, m_exportSize);
    const QImage image = renderSceneImage(m_scene, m_resources, m_time, size);
    // A failed render and a failed encode both come back as none, which exportPng reports as one
    // and the same encoding error.
    if (image.isNull()) return std::nullopt;
    // A file the user keeps, written as before: the video frames' faster
    // deflate is for pictures FFmpeg reads once.
    QByteArray bytes = imaging::encodeOpaquePng(image, imaging::kPngFastLevel);
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

QCoro::Task<> EffectEditor::exportPng() {
    if (!m_mounted || m_exporting || m_exportingPng) co_return;
    if (!assetsReady()) co_return;
    // Stays set until the save dialog has closed, which also keeps pickAsset from starting.
    m_exportingPng = true;
    touch();
    QString message;
    bool failed = false;
    try {
        const std::optional<QByteArray> bytes = scenePngBytes();
        // Thrown inside the try so that it gets the same prefix and error mark as a failure of the
        // dialog.
        if (!bytes) throw MediaError(MediaError::Kind::Export, QStringLiteral("图片编码失败。"));
        const QString name = exportFileName(m_scene.width, m_scene.height,
                                            m_clock ? m_clock() : QDateTime::currentDateTimeUtc());
        auto dialog = saveFileDialog(*bytes, QStringLiteral("png"), name, false);
        const std::optional<QString> path = co_await m_tasks.wait(std::move(dialog));
        // No path means the user closed the dialog, which is reported as a plain notice, not as an
        // error.
        message = path ? QStringLiteral("已保存：") + *path : QStringLiteral("已取消保存");
    } catch (const ScopeEnded &) {
        // This handler must come before the catch-all, which would otherwise swallow the end of
        // the scope and go on to touch the editor.
        throw;
    } catch (...) {
        message = QStringLiteral("导出失败：") + failureText(std::current_exception());
        failed = true;
    }
    m_exportingPng = false;
    touch();
    notify(message, failed);
}

QCoro::Task<> EffectEditor::exportVideo() {
    if (!m_mounted || m_exporting || m_exportingPng) co_return;
    if (!assetsReady()) co_return;
    // Both are put back at the end, so the preview continues from where it stood when the export
    // began.
    const double time = m_time;
    const bool playing = m_playing;
    // A cancel leaves this flag set after its export ends; without the reset the next export would
    // count as cancelled from its first check.
    m_cancelRequested = false;
    m_exporting = true;
    m_exportProgress = 0;
    touch();

    ExportSettings settings;
    settings.longSide = m_exportSize == QLatin1String("scene") ? 0 : m_exportSize.toInt();
    settings.durationSeconds = m_exportDuration.toInt();
    settings.format = m_exportFormat;
    // The export outlives a closed editor only until its next frame: it then
    // counts as cancelled and renders the scene as it last stood.
    const QPointer<EffectEditor> self(this);
    // The null check comes first, so the flag is read only while the editor exists.
    auto isCancelled = [self] { return !self || self->m_cancelRequested; };
    auto onProgress = [self](double fraction) {
        if (!self) return;
        self->m_exportProgress = fraction;
        self->touch();
    };
    // While the editor lives, each call returns its present scene, so a change made during the
    // export shows in later calls. Afterwards the copy taken here at the start is returned.
    SceneSource source = [self, last = m_scene]() { return self ? self->m_scene : last; };

    QString message;
    bool failed = false;
    try {
        // The qualification is needed: inside this member the bare name would find the member
        // function itself.
        auto run = effect::exportVideo(isCancelled, onProgress, m_resources, std::move(source), settings);
        const VideoExportResult result = co_await m_tasks.wait(std::move(run));
        // A cancel that arrives too late to stop the encoder still counts: the finished bytes are
        // dropped and no save dialog opens.
        if (m_cancelRequested) {
            message = exportCancelledMessage();
        } else {
            const QString name = exportFileName(m_scene.width, m_scene.height,
                                                m_clock ? m_clock() : QDateTime::currentDateTimeUtc());
            auto dialog = saveFileDialog(result.bytes, m_exportFormat, name, true);
            const std::optional<QString> path = co_await m_tasks.wait(std::move(dialog));
            message = path ? QStringLiteral("已保存：") + *path : QStringLiteral("已取消保存");
        }
    } catch (const ScopeEnded &) {
        throw;
    } catch (...) {
        // Once a cancel was requested, an exception is taken as its result and shown as a notice
        // without the error mark.
        if (m_cancelRequested) {
            message = exportCancelledMessage();
        } else {
            message = QStringLiteral("视频导出失败：") + failureText(std::current_exception());
            failed = true;
        }
    }
    m_exporting = false;
    m_time = time;
    m_playing = playing;
    touch();
    notify(message, failed);
}

// The flag is set before the encoder is told to stop, so exportVideo finds it when the run ends or
// throws. The editor stays busy until that coroutine has finished.
void EffectEditor::cancelExport() {
    if (!m_exporting) return;
    m_cancelRequested = true;
    touch();
    runDetached(cancelEncoding(), "Could not cancel the video export: ");
}

}  // namespace effect
