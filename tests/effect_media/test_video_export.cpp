/*
 * Exercises the export of a scene to MP4 or WebM with a shell script standing in for FFmpeg, so no
 * real encoder is needed. An export writes numbered PNG frames to a temporary folder and then runs
 * the script, which records its arguments, lists the folder, copies the frames to FAKE_KEEP if
 * that is set and writes a tiny output file. Tests and script share state through environment
 * variables, which therefore have to be set before the export starts; init() resets that state for
 * each test and data row. Exports run asynchronously, so tests poll the outcome's done flag and
 * then compare the frames, arguments, progress, error message and leftover folders.
 */
#include "effect_media/media_test_support.h"
#include "effect_media/test_effect_media.h"

#include "app/effect/render.h"
#include "app/effect/temp_folders.h"
#include "app/effect/video_export.h"
#include "app/imaging/png_writer.h"
#include "app/theme/shipped_font.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using namespace effect;
using mediatest::messageOf;

namespace {

// Records its arguments, lists the work folder, keeps the frames when asked,
// and writes a small "video" to the output path.
const QByteArray kRecordingFfmpeg = R"(printf '%s\0' "$@" > "$FAKE_ARGS"
for last; do :; done
dir=$(dirname "$last")
ls "$dir" > "$FAKE_LIST"
if [ -n "$FAKE_KEEP" ]; then cp "$dir"/frame_*.png "$FAKE_KEEP"/; fi
printf 'VIDEO' > "$last"
echo "fake done")";

// A 16:9 scene small enough to render quickly. A long side of 160 halves it to exactly 160 x 90,
// and a long side of 0 leaves it at 320 x 180.
Scene smallScene() {
    Scene scene;
    scene.width = 320;
    scene.height = 180;
    return scene;
}

// A longSide of 0 keeps the scene's own size; another value scales the longer side to it. At 30
// frames a second, one second gives 30 frames and five give 150.
ExportSettings settings(int longSide, int seconds, const char *format) {
    ExportSettings s;
    s.longSide = longSide;
    s.durationSeconds = seconds;
    s.format = QString::fromLatin1(format);
    return s;
}

// What a test keeps of a running export. The progress list is shared with the callback, so it
// stays valid whichever of the two is released first.
struct Export {
    std::shared_ptr<testing::Outcome<VideoExportResult>> out;
    std::shared_ptr<QList<double>> progress = std::make_shared<QList<double>>();
};

Export startExport(Scene scene, ExportSettings s, std::function<bool()> isCancelled = {},
                   MediaResources resources = {}) {
    Export e;
    // The callback captures its own pointer to the list and not e, which is a local that is
    // returned to the caller.
    auto progress = e.progress;
    e.out = testing::start(exportVideo(
        std::move(isCancelled), [progress](double f) { progress->append(f); }, std::move(resources), std::move(scene),
        std::move(s)));
    return e;
}

// Reads the variable on each call, so it gives the same path the script gets. decodeName undoes
// the encodeName with which the variable was set.
QString envPath(const char *name) { return QFile::decodeName(qgetenv(name)); }

// Gives each source frame its own colour: red steps by 5 within a run of 50 and green by 80
// between runs, so frame 123 has red 115 and green 160. The channels stay within 255 only for k
// below 200.
QColor sourceColor(int k) { return QColor((k % 50) * 5, (k / 50) * 80, 200); }

}  // namespace

void VideoExportTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    appfonts::ensureAppFonts();
    // The script is written once and installed again by init(), because some tests replace it with
    // a failing or slow one.
    m_fake = mediatest::writeScript(m_dir.path(), "fake-ffmpeg.sh", kRecordingFfmpeg);
    qputenv("FAKE_ARGS", QFile::encodeName(m_dir.filePath("args.bin")));
    qputenv("FAKE_LIST", QFile::encodeName(m_dir.filePath("list.txt")));
    // The temporary folder's path must exercise quoting and "%" escaping.
    QVERIFY(QDir::tempPath().contains('%'));
    // A precondition on how the tests are launched: with a plain temporary path the argument
    // checks would pass without testing any escaping.
    QVERIFY(QDir::tempPath().contains(' '));
}

void VideoExportTest::init() {
    // The script creates these files, so once they are removed their presence proves that the
    // encoder ran in this very test. Several tests rely on FAKE_ARGS being absent to show that
    // encoding was never reached.
    QFile::remove(envPath("FAKE_ARGS"));
    QFile::remove(envPath("FAKE_LIST"));
    // Without this, a later test's script would go on copying frames to the folder of an earlier
    // test.
    qunsetenv("FAKE_KEEP");
    mediatest::useFfmpeg(m_fake);
    // Catches a folder left by the previous test here, before it can confuse this test's own check
    // for leftovers.
    QCOMPARE(mediatest::ledFolders(), QStringList());
}

// Rows that should succeed have an empty message, and rows that should fail have a default QSize,
// which no valid result equals.
void VideoExportTest::outputSize_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("longSide");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("message");
    const QString tooLarge = QStringLiteral("MP4 画面过大，请将导出分辨率设为长边 2560 或更小。");
    const QString invalid = QStringLiteral("导出尺寸无效。");
    QTest::newRow("own size") << 1920.0 << 1080.0 << 0 << "mp4" << QSize(1920, 1080) << "";
    QTest::newRow("long side 1280") << 1920.0 << 1080.0 << 1280 << "mp4" << QSize(1280, 720) << "";
    // Both sides drop to the even number below; the yuv420p output stores colour at half
    // resolution in each direction.
    QTest::newRow("odd made even") << 1921.0 << 1081.0 << 0 << "mp4" << QSize(1920, 1080) << "";
    QTest::newRow("portrait") << 1080.0 << 1920.0 << 1280 << "webm" << QSize(720, 1280) << "";
    // 1079.6 rounds to 1080 (cutting it off would end at 1078).
    QTest::newRow("rounded before made even") << 1000.0 << 562.3 << 1920 << "mp4" << QSize(1920, 1080) << "";
    // These two rows enclose the MP4 limit: 3072 x 3072 is 9,437,184 pixels and passes, 3088 x
    // 3088 is 9,535,744 and does not.
    QTest::newRow("3072 square passes mp4") << 3072.0 << 3072.0 << 0 << "mp4" << QSize(3072, 3072) << "";
    QTest::newRow("3088 square fails mp4") << 3088.0 << 3088.0 << 0 << "mp4" << QSize() << tooLarge;
    QTest::newRow("3840 square fails mp4") << 3840.0 << 3840.0 << 0 << "mp4" << QSize() << tooLarge;
    QTest::newRow("3840 square is fine as webm") << 3840.0 << 3840.0 << 0 << "webm" << QSize(3840, 3840) << "";
    // The limit applies to the scaled size, not the scene's: the same square that fails at its own
    // size passes once it is reduced to 2560.
    QTest::newRow("3840 square at 2560 mp4") << 3840.0 << 3840.0 << 2560 << "mp4" << QSize(2560, 2560) << "";
    // Scaling 1920 x 1080 to a long side of 2 gives a height of 1.125, which rounds to 1 and
    // becomes 0 when made even.
    QTest::newRow("too thin") << 1920.0 << 1080.0 << 2 << "mp4" << QSize() << invalid;
    QTest::newRow("not finite") << qInf() << 1080.0 << 0 << "webm" << QSize() << invalid;
    // VP8 stores each side in 14 bits, so 16383 is the largest it can hold and 16400 is refused
    // although the picture has few pixels.
    QTest::newRow("beyond vp8") << 16400.0 << 100.0 << 0 << "webm" << QSize() << invalid;
    QTest::newRow("unknown format") << 1920.0 << 1080.0 << 0 << "avi" << QSize() << QStringLiteral("导出格式无效。");
}

void VideoExportTest::outputSize() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, longSide);
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(QString, message);
    ExportSettings s;
    s.longSide = longSide;
    s.durationSeconds = 5;
    s.format = format;
    try {
        // A row that should fail but does not throw is caught here, since its expected size is the
        // invalid default. A row that should pass but throws is caught below, where the real
        // message is compared with an empty one.
        QCOMPARE(exportVideoSize(width, height, s), size);
        QVERIFY(message.isEmpty());
    } catch (const MediaError &e) {
        QCOMPARE(e.message(), message);
        QCOMPARE(e.kind(), MediaError::Kind::Export);
    }
    s.durationSeconds = 0;
    // The duration is checked along with the size, even though it has no effect on it. In the rows
    // whose format and long side are valid, the zero duration is the only reason to throw.
    QVERIFY_THROWS_EXCEPTION(MediaError, exportVideoSize(1920, 1080, s));
}

void VideoExportTest::framePngRoundTrips_data() {
    QTest::addColumn<QImage>("image");
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(QColor(1, 2, 3));
    QTest::newRow("1 x 1") << one;
    QImage noise(333, 131, QImage::Format_RGB32);  // odd width, nothing to compress
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xff000000u);
    QTest::newRow("noise") << noise;
    QTest::newRow("scene") << renderSceneImage(Scene(), {}, 0.5, QSize(640, 360));
    QTest::newRow("opaque argb") << noise.convertToFormat(QImage::Format_ARGB32);
    // RGB888 has three bytes per pixel and QImage pads rows to four bytes: 333 pixels take 999
    // bytes and the row 1000. An encoder that ignored the padding would shift every row after the
    // first.
    QTest::newRow("other format") << noise.convertToFormat(QImage::Format_RGB888);
}

void VideoExportTest::framePngRoundTrips() {
    QFETCH(QImage, image);
    const QByteArray png = encodeFramePng(image);
    QImage back = QImage::fromData(png, "png");
    QVERIFY(!back.isNull());
    // QImage treats pictures of different formats as unequal, and the PNG reader picks its own
    // format, so both sides are brought to RGB32 first.
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
    // An empty picture has to be reported as an error and must not turn into an empty file among
    // the frames.
    QVERIFY_THROWS_EXCEPTION(MediaError, encodeFramePng(QImage()));
}

// The moving frames' deflate is much faster than zlib's level 1 and must not
// make the frame folder bigger for it, at the export's common size; a still
// scene's one picture is written by zlib as before.
void VideoExportTest::framePngIsNoLargerThanZlibs() {
    Scene moving;
    moving.screens[0].text = QStringLiteral("欢迎光临 LED 显示屏");
    moving.screens[0].textScroll = TextScroll::Forward;
    moving.screens[0].textSpeed = 120;
    // Different times put the text at different places, so the size is not judged by one lucky
    // position.
    for (const double time : {0.0, 0.5, 2.0}) {
        const QImage frame = renderSceneImage(moving, {}, time, QSize(1920, 1080));
        const qsizetype size = encodeFramePng(frame).size();
        const qsizetype zlib = imaging::encodeOpaquePng(frame, imaging::kPngFastLevel).size();
        QVERIFY2(size <= zlib, qPrintable(QStringLiteral("%1 s: %2 > %3").arg(time).arg(size).arg(zlib)));
    }
    // As the export writes them, the strips of the rows that do not move
    // taken from its first frame.
    {
        QTemporaryDir kept;
        // Set before the export starts, because the script inherits the environment of the moment
        // it is run. The frames have to be copied out, as the export removes its own folder at the
        // end.
        qputenv("FAKE_KEEP", QFile::encodeName(kept.path()));
        auto out = testing::start(exportVideo({}, {}, {}, moving, settings(0, 1, "mp4")));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 60000);
        QVERIFY2(!out->error, qPrintable(messageOf(out->error)));
        // The first, a middle and the last of the 30 frames: the first is the one the others take
        // strips from, so both kinds are measured.
        for (const int i : {0, 15, 29}) {
            QFile file(kept.filePath(QStringLiteral("frame_%1.png").arg(i, 5, 10, QLatin1Char('0'))));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QImage frame = renderSceneImage(moving, {}, i / double(kVideoFps), QSize(1920, 1080));
            const qsizetype zlib = imaging::encodeOpaquePng(frame, imaging::kPngFastLevel).size();
            QVERIFY2(file.size() <= zlib,
                     qPrintable(QStringLiteral("frame %1: %2 > %3").arg(i).arg(file.size()).arg(zlib)));
        }
    }

    // A still scene next: its frames have to match zlib's output byte for byte, not just in size,
    // and the last frame has to be the same file as the first.
    QTemporaryDir keep;
    qputenv("FAKE_KEEP", QFile::encodeName(keep.path()));
    auto out = testing::start(exportVideo({}, {}, {}, Scene(), settings(0, 1, "mp4")));
    QTRY_VERIFY_WITH_TIMEOUT(out->done, 60000);
    QVERIFY2(!out->error, qPrintable(messageOf(out->error)));
    const QByteArray still = imaging::encodeOpaquePng(renderSceneImage(Scene(), {}, 0, QSize(1920, 1080)),
                                                      imaging::kPngFastLevel);
    for (const char *name : {"frame_00000.png", "frame_00029.png"}) {
        QFile frame(keep.filePath(QString::fromLatin1(name)));
        QVERIFY(frame.open(QIODevice::ReadOnly));
        QVERIFY2(frame.readAll() == still, name);
    }
}

// The codec column holds only the arguments that differ between the formats; the test adds the
// common ones before and after them.
void VideoExportTest::rendersFramesThenEncodesThem_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("codec");
    QTest::newRow("mp4") << "mp4"
                         << QStringList{"-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"};
    QTest::newRow("webm") << "webm" << QStringList{"-c:v", "libvpx", "-b:v", "8M", "-pix_fmt", "yuv420p"};
}

void VideoExportTest::rendersFramesThenEncodesThem() {
    QFETCH(QString, format);
    QFETCH(QStringList, codec);
    QTemporaryDir keep;
    qputenv("FAKE_KEEP", QFile::encodeName(keep.path()));
    auto e = startExport(smallScene(), settings(160, 1, format.toLatin1()));
    QTRY_VERIFY_WITH_TIMEOUT(e.out->done, 60000);
    QVERIFY2(!e.out->error, qPrintable(messageOf(e.out->error)));
    // The bytes are what the script wrote, which shows that the result is read from the output
    // path before the folder is removed.
    QCOMPARE(e.out->value->bytes, QByteArray("VIDEO"));

    const QStringList args = mediatest::readRecordedArguments(envPath("FAKE_ARGS"));
    // Five arguments come before the codec's and four after, so 17 for mp4 and 15 for webm.
    // Checking the count first also keeps last() from being called on an empty list.
    QCOMPARE(args.size(), 5 + codec.size() + 4);
    const QString output = args.last();
    const QString folder = QFileInfo(output).absolutePath();
    QVERIFY(folder.startsWith(QDir::tempPath() + "/led_export_"));
    QCOMPARE(QFileInfo(output).fileName(), "out." + format);
    QString escaped = folder;
    // FFmpeg reads "%" in the input name as the start of a frame number, so one in the folder's
    // name has to be doubled. Only the folder is escaped: the %05d after it must stay a pattern,
    // and the output path is expected unescaped.
    escaped.replace("%", "%%");
    QStringList expected{"-y", "-framerate", "30", "-i", escaped + "/frame_%05d.png"};
    expected << codec << "-an" << "-r" << "30" << output;
    QCOMPARE(args, expected);

    // Every frame was on disk when FFmpeg ran, and nothing else.
    QStringList frames;
    // The zero padding to five digits makes the name order of ls equal to the frame order. The
    // script lists the folder before it writes its output, so the video itself is not in the list.
    for (int i = 0; i < 30; ++i)
        frames << QStringLiteral("frame_%1.png").arg(i, 5, 10, QChar('0'));
    QFile list(envPath("FAKE_LIST"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts), frames);
    QImageReader frame(keep.filePath("frame_00029.png"));
    QCOMPARE(frame.size(), QSize(160, 90));

    QCOMPARE(e.progress->size(), 30);
    // Progress counts rendered frames, from 1/30 up to 1, in order and once per frame. It is
    // already at 1 when encoding starts.
    for (int i = 0; i < 30; ++i)
        QCOMPARE(e.progress->at(i), (i + 1) / 30.0);
    QCOMPARE(mediatest::ledFolders(), QStringList());
    QVERIFY(!QFileInfo::exists(folder));
}

// Still runs of frames share one picture, frames that look alike share one
// PNG, and the frames render on many threads: every frame must still be
// exactly the scene it was given at its own time, also when the scene is
// edited during the export.
void VideoExportTest::everyFrameShowsItsSceneAtItsTime() {
    Scene still = smallScene();
    still.screens[0].x = 20;
    still.screens[0].y = 20;
    still.screens[0].width = 280;
    still.screens[0].height = 120;
    still.screens[0].text = QStringLiteral("欢迎光临");
    Scene recoloured = still;
    recoloured.backgroundColor = 0xff336699;
    Scene scrolling = still;
    scrolling.screens[0].textScroll = TextScroll::Forward;
    scrolling.screens[0].textSpeed = 240;
    // Moving in the same place as `scrolling`, over another background: a
    // frame must never keep what a picture holds of the other.
    Scene scrollingRecoloured = scrolling;
    scrollingRecoloured.backgroundColor = recoloured.backgroundColor;
    // Checks the premise of the test: the still scene must take the path that shares pictures, and
    // the scrolling one must not.
    QVERIFY(sceneIsStill(still, {}));
    QVERIFY(!sceneIsStill(scrolling, {}));
    // By frame: still, edited, scrolling, scrolling edited, scrolling again,
    // and back to the first.
    const auto sceneOf = [&](int frame) {
        return frame < 6    ? still
               : frame < 10 ? recoloured
               : frame < 16 ? scrolling
               : frame < 20 ? scrollingRecoloured
               : frame < 25 ? scrolling
                            : still;
    };
    // Which scene each call got; the last 30 calls are the frames'.
    auto handed = std::make_shared<QList<int>>();
    // Each call notes its own number and returns the scene for that number, so the list shows
    // afterwards which scene was handed out when. The export may ask for a scene before it starts
    // on the frames, which is why the call number need not equal the frame number.
    SceneSource source = [sceneOf, handed] {
        handed->append(int(handed->size()));
        return sceneOf(handed->back());
    };

    QTemporaryDir keep;
    qputenv("FAKE_KEEP", QFile::encodeName(keep.path()));
    auto out = testing::start(exportVideo({}, {}, {}, source, settings(0, 1, "mp4")));
    QTRY_VERIFY_WITH_TIMEOUT(out->done, 60000);
    QVERIFY2(!out->error, qPrintable(messageOf(out->error)));
    // With fewer than 30 calls the index worked out below would be negative.
    QVERIFY(handed->size() >= 30);
    for (int i = 0; i < 30; ++i) {
        const QImage frame(keep.filePath(QStringLiteral("frame_%1.png").arg(i, 5, 10, QLatin1Char('0'))));
        QVERIFY(!frame.isNull());
        // Counts back from the end of the list: after 31 calls, for example, frame 0 has call 1
        // and frame 5 has call 6, which is already the edited scene.
        const Scene scene = sceneOf(handed->at(handed->size() - 30 + i));
        // The reference is rendered from scratch at the frame's own time, so anything wrongly kept
        // from an earlier frame shows up as a difference.
        const QImage want = renderSceneImage(scene, {}, i / double(kVideoFps), QSize(320, 180));
        QVERIFY2(frame.convertToFormat(QImage::Format_RGB32) == want, qPrintable(QString::number(i)));
    }
    // The scrolling text moves from frame to frame.
    const QImage first(keep.filePath(QStringLiteral("frame_00018.png")));
    const QImage next(keep.filePath(QStringLiteral("frame_00019.png")));
    QVERIFY(first != next);
}

// The size is checked before any other work, so the error must come without progress, without an
// encoder run and without a folder. Five seconds are enough to wait because nothing is rendered.
void VideoExportTest::failsBeforeAnyFolderWhenTooLarge() {
    Scene scene;
    scene.width = 3840;
    scene.height = 3840;
    auto e = startExport(scene, settings(0, 5, "mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(e.out->done, 5000);
    QCOMPARE(messageOf(e.out->error), QStringLiteral("MP4 画面过大，请将导出分辨率设为长边 2560 或更小。"));
    QVERIFY(e.progress->isEmpty());
    QVERIFY(!QFileInfo::exists(envPath("FAKE_ARGS")));
    QCOMPARE(mediatest::ledFolders(), QStringList());
    QCOMPARE(liveTempFolders(), QStringList());
}

void VideoExportTest::failedRunGivesTheLastLogLine_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("message");
    // The first line goes to stdout and the last to stderr, so the message must come from a log
    // that takes in both.
    QTest::newRow("last line") << QByteArray(
                                      "echo 'Input #0, image2'; echo 'out.mp4: No space left on device' >&2; exit 1")
                               << "out.mp4: No space left on device";
    QTest::newRow("no log") << QByteArray("exit 1") << QStringLiteral("视频处理失败");
    // The shell kills itself with a signal, so the run ends as a crash and not with an exit code
    // of its own.
    QTest::newRow("crash") << QByteArray("kill -SEGV $$") << QStringLiteral("视频处理失败");
    // An exit code of 0 is not enough: without an output file to read, the export still has to
    // fail.
    QTest::newRow("success without output") << QByteArray("exit 0") << QStringLiteral("导出的视频文件无法读取。");
}

void VideoExportTest::failedRunGivesTheLastLogLine() {
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    mediatest::useFfmpeg(mediatest::writeScript(m_dir.path(), "failing.sh", script));
    auto e = startExport(smallScene(), settings(64, 1, "mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(e.out->done, 60000);
    QCOMPARE(messageOf(e.out->error), message);
    // All frames were finished before the encoder ran, so progress is complete even though the
    // export fails.
    QCOMPARE(e.progress->size(), 30);
    QCOMPARE(mediatest::ledFolders(), QStringList());
}

// Frames of a moving scene are rendered and written on workers while the
// next ones are handed out: a cancel still ends the export only once none of
// them is left, and leaves no folder.
void VideoExportTest::cancelBeforeAFrameStopsTheExport_data() {
    QTest::addColumn<bool>("moving");
    QTest::newRow("still") << false;
    QTest::newRow("moving") << true;
}

void VideoExportTest::cancelBeforeAFrameStopsTheExport() {
    QFETCH(bool, moving);
    Scene scene = smallScene();
    if (moving) {
        scene.screens[0].text = QStringLiteral("欢迎光临");
        scene.screens[0].textScroll = TextScroll::Forward;
    }
    int asked = 0;
    // The first three questions are answered with no and let frames 0 to 2 through; the fourth is
    // answered with yes. Nothing may ask again after that, so the count stays at 4 out of a
    // possible 150 frames.
    auto e = startExport(scene, settings(64, 5, "webm"), [&asked] { return ++asked > 3; });
    QTRY_VERIFY_WITH_TIMEOUT(e.out->done, 60000);
    QCOMPARE(messageOf(e.out->error), QStringLiteral("已取消视频导出"));
    QCOMPARE(asked, 4);  // asked before each frame, stopped before the fourth
    // An upper bound and not an exact count, since frames already handed out need not have
    // reported progress when the cancel comes.
    QVERIFY(e.progress->size() <= 3);
    QVERIFY(!QFileInfo::exists(envPath("FAKE_ARGS")));
    QCOMPARE(mediatest::ledFolders(), QStringList());

    // A cancel noticed after the last frame, before encoding.
    auto rendered = std::make_shared<QList<double>>();
    // The progress list doubles as the trigger: the answer turns to yes only once all 30 frames
    // have been reported. The export therefore has to ask once more between the last frame and the
    // encoder.
    auto late = testing::start(exportVideo([rendered] { return rendered->size() == 30; },
                                           [rendered](double f) { rendered->append(f); }, {}, scene,
                                           settings(64, 1, "webm")));
    QTRY_VERIFY_WITH_TIMEOUT(late->done, 60000);
    QCOMPARE(messageOf(late->error), QStringLiteral("已取消视频导出"));
    QCOMPARE(rendered->size(), 30);
    QVERIFY(!QFileInfo::exists(envPath("FAKE_ARGS")));
    QCOMPARE(mediatest::ledFolders(), QStringList());
}

void VideoExportTest::cancelDuringEncodingEndsTheRun() {
    // The log line is echoed before FAKE_ARGS is touched, so it is already written when the test
    // sees the file. exec replaces the shell with sleep, so ending the process leaves no sleeping
    // child behind.
    mediatest::useFfmpeg(mediatest::writeScript(m_dir.path(), "slow.sh",
                                                "echo 'frame=  12 fps=0.0'; touch \"$FAKE_ARGS\"; exec sleep 30"));
    auto e = startExport(smallScene(), settings(64, 1, "mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(envPath("FAKE_ARGS")), 60000);
    QVERIFY(!e.out->done);
    auto cancelled = testing::start(cancelEncoding());
    // Checked without waiting: the cancel request itself has to complete at once, while the export
    // ends a little later.
    QVERIFY(cancelled->done);
    // The limit is well below the script's 30 seconds, so the export can only pass by being ended
    // early, not by the script running out.
    QTRY_VERIFY_WITH_TIMEOUT(e.out->done, 10000);
    // A run that is ended from outside is reported like a failed one, with its last log line, and
    // not with the message for a cancel between frames.
    QCOMPARE(messageOf(e.out->error), QStringLiteral("frame=  12 fps=0.0"));
    QCOMPARE(mediatest::ledFolders(), QStringList());
}

// A frame file that cannot be written fails the export with that failure,
// while the frames after it are already on their way: FFmpeg never runs and
// the folder goes.
void VideoExportTest::aFrameThatCannotBeWrittenFailsTheExport() {
    Scene scrolling = smallScene();
    scrolling.screens[0].text = QStringLiteral("欢迎光临");
    scrolling.screens[0].textScroll = TextScroll::Forward;
    int asked = 0;
    // The counter starts at 0, so the value 5 is the sixth question, asked just before frame 5. A
    // directory of that name makes opening the frame file fail. The answer stays no, so the error
    // can come only from the write.
    const auto isCancelled = [&asked] {
        // Before frame 5 is handed out, a folder takes its file's name.
        if (asked++ == 5 && liveTempFolders().size() == 1)
            QDir(liveTempFolders().first()).mkdir(QStringLiteral("frame_00005.png"));
        return false;
    };
    auto e = startExport(scrolling, settings(0, 2, "mp4"), isCancelled);
    QTRY_VERIFY_WITH_TIMEOUT(e.out->done, 60000);
    // Makes sure the blocking folder's turn was reached, so that the failure is not from something
    // earlier.
    QVERIFY(asked > 5);
    QVERIFY(e.out->error);
    QCOMPARE(messageOf(e.out->error), QStringLiteral("视频帧无法写入临时文件夹。"));
    // Frames 0 to 4 may have reported progress; frame 5 and those after it must not.
    QVERIFY(e.progress->size() <= 5);
    QVERIFY(!QFileInfo::exists(envPath("FAKE_ARGS")));
    QCOMPARE(mediatest::ledFolders(), QStringList());
    QCOMPARE(liveTempFolders(), QStringList());
}

// Each output frame shows the extracted frame file of its time at full
// size, never the preview frames; a video screen without its media is drawn
// as missing media and does not fail the export.
void VideoExportTest::videoScreensShowTheirFrameFiles() {
    QTemporaryDir source;
    auto video = std::make_shared<MediaResource>(5, MediaKind::Video, "clip", "/clip.mp4");
    // Five seconds at 30 a second, the length of the export, so each output frame has a source
    // frame. The file names count from 1 while the list counts from 0: frame_00001.png is source
    // frame 0.
    for (int k = 0; k < 150; ++k) {
        QImage frame(320, 180, QImage::Format_RGB32);
        frame.fill(sourceColor(k));
        const QString path = source.filePath(QStringLiteral("frame_%1.png").arg(k + 1, 5, 10, QChar('0')));
        QVERIFY(frame.save(path));
        video->frameFiles << path;
    }
    // Tiny and black, so an export that used the preview would miss the expected colours from
    // frame 1 on, where red is already 5.
    QImage preview(8, 8, QImage::Format_RGB32);
    preview.fill(Qt::black);
    video->frames = {preview};
    video->previewFps = 30;

    Scene scene = smallScene();
    // Short of the scene's edges: only the screen moves, and each frame
    // repaints only that.
    ScreenConfig screen = ScreenConfig::create(1);
    screen.x = 40;
    screen.y = 20;
    screen.width = 260;
    screen.height = 150;
    screen.border = 0;
    screen.shadow = false;
    screen.content = ContentKind::Video;
    screen.resource = 5;
    // Stretching fills the whole screen with the source's flat colour, with no bars at the sides.
    screen.fit = Fit::Stretch;
    ScreenConfig missing = ScreenConfig::create(2);
    missing.x = 0;
    missing.y = 0;
    missing.width = 40;
    missing.height = 20;
    missing.content = ContentKind::Video;
    // No resource 99 is passed to the export. This screen touches the other only at the corner
    // (40, 20), so it cannot cover the pixel that is checked.
    missing.resource = 99;
    scene.screens = {screen, missing};

    QTemporaryDir keep;
    qputenv("FAKE_KEEP", QFile::encodeName(keep.path()));
    auto e = startExport(scene, settings(0, 5, "mp4"), {}, MediaResources{{5, video}});
    QTRY_VERIFY_WITH_TIMEOUT(e.out->done, 120000);
    QVERIFY2(!e.out->error, qPrintable(messageOf(e.out->error)));
    QCOMPARE(e.progress->size(), 150);

    // frame -> source frame; 123 x (1/30) x 30 falls just below 123.
    const QList<std::pair<int, int>> expected{{0, 0},     {1, 1},     {29, 29},   {30, 30},
                                              {122, 122}, {123, 122}, {124, 124}, {149, 149}};
    for (const auto &[i, k] : expected) {
        QImage frame(keep.filePath(QStringLiteral("frame_%1.png").arg(i, 5, 10, QChar('0'))));
        QVERIFY(!frame.isNull());
        // The export keeps the scene's own size, so scene coordinates are pixel coordinates. The
        // point lies well inside the video screen, which spans 40 to 300 across and 20 to 170
        // down.
        const QColor centre = frame.pixelColor(200, 120);
        const QColor want = sourceColor(k);
        // Neighbouring source frames differ by at least 5 in red, so a tolerance of 2 allows for
        // rounding but not for the wrong frame: frame 123 must show red 110 from source 122, not
        // 115.
        QVERIFY2(std::abs(centre.red() - want.red()) <= 2 && std::abs(centre.green() - want.green()) <= 2,
                 qPrintable(QStringLiteral("frame %1: %2 instead of source %3 (%4)")
                                .arg(i)
                                .arg(centre.name(), QString::number(k), want.name())));
    }
    // The editor's resource is untouched.
    QCOMPARE(video->frames.size(), 1);
    QCOMPARE(video->frameFiles.size(), 150);
}

void VideoExportTest::quitDuringTheExportRemovesItsFolder() {
    bool quitDone = false;
    QStringList foldersAtQuit;
    auto isCancelled = [&] {
        // QDir's count includes "." and "..", so more than 4 means at least three files are there
        // and rendering is under way. The size check comes first because first() needs a non-empty
        // list, and quitDone makes the removal happen once.
        if (!quitDone && liveTempFolders().size() == 1 && QDir(liveTempFolders().first()).count() > 4) {
            foldersAtQuit = liveTempFolders();
            removeAllTempFolders();  // what quitting the program does
            quitDone = true;
        }
        // The callback never asks for a cancel, so the export has to notice by itself that its
        // folder was taken away.
        return false;
    };
    auto e = startExport(smallScene(), settings(160, 5, "mp4"), isCancelled);
    QTRY_VERIFY_WITH_TIMEOUT(e.out->done, 60000);
    QVERIFY(quitDone);
    QCOMPARE(foldersAtQuit.size(), 1);
    QVERIFY(!QFileInfo::exists(foldersAtQuit.first()));
    // Quitting is reported as a cancel and not as a failure to write a frame, and the encoder must
    // not be started afterwards.
    QCOMPARE(messageOf(e.out->error), QStringLiteral("已取消视频导出"));
    QVERIFY(!QFileInfo::exists(envPath("FAKE_ARGS")));
    QCOMPARE(mediatest::ledFolders(), QStringList());
    QCOMPARE(liveTempFolders(), QStringList());
}
