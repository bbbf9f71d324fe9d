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
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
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
// What the frames being rendered may hold at once: each its picture (for a
// scene that moves in one place, only the rows its PNG is made of), the
// renderer's layers and face picture, and what its thread keeps besides
// (fonts, the deflater, a decoded video frame). At 1080p this lets 11 frames
// of the default scene over a video, or 16 of its screen's scrolling text,
// work at once, and the program stays under 250 MB.
constexpr qint64 kInFlightBudgetBytes = 200LL * 1024 * 1024;
constexpr qint64 kThreadBytes = 4LL * 1024 * 1024;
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

// A scene that moves in one place only (scrolling text, a video on a
// screen): its frames are the same outside that area. The first of its
// frames to be rendered paints the scene whole once for them all; every
// frame then puts back what lies under the area and repaints only the area,
// in a picture that holds another frame of the scene, and its PNG takes the
// strips of the rows outside the area from that first one.
struct MovingScene {
    MovingScene(Scene scene, QRect changing, QSize size)
        : scene(std::move(scene)), changing(changing), rows(rowsOf(changing, size)) {}
    const Scene scene;
    const QRect changing;  // in the frame's pixels
    // The rows of a frame that its PNG is made of, the strips of the others
    // being those of `picture`: a frame's picture needs to hold no others,
    // and the pages of those it never touches take no memory.
    const QRect rows;

    std::once_flag once;
    std::atomic<bool> claimed{false};
    std::atomic<bool> firstHasFonts{false};
    std::atomic<bool> prepared{false};
    std::exception_ptr error;
    QImage picture;  // a whole frame
    // The pixels of `changing` under the first screen that moves.
    QImage underlay;
    std::shared_ptr<const imaging::FastPngStrips> strips;  // those of `picture`

    // The PNG of one of its frames, with the strips `earlier` (may be null)
    // has for the rows that do not change.
    imaging::FastPng encode(const QImage &frame, const std::shared_ptr<const imaging::FastPngStrips> &earlier) const {
        return imaging::encodeOpaquePngFastReusing(frame, earlier, changing.top(), changing.bottom() + 1);
    }

private:
    static QRect rowsOf(QRect changing, QSize size) {
        const auto [first, end] = imaging::fastPngRowsRead(size, changing.top(), changing.bottom() + 1);
        return QRect(0, first, size.width(), end - first);
    }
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
    std::shared_ptr<MovingScene> moving;               // set when the scene moves in one place only
    QString path;
};

// A picture to render a frame into, and what it holds: a whole frame, or
// the rows of a frame of a moving scene (its `rows`), which outside the
// scene's changing area are exactly what any frame of that scene shows.
struct FrameBuffer {
    QImage image;
    bool whole = false;
    // Not an owner: a scene edited away frees its pictures, and a buffer of
    // it then holds nothing of use.
    std::weak_ptr<const MovingScene> holds;

    bool holdsFrameOf(const std::shared_ptr<MovingScene> &moving) const { return moving && holds.lock() == moving; }
};

// Pictures to render frames into, handed from one frame to the next: a fresh
// 1080p picture costs its share of page faults and zeroing on every frame.
// At most one per worker, plus the one RepeatedFrame keeps.
class FrameBuffers {
public:
    // One of `size`, one that holds a frame of `moving` if there is one.
    FrameBuffer take(QSize size, const std::shared_ptr<MovingScene> &moving) {
        {
            const std::lock_guard lock(m_mutex);
            std::erase_if(m_free, [size](const FrameBuffer &b) { return b.image.size() != size; });
            auto it = std::find_if(m_free.begin(), m_free.end(),
                                   [&moving](const FrameBuffer &b) { return b.holdsFrameOf(moving); });
            if (it == m_free.end() && !m_free.empty()) it = m_free.end() - 1;
            if (it != m_free.end()) {
                FrameBuffer buffer = std::move(*it);
                m_free.erase(it);
                return buffer;
            }
        }
        return {QImage(size, QImage::Format_RGB32), false, {}};
    }
    void give(FrameBuffer buffer) {
        if (buffer.image.isNull()) return;
        const std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(buffer));
    }

private:
    std::mutex m_mutex;
    std::vector<FrameBuffer> m_free;
};

// The last frame encoded and its PNG: a frame that looks exactly the same
// (a still scene, a paused video) is written with the same bytes instead of
// being encoded again.
class RepeatedFrame {
public:
    // The PNG of the buffer's picture, from `encode` unless the picture is
    // the last one again. A new picture stays here as the one to compare
    // with, and `buffer` gets the one it replaces, to render into next.
    template <typename Encode>
    QByteArray pngOf(FrameBuffer &buffer, Encode &&encode) {
        {
            // Compared in place, never copied out: a copy would make the
            // worker that gets this picture back copy it before painting.
            const std::shared_lock lock(m_mutex);
            if (!m_png.isEmpty() && sameFrame(m_buffer, buffer)) return m_png;
        }
        QByteArray png = encode(buffer.image);
        const std::unique_lock lock(m_mutex);
        std::swap(m_buffer, buffer);
        m_png = png;
        return png;
    }

private:
    // Two frames of one moving scene can differ only in its changing area;
    // a picture that holds only some rows is never compared with another.
    static bool sameFrame(const FrameBuffer &a, const FrameBuffer &b) {
        const QImage &x = a.image;
        const QImage &y = b.image;
        if (x.size() != y.size() || x.format() != y.format() || x.bytesPerLine() != y.bytesPerLine()) return false;
        if (a.whole && b.whole) return std::memcmp(x.constBits(), y.constBits(), size_t(x.sizeInBytes())) == 0;
        const std::shared_ptr<const MovingScene> moving = a.holds.lock();
        if (!moving || moving != b.holds.lock()) return false;
        const QRect area = moving->changing;
        const size_t bytes = size_t(area.width()) * 4;
        for (int row = area.top(); row <= area.bottom(); ++row) {
            if (std::memcmp(x.constScanLine(row) + area.left() * 4, y.constScanLine(row) + area.left() * 4, bytes) != 0)
                return false;
        }
        return true;
    }

    std::shared_mutex m_mutex;
    FrameBuffer m_buffer;
    QByteArray m_png;
};

// A worker's answer: nothing on success, else its failure.
using FrameOutcome = std::exception_ptr;

// The frames' work, on Qt's global pool where it can be: the raster engine
// paints there on the calling thread, while elsewhere it hands each large
// fill to that pool and waits for it, which with a frame on every core costs
// more than it gains. The frames being painted share a memory budget: a
// frame waits for its share before it starts.
class FrameWork {
public:
    // Where the frames run: Qt's global pool when the budget lets a frame
    // of `bytes` run on every one of its threads (each thread keeps what it
    // painted with), else a pool of as many threads as the budget allows.
    void plan(qint64 bytes) {
        const qint64 fit = kInFlightBudgetBytes / std::max<qint64>(bytes, 1);
        QThreadPool *global = QThreadPool::globalInstance();
        if (fit >= global->maxThreadCount()) {
            m_pool = global;
        } else {
            m_own.setMaxThreadCount(int(std::clamp<qint64>(fit, 1, std::max(1, QThread::idealThreadCount()))));
            m_pool = &m_own;
        }
    }
    int threads() const { return m_pool->maxThreadCount(); }

    // Runs `work` once `bytes` of the budget are free (all of it at most,
    // so that a frame larger than the budget runs alone).
    QFuture<FrameOutcome> start(qint64 bytes, std::function<FrameOutcome()> work) {
        bytes = std::clamp<qint64>(bytes, 0, kInFlightBudgetBytes);
        {
            const std::lock_guard lock(m_mutex);
            ++m_started;
            ++m_queued;
        }
        return QtConcurrent::run(m_pool, [this, bytes, work = std::move(work)] {
            {
                std::unique_lock lock(m_mutex);
                --m_queued;
                m_changed.wait(lock, [&] { return m_held + bytes <= kInFlightBudgetBytes; });
                m_held += bytes;
            }
            const FrameOutcome outcome = work();
            bool last = false;
            {
                const std::lock_guard lock(m_mutex);
                last = m_allStarted && m_queued == 0;
            }
            // A thread of the shared pool gets no frame after this one: what it
            // kept for the next would stay until Qt ends the thread.
            if (last && m_pool != &m_own) {
                releaseRenderBuffers();
                imaging::releaseFastPngBuffers();
            }
            // Told under the lock: once the last frame lets go of it, the
            // run may be gone.
            const std::lock_guard lock(m_mutex);
            m_held -= bytes;
            --m_started;
            m_changed.notify_all();
            return outcome;
        });
    }
    // No frame comes after those started.
    void allStarted() {
        const std::lock_guard lock(m_mutex);
        m_allStarted = true;
    }
    // Until every frame started has ended.
    void waitForDone() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started == 0; });
    }

private:
    QThreadPool *m_pool = QThreadPool::globalInstance();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_held = 0;
    int m_started = 0;  // not yet ended
    int m_queued = 0;   // not yet running
    bool m_allStarted = false;
    QThreadPool m_own;  // last: its threads end before the rest goes
};

// Waits for an export's frames off the UI thread, never on a thread of the
// pool they run on.
QThreadPool *drainPool() {
    static QThreadPool pool;
    return &pool;
}

// Shared by the export, its workers and the quit hook.
struct ExportRun {
    FrameWork work;
    std::atomic<bool> abort{false};
    FrameBuffers buffers;
    RepeatedFrame repeated;
};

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

// The frame's resources: a video shows the source frame of its time, and
// stays a video for the renderer, which tells from that what moves.
MediaResources frameResourcesWithSources(const FrameJob &job) {
    MediaResources frameResources = job.resources;
    for (auto it = job.sources.cbegin(); it != job.sources.cend(); ++it) {
        const auto original = job.resources.value(it.key());
        auto now = std::make_shared<MediaResource>(it.key(), MediaKind::Video, original->name, original->path);
        now->frames = {it.value()->get()};
        frameResources.insert(it.key(), std::move(now));
    }
    return frameResources;
}

void prepareMovingScene(MovingScene &moving, const FrameJob &job, const MediaResources &media) {
    // While the first thread here paints the scene whole, the others load
    // their fonts instead of waiting for it and then for each other; they
    // let it load its own first, as Qt makes one thread's fonts at a time.
    thread_local bool fontsLoaded = false;
    const auto loadFonts = [&job] {
        if (!fontsLoaded) loadSceneFonts(job.scene);
        fontsLoaded = true;
    };
    if (!moving.prepared.load()) {
        if (moving.claimed.exchange(true)) {
            moving.firstHasFonts.wait(false);
            loadFonts();
        } else {
            const auto tell = qScopeGuard([&moving] {
                moving.firstHasFonts = true;
                moving.firstHasFonts.notify_all();
            });
            loadFonts();
        }
    }
    std::call_once(moving.once, [&] {
        try {
            QImage picture(job.size, QImage::Format_RGB32);
            if (picture.isNull()) failExport(exportSizeInvalidMessage());
            renderSceneUnderMoving(picture, job.scene, media);
            moving.underlay = picture.copy(moving.changing);
            renderSceneFromMoving(picture, job.scene, media, job.time);
            imaging::FastPng png = moving.encode(picture, nullptr);
            checkedFramePng(png.png, picture);
            moving.strips = std::move(png.strips);
            moving.picture = std::move(picture);
            moving.prepared = true;
        } catch (...) {
            moving.error = std::current_exception();
        }
    });
    if (moving.error) std::rethrow_exception(moving.error);
}

// The rectangle `area` of `to` from `from`, whose pixel `fromAt` is that
// of the rectangle's top left; both pictures are Format_RGB32.
void copyPixels(const QImage &from, QPoint fromAt, QImage &to, QRect area) {
    const size_t bytes = size_t(area.width()) * 4;
    for (int y = 0; y < area.height(); ++y) {
        std::memcpy(to.scanLine(area.y() + y) + area.x() * 4, from.constScanLine(fromAt.y() + y) + fromAt.x() * 4,
                    bytes);
    }
}

QByteArray renderFramePng(const FrameJob &job, ExportRun &run) {
    const MediaResources frameResources = frameResourcesWithSources(job);
    // The frames already keep every core busy: splitting each one too would
    // only add threads, memory and text layouts per band.
    setRenderThreadLimit(1);
    if (job.moving) prepareMovingScene(*job.moving, job, frameResources);
    // As renderSceneImage paints it, into a reused picture.
    FrameBuffer buffer = run.buffers.take(job.size, job.moving);
    if (buffer.image.isNull()) throw MediaError(MediaError::Kind::Export, exportSizeInvalidMessage());
    if (const MovingScene *moving = job.moving.get()) {
        if (!buffer.holdsFrameOf(job.moving)) {
            copyPixels(moving->picture, moving->rows.topLeft(), buffer.image, moving->rows);
            buffer.holds = job.moving;
            buffer.whole = false;
        }
        copyPixels(moving->underlay, QPoint(0, 0), buffer.image, moving->changing);
        renderSceneFromMoving(buffer.image, job.scene, frameResources, job.time, moving->changing);
    } else {
        buffer.image.fill(Qt::white);
        QPainter painter(&buffer.image);
        renderScene(painter, job.scene, frameResources, job.time, QSizeF(job.size));
        buffer.holds.reset();
        buffer.whole = true;
    }
    QByteArray png = run.repeated.pngOf(buffer, [&job](const QImage &frame) {
        if (job.still) return encodeStillFramePng(frame);
        if (!job.moving) return encodeFramePng(frame);
        return checkedFramePng(job.moving->encode(frame, job.moving->strips).png, frame);
    });
    run.buffers.give(std::move(buffer));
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

// What a frame holds while it is painted (see kInFlightBudgetBytes).
qint64 budgetBytes(const FrameJob &job) {
    const QRect picture = job.moving ? job.moving->rows : QRect(QPoint(0, 0), job.size);
    return qint64(picture.width()) * picture.height() * 4 + sceneWorkingBytes(job.scene, job.size) + kThreadBytes;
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
    int inFlightLimit = 0;  // set by the first frame

    // The decoded frame each video shows now, by media id, with its index.
    QHash<int, std::pair<qsizetype, std::shared_ptr<SourceFrame>>> current;
    // The still scene of the frames before and their one picture.
    std::optional<Scene> stillScene;
    std::shared_ptr<StillFrame> still;
    // The moving scene of the frames before.
    std::shared_ptr<MovingScene> moving;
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
            moving.reset();
        } else {
            still.reset();
            stillScene.reset();
            if (!moving || !(moving->scene == job.scene))
                moving = std::make_shared<MovingScene>(job.scene, sceneChangingArea(job.scene, resources, size), size);
            // A scene that moves all over (a video behind) gains nothing.
            if (moving->changing != QRect(QPoint(0, 0), size)) job.moving = moving;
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
        // it on one of the frames' threads. The export waits for its frames
        // before it lets go of the run.
        ExportRun *shared = run.get();
        const qint64 bytes = budgetBytes(job);
        if (i == 0) {
            run->work.plan(bytes);
            inFlightLimit = std::max(1, run->work.threads()) * kQueuedPerWorker;
        }
        inFlight.push_back(
            run->work.start(bytes, [job = std::move(job), shared] { return renderFrame(job, *shared); }));
        while (int(inFlight.size()) >= inFlightLimit) {
            QFuture<FrameOutcome> oldest = inFlight.front();
            inFlight.pop_front();
            const FrameOutcome outcome = co_await oldest;
            if (outcome) std::rethrow_exception(outcome);
            reportOne();
        }
    }
    run->work.allStarted();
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
            r->work.waitForDone();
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
    run->work.allStarted();
    run->abort = true;
    auto drained = QtConcurrent::run(drainPool(), [run] { run->work.waitForDone(); });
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
