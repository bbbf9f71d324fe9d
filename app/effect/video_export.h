#pragma once

// Turns a scene into an MP4 (H.264) or WebM (VP8) video, and a user's video
// file into frames the editor can draw. FFmpeg runs as a program through the
// host's FFmpeg bridge (hostPlugins().ffmpeg), always with argument lists.
//
// An export renders every frame at 30 frames per second with renderScene,
// writes them as "frame_%05d.png" into a fresh "led_export_" folder and has
// FFmpeg encode that sequence; the folder is gone when the export ends, also
// on failure, cancel or quit. Frames are rendered and PNG-encoded on Qt's
// global thread pool, one per core as far as the memory budget allows, while
// the calling coroutine keeps the UI thread's event loop free. A still scene
// is rendered and encoded once (by zlib) for its whole run of frames, and a
// frame exactly like the one encoded before it takes that one's bytes; the
// others go through igzip, about five times as fast at about the same size.
// A scene that moves in one place only (sceneChangingArea) is painted whole
// once; each of its frames then repaints only that area and compresses only
// the PNG strips of its rows.
#include "app/effect/media_loader.h"
#include "app/effect/model.h"
#include "app/effect/resources.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace effect {

inline constexpr int kVideoFps = 30;
// The longest export the tool offers; a video is extracted up to this length.
inline constexpr int kMaxExportSeconds = 30;
// At most this many preview frames of a video are held in memory.
inline constexpr int kMaxPreviewFrames = 300;
// Preview frames are decoded scaled so that their longer side is at most this
// (300 full-size 1080p frames would take 2.5 GB; at this size 155 MB).
inline constexpr int kPreviewLongSide = 480;
// More 16 x 16 macroblocks than this fail for MP4 (the largest frame of H.264
// level 5.1, which players decode).
inline constexpr int kMaxMp4Macroblocks = 36864;

struct ExportSettings {
    int longSide = 0;                        // 0: the scene's own size; else the longer side in pixels
    int durationSeconds = 15;                // the video's length
    QString format = QStringLiteral("mp4");  // "mp4" or "webm"
};

struct VideoExportResult {
    QByteArray bytes;  // the whole encoded file
};

// The messages this module fails with (MediaError Export unless noted).
QString exportSizeInvalidMessage();      // "导出尺寸无效。"
QString exportTooLargeForMp4Message();   // "MP4 画面过大，请将导出分辨率设为长边 2560 或更小。"
QString exportCancelledMessage();        // "已取消视频导出"
QString exportDurationInvalidMessage();  // "导出时长无效。"
QString exportFormatInvalidMessage();    // "导出格式无效。"
QString videoProcessingFailedMessage();  // "视频处理失败" (an FFmpeg run without log)
QString videoUnreadableMessage();        // "视频素材无法读取。" (MediaError Format)
QString videoWithoutFramesMessage();     // "视频素材没有可用画面。" (MediaError Format)

// The even output size for a scene of that size: scaled so the longer side
// is settings.longSide (unless 0), rounded half away from zero, lowest bit
// dropped. Throws MediaError Export with the size messages above, and with
// the duration and format messages for a duration outside 1 s .. 24 h or a
// format other than "mp4" and "webm". A side above 16383 (VP8's limit) is an
// invalid size.
QSize exportVideoSize(double sceneWidth, double sceneHeight, const ExportSettings &settings);

// Gives the scene to render; asked once per frame on the calling thread, so
// edits made during the export show in the frames not yet rendered.
using SceneSource = std::function<Scene()>;

// Renders `settings.durationSeconds` x 30 frames and encodes them. Video
// screens show the extracted frame files of their resource (full size), one
// per 1/30 s, looping. `isCancelled` is asked before every frame and before
// encoding; `onProgress` gets (frames rendered) / (all frames), once per
// frame in order, ending with 1. Fails with MediaError: Export for the size
// checks (before any folder exists), a cancel, or an FFmpeg run that failed
// (the message is FFmpeg's last log line, or "视频处理失败"); File or Format
// for a frame file that cannot be read or a frame that cannot be written.
QCoro::Task<VideoExportResult> exportVideo(std::function<bool()> isCancelled, std::function<void(double)> onProgress,
                                           MediaResources resources, SceneSource scene, ExportSettings settings);
// The same for a fixed scene.
QCoro::Task<VideoExportResult> exportVideo(std::function<bool()> isCancelled, std::function<void(double)> onProgress,
                                           MediaResources resources, Scene scene, ExportSettings settings);

// Extracts the frames of the video at resource->path at 30 fps (at most
// kMaxExportSeconds of it) into a fresh "led_video_" folder (tempDir), lists
// them (frameFiles), decodes every step-th of them scaled to the preview size
// (frames, at most 300) and sets previewFps = 30 / step. Returns the same
// resource. Fails with MediaError Format "视频素材无法读取。" or
// "视频素材没有可用画面。"; on failure the folder is already removed and the
// resource holds no frames.
QCoro::Task<std::shared_ptr<MediaResource>> prepareVideo(std::shared_ptr<MediaResource> resource);

// Decodes the picture at resource->path at full size into resource->image.
// Returns the same resource; a read or decode failure passes through.
QCoro::Task<std::shared_ptr<MediaResource>> loadImageResource(std::shared_ptr<MediaResource> resource);

// Asks FFmpeg to stop every run of the process (exports and extractions);
// those runs then fail as described above.
QCoro::Task<> cancelEncoding();

// One export frame as PNG through our own writer with igzip's fast deflate
// (FFmpeg reads each frame once). Throws MediaError Export.
QByteArray encodeFramePng(const QImage &frame);

// The file FFmpeg writes in an export's frame folder ("out.mp4" or
// "out.webm"), and its whole argument list for that folder's frames.
QString exportOutputPath(const QString &folder, const QString &format);
QStringList exportEncodeArguments(const QString &folder, const QString &format);

// The image2 pattern for frame files in `folder`: "%" in the folder doubled,
// then "/frame_%05d.png".
QString framePattern(const QString &folder);

}  // namespace effect
