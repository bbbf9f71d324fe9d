#include "app/effect/video_export.h"

#include "app/effect/render.h"
#include "app/effect/project.h"
#include "app/effect/temp_folders.h"
#include "app/imaging/png_writer.h"
#include "app/services/host_plugins.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <variant>
#include <vector>

namespace effect {

QString exportSizeInvalidMessage() { return QStringLiteral("导出尺寸无效。"); }
QString exportTooLargeForMp4Message() { return QStringLiteral("MP4 画面过大，请将导出分辨率设为长边 2560 或更小。"); }
QString exportCancelledMessage() { return QStringLiteral("已取消视频导出"); }
QString exportDurationInvalidMessage() { return QStringLiteral("导出时长无效。"); }
QString exportFormatInvalidMessage() { return QStringLiteral("导出格式无效。"); }
QString videoProcessingFailedMessage() { return QStringLiteral("视频处理失败"); }
QString videoUnreadableMessage() { return QStringLiteral("视频素材无法读取。"); }
QString videoWithoutFramesMessage() { return QStringLiteral("视频素材没有可用画面。"); }

namespace {

// VP8 cannot encode a larger side.
constexpr int kMaxVideoSide = 16383;
constexpr int kMaxDurationSeconds = 24 * 3600;
// What the frames being rendered may hold at once: each has its picture, a
// decoded source frame per video and the renderer's layers, about two
// pictures. At 1080p this lets 12 cores work at once, and the program stays
// under 250 MB.
constexpr qint64 kInFlightBudgetBytes = 200LL * 1024 * 1024;
// Frames queued per worker: a worker that finishes finds the next frame
// waiting. Queued frames hold only their scene.
constexpr int kQueuedPerWorker = 2;

[[noreturn]] void failExport(const QString &message) { throw MediaError(MediaError::Kind::Export, message); }

// The PNG of a frame, or the failure of a frame that could not be encoded.
QByteArray checkedFramePng(QByteArray png, const QImage &frame) {
    if (png.isEmpty()) failExport(frame.isNull() ? exportSizeInvalidMessage() : QStringLiteral("视频帧无法编码。"));
    return png;
}

QString frameFileName(int index) { return QStringLiteral("frame_%1.png").arg(index, 5, 10, QLatin1Char('0')); }

// The last log line of a failed FFmpeg run, as its failure message.
QString runFailureMessage(const FfmpegRun &run) {
    return run.logs.isEmpty() ? videoProcessingFailedMessage() : run.logs.last();
}

// One frame file of a video, decoded once by whichever frame needs it first;
// shared by the frames in flight that show it and freed with the last one.
struct SourceFrame {
    explicit SourceFrame(QString file) : file(std::move(file)) {}
    QString file;
    std::once_flag once;
    QImage image;
    std::exception_ptr error;

    QImage get() {
        std::call_once(once, [this] {
            try {
                image = decodeImageFileNow(file);
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error) std::rethrow_exception(error);
        return image;
    }
};

// The one PNG of a run of frames whose scene is still and unchanged, made by
// whichever of them comes first.
struct StillFrame {
    std::once_flag once;
    QByteArray png;
    std::exception_ptr error;
};

// What one worker needs for one frame; everything is its own copy, so that the
// editor may change its resources or scene while the frame renders.
struct FrameJob {
    int index = 0;
    double time = 0;
    QSize size;
    Scene scene;
    MediaResources resources;
    QHash<int, std::shared_ptr<SourceFrame>> sources;  // video media id -> its frame now
    std::shared_ptr<StillFrame> still;                 // set when the picture is the same as the frame before
    QString path;
};

// Pictures to render frames into, handed from one frame to the next: a fresh
// 1080p picture costs its share of page faults and zeroing on every frame.
// At most one per worker, plus the one RepeatedFrame keeps.
class FrameBuffers {
public:
    QImage take(QSize size) {
        {
            const std::lock_guard lock(m_mutex);
            while (!m_free.empty()) {
                QImage image = std::move(m_free.back());
                m_free.pop_back();
                if (image.size() == size) return image;
            }
        }
        return QImage(size, QImage::Format_RGB32);
    }
    void give(QImage image) {
        if (image.isNull()) return;
        const std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(image));
    }

private:
    std::mutex m_mutex;
    std::vector<QImage> m_free;
};

// The last frame encoded and its PNG: a frame that looks exactly the same
// (a still scene, a paused video) is written with the same bytes instead of
// being encoded again.
class RepeatedFrame {
public:
    // The PNG of `image`, from `encode` unless the picture is the last one
    // again. A new picture stays here as the one to compare with, and
    // `image` gets the one it replaces, to render into next.
    QByteArray pngOf(QImage &image, QByteArray (*encode)(const QImage &)) {
        {
            // Compared in place, never copied out: a copy would make the
            // worker that gets this picture back copy it before painting.
            const std::shared_lock lock(m_mutex);
            if (!m_png.isEmpty() && samePixels(m_image, image)) return m_png;
        }
        QByteArray png = encode(image);
        const std::unique_lock lock(m_mutex);
        std::swap(m_image, image);
        m_png = png;
        return png;
    }

private:
    static bool samePixels(const QImage &a, const QImage &b) {
        return a.size() == b.size() && a.format() == b.format() && a.bytesPerLine() == b.bytesPerLine() &&
               std::memcmp(a.constBits(), b.constBits(), size_t(a.sizeInBytes())) == 0;
    }

    std::shared_mutex m_mutex;
    QImage m_image;
    QByteArray m_png;
};

// Shared by the export, its workers and the quit hook.
struct ExportRun {
    QThreadPool pool;
    std::atomic<bool> abort{false};
    FrameBuffers buffers;
    RepeatedFrame repeated;
};

// A worker's answer: nothing on success, else its failure.
using FrameOutcome = std::exception_ptr;

void writeFrame(const QByteArray &png, const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.flush())
        throw MediaError(MediaError::Kind::File, QStringLiteral("视频帧无法写入临时文件夹。"));
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw MediaError(MediaError::Kind::File, QStringLiteral("视频帧无法写入临时文件夹。"));
}

// The one PNG of a still run of frames: written once for them all, it is
// worth zlib's effort, which makes it no larger than the fast deflate would.
QByteArray encodeStillFramePng(const QImage &frame) {
    return checkedFramePng(imaging::encodeOpaquePng(frame, imaging::kPngFastLevel), frame);
}

QByteArray renderFramePng(const FrameJob &job, ExportRun &run) {
    MediaResources frameResources = job.resources;
    for (auto it = job.sources.cbegin(); it != job.sources.cend(); ++it) {
        const auto original = job.resources.value(it.key());
        auto still = std::make_shared<MediaResource>(it.key(), MediaKind::Image, original->name, original->path);
        still->image = it.value()->get();
        frameResources.insert(it.key(), std::move(still));
    }
    // The frames already keep every core busy: splitting each one too would
    // only add threads, memory and text layouts per band.
    setRenderThreadLimit(1);
    // As renderSceneImage paints it, into a reused picture.
    QImage image = run.buffers.take(job.size);
    if (image.isNull()) throw MediaError(MediaError::Kind::Export, exportSizeInvalidMessage());
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        renderScene(painter, job.scene, frameResources, job.time, QSizeF(job.size));
    }
    QByteArray png = run.repeated.pngOf(image, job.still ? encodeStillFramePng : encodeFramePng);
    run.buffers.give(std::move(image));
    return png;
}

FrameOutcome renderFrame(const FrameJob &job, ExportRun &run) {
    try {
        if (run.abort.load())  // quitting: the folder is about to go
            failExport(exportCancelledMessage());
        if (!job.still) {
            writeFrame(renderFramePng(job, run), job.path);
            return {};
        }
        StillFrame &still = *job.still;
        std::call_once(still.once, [&] {
            try {
                still.png = renderFramePng(job, run);
            } catch (...) {
                still.error = std::current_exception();
            }
        });
        if (still.error) std::rethrow_exception(still.error);
        writeFrame(still.png, job.path);
        return {};
    } catch (...) {
        return std::current_exception();
    }
}

// The video media that the scene shows on its screens, in order, without
// repeats.
QList<int> videoMediaIds(const Scene &scene) {
    QList<int> ids;
    for (const auto &screen : scene.screens)
        if (screen.content == ContentKind::Video && screen.resource && !ids.contains(*screen.resource))
            ids.append(*screen.resource);
    return ids;
}

// Own copies of the resources the scene uses (the copies share the pictures).
MediaResources frameResourcesOf(const Scene &scene, const MediaResources &resources) {
    MediaResources copies;
    for (const int id : sceneMediaIds(scene))
        if (const auto resource = resources.value(id)) copies.insert(id, std::make_shared<MediaResource>(*resource));
    return copies;
}

qsizetype sourceIndex(double time, qsizetype count) {
    // As the frame rate times the time in double precision: a few output
    // frames repeat their predecessor's source frame (123 shows 122).
    double k = std::fmod(std::floor(time * kVideoFps), double(count));
    if (k < 0) k += double(count);
    return std::clamp<qsizetype>(qsizetype(k), 0, count - 1);
}

QCoro::Task<> removeFolderLater(QString folder) {
    setTempFolderStopHook(folder, {});
    auto removal = QtConcurrent::run([folder] { removeTempFolder(folder); });
    co_await removal;
}

QCoro::Task<QByteArray> readWholeFile(QString path) {
    auto future = QtConcurrent::run([path]() -> std::variant<QByteArray, QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("导出的视频文件无法读取。");
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) return QStringLiteral("导出的视频文件无法读取。");
        return bytes;
    });
    auto outcome = co_await future;
    if (auto *message = std::get_if<QString>(&outcome)) throw MediaError(MediaError::Kind::File, *message);
    co_return std::get<QByteArray>(std::move(outcome));
}

QStringList codecArguments(const QString &format) {
    if (format == QLatin1String("mp4"))
        return {QStringLiteral("-c:v"),     QStringLiteral("libx264"), QStringLiteral("-preset"),
                QStringLiteral("veryfast"), QStringLiteral("-crf"),    QStringLiteral("18"),
                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    return {QStringLiteral("-c:v"), QStringLiteral("libvpx"),   QStringLiteral("-b:v"),
            QStringLiteral("8M"),   QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
}

// Renders the frames into `folder` and encodes them; the caller owns the
// folder and removes it.
QCoro::Task<VideoExportResult> renderAndEncode(std::function<bool()> isCancelled,
                                               std::function<void(double)> onProgress, MediaResources resources,
                                               SceneSource sceneSource, ExportSettings settings, QSize size,
                                               QString folder, std::shared_ptr<ExportRun> run) {
    const int frameCount = settings.durationSeconds * kVideoFps;
    const qint64 frameBytes = qint64(size.width()) * size.height() * 4 * 2;
    const int ideal = std::max(1, QThread::idealThreadCount());
    const int workers = int(std::clamp<qint64>(kInFlightBudgetBytes / std::max<qint64>(frameBytes, 1), 1, ideal));
    run->pool.setMaxThreadCount(workers);
    const int inFlightLimit = workers * kQueuedPerWorker;

    // The decoded frame each video shows now, by media id, with its index.
    QHash<int, std::pair<qsizetype, std::shared_ptr<SourceFrame>>> current;
    // The still scene of the frames before and their one picture.
    std::optional<Scene> stillScene;
    std::shared_ptr<StillFrame> still;
    std::deque<QFuture<FrameOutcome>> inFlight;
    int rendered = 0;

    auto reportOne = [&] {
        ++rendered;
        if (onProgress) onProgress(double(rendered) / frameCount);
    };

    const auto stopRequested = [&] { return run->abort.load() || (isCancelled && isCancelled()); };
    for (int i = 0; i < frameCount; ++i) {
        if (stopRequested()) failExport(exportCancelledMessage());
        FrameJob job;
        job.index = i;
        job.time = i / double(kVideoFps);
        job.size = size;
        job.scene = sceneSource();
        job.resources = frameResourcesOf(job.scene, resources);
        job.path = folder + QLatin1Char('/') + frameFileName(i);
        if (sceneIsStill(job.scene, resources)) {
            if (!still || !stillScene || !(*stillScene == job.scene)) {
                still = std::make_shared<StillFrame>();
                stillScene = job.scene;
            }
            job.still = still;
        } else {
            still.reset();
            stillScene.reset();
        }
        for (const int id : videoMediaIds(job.scene)) {
            const auto resource = job.resources.value(id);
            if (!resource || resource->frameFiles.isEmpty())
                continue;  // drawn as the renderer draws missing or unprepared media
            const qsizetype k = sourceIndex(job.time, resource->frameFiles.size());
            auto &entry = current[id];
            if (!entry.second || entry.first != k) entry = {k, std::make_shared<SourceFrame>(resource->frameFiles[k])};
            job.sources.insert(id, entry.second);
        }
        // The workers must not own the run: the last owner would then destroy
        // the pool on one of its own threads. The export drains the pool
        // before it lets go of the run.
        ExportRun *shared = run.get();
        inFlight.push_back(
            QtConcurrent::run(&run->pool, [job = std::move(job), shared] { return renderFrame(job, *shared); }));
        while (int(inFlight.size()) >= inFlightLimit) {
            QFuture<FrameOutcome> oldest = inFlight.front();
            inFlight.pop_front();
            const FrameOutcome outcome = co_await oldest;
            if (outcome) std::rethrow_exception(outcome);
            reportOne();
        }
    }
    while (!inFlight.empty()) {
        QFuture<FrameOutcome> oldest = inFlight.front();
        inFlight.pop_front();
        const FrameOutcome outcome = co_await oldest;
        if (outcome) std::rethrow_exception(outcome);
        reportOne();
    }
    current.clear();
    if (stopRequested()) failExport(exportCancelledMessage());

    const QString output = exportOutputPath(folder, settings.format);
    const QStringList arguments = exportEncodeArguments(folder, settings.format);
    const std::shared_ptr<FfmpegBridge> ffmpeg = hostPlugins().ffmpeg;
    if (!ffmpeg) failExport(videoProcessingFailedMessage());
    auto encoding = ffmpeg->execute(arguments);
    const FfmpegRun result = co_await encoding;
    if (result.returnCode != 0) failExport(runFailureMessage(result));
    auto reading = readWholeFile(output);
    QByteArray bytes = co_await reading;
    co_return VideoExportResult{std::move(bytes)};
}

}  // namespace

QByteArray encodeFramePng(const QImage &frame) { return checkedFramePng(imaging::encodeOpaquePngFast(frame), frame); }

QString exportOutputPath(const QString &folder, const QString &format) {
    return folder + (format == QLatin1String("mp4") ? QStringLiteral("/out.mp4") : QStringLiteral("/out.webm"));
}

QStringList exportEncodeArguments(const QString &folder, const QString &format) {
    QStringList arguments{QStringLiteral("-y"), QStringLiteral("-framerate"), QString::number(kVideoFps),
                          QStringLiteral("-i"), framePattern(folder)};
    arguments << codecArguments(format);
    arguments << QStringLiteral("-an") << QStringLiteral("-r") << QString::number(kVideoFps)
              << exportOutputPath(folder, format);
    return arguments;
}

QString framePattern(const QString &folder) {
    QString escaped = folder;
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return escaped + QStringLiteral("/frame_%05d.png");
}

QSize exportVideoSize(double sceneWidth, double sceneHeight, const ExportSettings &settings) {
    if (settings.format != QLatin1String("mp4") && settings.format != QLatin1String("webm"))
        failExport(exportFormatInvalidMessage());
    if (settings.durationSeconds < 1 || settings.durationSeconds > kMaxDurationSeconds)
        failExport(exportDurationInvalidMessage());
    if (!std::isfinite(sceneWidth) || !std::isfinite(sceneHeight) || sceneWidth <= 0 || sceneHeight <= 0 ||
        settings.longSide < 0)
        failExport(exportSizeInvalidMessage());
    const double scale = settings.longSide == 0 ? 1.0 : settings.longSide / std::max(sceneWidth, sceneHeight);
    const double w0 = std::round(sceneWidth * scale);  // halves away from zero
    const double h0 = std::round(sceneHeight * scale);
    if (!(w0 >= 2 && h0 >= 2)) failExport(exportSizeInvalidMessage());
    // Far beyond any side the checks below let through, so the cast is safe.
    if (w0 > 1e9 || h0 > 1e9) failExport(exportSizeInvalidMessage());
    const qint64 w = (qint64(w0) / 2) * 2;
    const qint64 h = (qint64(h0) / 2) * 2;
    if (settings.format == QLatin1String("mp4") && ((w + 15) / 16) * ((h + 15) / 16) > kMaxMp4Macroblocks)
        failExport(exportTooLargeForMp4Message());
    if (w > kMaxVideoSide || h > kMaxVideoSide) failExport(exportSizeInvalidMessage());
    return QSize(int(w), int(h));
}

QCoro::Task<VideoExportResult> exportVideo(std::function<bool()> isCancelled, std::function<void(double)> onProgress,
                                           MediaResources resources, SceneSource scene, ExportSettings settings) {
    const Scene first = scene();
    // Before any folder exists.
    const QSize size = exportVideoSize(first.width, first.height, settings);
    const std::optional<QString> folder = createTempFolder(QString::fromLatin1(kExportFolderPrefix));
    if (!folder) throw MediaError(MediaError::Kind::File, QStringLiteral("无法创建临时文件夹。"));
    auto run = std::make_shared<ExportRun>();
    // Quitting mid-export: stop the workers before the folder goes.
    setTempFolderStopHook(*folder, [weak = std::weak_ptr<ExportRun>(run)] {
        if (const auto r = weak.lock()) {
            r->abort = true;
            r->pool.waitForDone();
        }
    });

    std::exception_ptr failure;
    std::optional<VideoExportResult> result;
    try {
        auto work = renderAndEncode(std::move(isCancelled), std::move(onProgress), std::move(resources),
                                    std::move(scene), std::move(settings), size, *folder, run);
        VideoExportResult done = co_await work;
        result = std::move(done);
    } catch (...) {
        failure = std::current_exception();
    }
    // Frames still in flight write into the folder: let them finish (they
    // skip their work once aborted), off the UI thread.
    run->abort = true;
    auto drained = QtConcurrent::run([run] { run->pool.waitForDone(); });
    co_await drained;
    auto removal = removeFolderLater(*folder);
    co_await removal;
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*result);
}

QCoro::Task<VideoExportResult> exportVideo(std::function<bool()> isCancelled, std::function<void(double)> onProgress,
                                           MediaResources resources, Scene scene, ExportSettings settings) {
    SceneSource source = [scene = std::move(scene)] { return scene; };
    auto task = exportVideo(std::move(isCancelled), std::move(onProgress), std::move(resources), std::move(source),
                            std::move(settings));
    co_return co_await task;
}

namespace {

using PreviewFrame = std::variant<QImage, std::exception_ptr>;

QCoro::Task<> dropFrames(std::shared_ptr<MediaResource> resource) {
    resource->frames.clear();
    resource->frameFiles.clear();
    const std::optional<QString> folder = std::exchange(resource->tempDir, std::nullopt);
    if (folder) {
        auto removal = removeFolderLater(*folder);
        co_await removal;
    }
}

QCoro::Task<> extractFrames(std::shared_ptr<MediaResource> resource) {
    const std::optional<QString> folder = createTempFolder(QString::fromLatin1(kVideoFolderPrefix));
    if (!folder) throw MediaError(MediaError::Kind::File, QStringLiteral("无法创建临时文件夹。"));
    resource->tempDir = *folder;
    const std::shared_ptr<FfmpegBridge> ffmpeg = hostPlugins().ffmpeg;
    if (!ffmpeg) throw MediaError(MediaError::Kind::Format, videoUnreadableMessage());
    // An absolute path can never read as an option or a protocol prefix, nor
    // the link's plain name as a numbered sequence. Only what an export can
    // use is extracted: a ten-minute video would otherwise fill the disk with
    // frames.
    const std::optional<QString> input = linkAsOneFile(resource->path, *folder);
    if (!input) throw MediaError(MediaError::Kind::Format, videoUnreadableMessage());
    const QStringList arguments{QStringLiteral("-y"),
                                QStringLiteral("-i"),
                                *input,
                                QStringLiteral("-vf"),
                                QStringLiteral("fps=30"),
                                QStringLiteral("-vsync"),
                                QStringLiteral("0"),
                                QStringLiteral("-q:v"),
                                QStringLiteral("3"),
                                QStringLiteral("-frames:v"),
                                QString::number(kMaxExportSeconds * kVideoFps),
                                framePattern(*folder)};
    auto extraction = ffmpeg->execute(arguments);
    const FfmpegRun run = co_await extraction;
    QFile::remove(*input);
    if (run.returnCode != 0) throw MediaError(MediaError::Kind::Format, videoUnreadableMessage());

    QStringList files;
    const QFileInfoList entries = QDir(*folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries)
        if (entry.filePath().endsWith(QLatin1String(".png"))) files << entry.filePath();
    files.sort();
    if (files.isEmpty()) throw MediaError(MediaError::Kind::Format, videoWithoutFramesMessage());

    const qsizetype n = files.size();
    const qsizetype step = std::max<qsizetype>((n + kMaxPreviewFrames - 1) / kMaxPreviewFrames, 1);
    QStringList previewFiles;
    for (qsizetype i = 0; i < n; i += step)
        previewFiles << files[i];
    auto decoding = QtConcurrent::mapped(previewFiles, [](const QString &file) -> PreviewFrame {
        try {
            return decodeImageFileNow(file, kPreviewLongSide);
        } catch (...) {
            return std::current_exception();
        }
    });
    co_await decoding;
    QList<QImage> frames;
    frames.reserve(previewFiles.size());
    for (const PreviewFrame &frame : decoding.results()) {
        if (auto *error = std::get_if<std::exception_ptr>(&frame)) std::rethrow_exception(*error);
        frames << std::get<QImage>(frame);
    }
    resource->frameFiles = files;
    resource->frames = std::move(frames);
    resource->previewFps = double(kVideoFps) / double(step);
}

}  // namespace

QCoro::Task<std::shared_ptr<MediaResource>> prepareVideo(std::shared_ptr<MediaResource> resource) {
    std::exception_ptr failure;
    try {
        auto extraction = extractFrames(resource);
        co_await extraction;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed run keeps nothing on disk.
        auto cleanup = dropFrames(resource);
        co_await cleanup;
        std::rethrow_exception(failure);
    }
    co_return resource;
}

QCoro::Task<std::shared_ptr<MediaResource>> loadImageResource(std::shared_ptr<MediaResource> resource) {
    auto decoding = decodeImageFile(resource->path);
    QImage image = co_await decoding;
    resource->image = std::move(image);
    co_return resource;
}

QCoro::Task<> cancelEncoding() {
    if (const std::shared_ptr<FfmpegBridge> ffmpeg = hostPlugins().ffmpeg) ffmpeg->cancelAll();
    co_return;
}

}  // namespace effect
