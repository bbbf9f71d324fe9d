// Real encodes with Debian's ffmpeg, checked with ffprobe. Slower than the
// other media tests (a few seconds each), hence their own executable.
#include "effect_media/media_test_support.h"

#include "app/effect/temp_folders.h"
#include "app/effect/video_export.h"
#include "app/theme/shipped_font.h"
#include "support/async_test.h"
#include "support/test_registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

using namespace effect;
using mediatest::messageOf;

namespace {

// Gives the first video stream's fields as ffprobe prints them: the line "width=1280" becomes key
// "width" with value "1280". -count_frames makes ffprobe decode the stream, so nb_read_frames is
// what can really be read, not a number from the file's header. A failed run gives an empty map,
// and the callers' first comparison then fails.
QMap<QString, QString> probe(const QString &file) {
    QByteArray out;
    const int code = mediatest::runProgram("ffprobe",
                                           {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                            "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames", "-of",
                                            "default=noprint_wrappers=1", file},
                                           &out);
    QMap<QString, QString> fields;
    if (code != 0) return fields;
    for (const QByteArray &line : out.split('\n')) {
        const auto at = line.indexOf('=');
        // The piece after the last newline has no "=", so `at` is -1 and it is skipped.
        if (at > 0) fields.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)).trimmed());
    }
    return fields;
}

}  // namespace

// Source clips and finished videos go to m_dir under names without the "led_" prefix, so
// ledFolders() shows just what the export and the extraction left behind.
class EffectMediaEncodeTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // No test here replaces the bridge, so one registration serves the whole class.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        appfonts::ensureAppFonts();
        mediatest::useFfmpeg();
    }

    void encodesWithFfmpeg_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("codec");
        QTest::newRow("mp4") << "mp4" << "h264";
        QTest::newRow("webm") << "webm" << "vp8";
    }
    // The default 1920 x 1080 scene at the smaller output size for 5 s.
    void encodesWithFfmpeg() {
        QFETCH(QString, format);
        QFETCH(QString, codec);
        ExportSettings settings;
        // The scene is scaled by 1280 / 1920, so its 1080 lines become 720.
        settings.longSide = 1280;
        // 5 s at 30 fps are the 150 frames expected below.
        settings.durationSeconds = 5;
        settings.format = format;
        // Shared with the callback, so the list outlives this function if a failed check returns
        // early while the export is still running.
        auto progress = std::make_shared<QList<double>>();
        QElapsedTimer timer;
        timer.start();
        auto out = testing::start(
            exportVideo({}, [progress](double f) { progress->append(f); }, {}, Scene(), settings));
        // Turns the event loop while it waits, which lets the export go on.
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 120000);
        qInfo("%s export of 150 frames: %lld ms", qPrintable(format), timer.elapsed());
        QVERIFY2(!out->error, qPrintable(messageOf(out->error)));
        // Progress is reported once per frame and ends at exactly 1.0.
        QCOMPARE(progress->size(), 150);
        QCOMPARE(progress->last(), 1.0);

        const QString file = m_dir.filePath("out." + format);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(out->value->bytes), out->value->bytes.size());
        // Closing flushes the buffered bytes; ffprobe is another process and would otherwise find
        // a short file.
        f.close();
        const auto fields = probe(file);
        QCOMPARE(fields.value("codec_name"), codec);
        QCOMPARE(fields.value("width"), "1280");
        QCOMPARE(fields.value("height"), "720");
        QCOMPARE(fields.value("pix_fmt"), "yuv420p");
        QCOMPARE(fields.value("r_frame_rate"), "30/1");
        QCOMPARE(fields.value("nb_read_frames"), "150");
        // The frames were written to a temporary folder, which must be gone once the video's bytes
        // are in memory.
        QCOMPARE(mediatest::ledFolders(), QStringList());
    }

    // A picked video goes all the way: extracted, shown on a screen, encoded.
    void exportsAPreparedVideo() {
        // 45 frames last 1.5 s, less than the 2 s exported below, so the clip runs out before the
        // export does.
        const QString video = mediatest::makeTestVideo(m_dir.path(), "clip's 50%.mp4", 45, "320x180");
        QVERIFY(!video.isEmpty());
        // Id 1 ties three things together: this resource, the key in MediaResources and
        // screen.resource.
        auto resource = std::make_shared<MediaResource>(1, MediaKind::Video, "clip", video);
        auto prepared = testing::start(prepareVideo(resource));
        QTRY_VERIFY_WITH_TIMEOUT(prepared->done, 30000);
        QVERIFY2(!prepared->error, qPrintable(messageOf(prepared->error)));

        Scene scene;
        scene.width = 640;
        scene.height = 360;
        ScreenConfig screen = ScreenConfig::create(1);
        screen.x = 40;
        screen.y = 40;
        screen.width = 560;
        screen.height = 280;
        screen.shape = Shape::Curve;
        screen.content = ContentKind::Video;
        screen.resource = 1;
        scene.screens = {screen};
        ExportSettings settings;
        settings.durationSeconds = 2;
        settings.format = "mp4";
        auto out = testing::start(exportVideo({}, {}, MediaResources{{1, resource}}, scene, settings));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 60000);
        QVERIFY2(!out->error, qPrintable(messageOf(out->error)));
        const QString file = m_dir.filePath("video.mp4");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(out->value->bytes);
        f.close();
        const auto fields = probe(file);
        QCOMPARE(fields.value("width"), "640");
        // 2 s at 30 fps, although the clip has 45 frames: the settings decide the length.
        QCOMPARE(fields.value("nb_read_frames"), "60");

        // The extracted frames belong to the resource, not to the export, so their folder stays
        // until this release and the check for leftovers must come after it.
        auto released = testing::start(releaseMedia(resource));
        QTRY_VERIFY(released->done);
        QCOMPARE(mediatest::ledFolders(), QStringList());
    }
};

REGISTER_TEST(EffectMediaEncodeTest)

int main(int argc, char **argv) {
    const QString tempRoot = mediatest::setUpTempRoot();
    QGuiApplication app(argc, argv);
    const int result = testing::runRegisteredTests(argc, argv);
    // Comes after the tests, so it also takes whatever a failed one left there.
    QDir(tempRoot).removeRecursively();
    return result;
}

#include "test_effect_media_encode.moc"
