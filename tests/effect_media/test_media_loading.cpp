/*
 * Runs picture decoding, frame extraction and temporary folder removal on real files. initTestCase
 * makes a small picture per format, and the tests that need a video make their own. A task goes
 * through finish(), then its outcome and the MediaResource it filled are checked, and
 * releaseMedia() has to take the frame folder away again. The ffmpeg bridge is global, so a test
 * that swaps in a fake script puts the real program back for the tests after it.
 */
#include "effect_media/media_test_support.h"
#include "effect_media/test_effect_media.h"

#include "app/effect/media_loader.h"
#include "app/effect/temp_folders.h"
#include "app/effect/video_export.h"
#include "support/async_test.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <filesystem>

using namespace effect;
using mediatest::messageOf;

namespace {

// Waits for a task while the event loop turns, by default up to 30 s because some tasks run
// ffmpeg. The caller still has to check `error` before it uses `value`.
template <typename T>
std::shared_ptr<testing::Outcome<T>> finish(QCoro::Task<T> task, int timeoutMs = 30000) {
    auto out = testing::start(std::move(task));
    // The lambda takes the bare `return` of the failing macro; the caller then carries on with an
    // unfinished outcome.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(out->done, timeoutMs); }();
    return out;
}

std::shared_ptr<MediaResource> videoResource(const QString &path) {
    return std::make_shared<MediaResource>(7, MediaKind::Video, QStringLiteral("clip.mp4"), path);
}

// A PNG header claiming 30000 x 30000 pixels, without picture data.
const QByteArray kHugePngHeader = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d4948445200007530000075300802000000e9456fed0000000049454e44ae426082");

}  // namespace

void MediaLoadingTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    mediatest::useFfmpeg();
    // Width and height differ, so a decoder that swapped them would be noticed.
    QImage picture(37, 23, QImage::Format_RGB32);
    // The red value of 200 is what decodesEachPictureFormat looks for later.
    picture.fill(QColor(200, 40, 90));
    // save() is false when Qt has no writer for the format, so a missing image plugin shows up
    // here and not as a decoding fault.
    for (const char *format : {"png", "jpg", "bmp", "webp"})
        QVERIFY(picture.save(m_dir.filePath(QStringLiteral("pic.") + format), format));
    // An animated GIF of two frames; the first one counts.
    QCOMPARE(mediatest::runProgram("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=37x23:rate=10",
                                              "-frames:v", "2", m_dir.filePath("pic.gif")}),
             0);
}

void MediaLoadingTest::decodesEachPictureFormat_data() {
    QTest::addColumn<QString>("file");
    for (const char *format : {"png", "jpg", "bmp", "webp", "gif"})
        QTest::newRow(format) << QStringLiteral("pic.") + format;
}

void MediaLoadingTest::decodesEachPictureFormat() {
    QFETCH(QString, file);
    const QString path = m_dir.filePath(file);
    // The same picture goes in once as bytes and once as a path, as these are separate entry
    // points.
    auto fromBytes = finish(decodeImageBytes(testing::fileBytes(path)));
    QVERIFY2(!fromBytes->error, qPrintable(messageOf(fromBytes->error)));
    QCOMPARE(fromBytes->value->size(), QSize(37, 23));
    auto fromFile = finish(decodeImageFile(path));
    QVERIFY(!fromFile->error);
    QCOMPARE(fromFile->value->size(), QSize(37, 23));
    // The file's own format does not show in the result: a decoded picture has 32 bits per pixel.
    QCOMPARE(fromFile->value->format(), QImage::Format_RGB32);
    // Looks at the middle pixel and accepts 193 to 207, since JPEG and WebP may shift the colour a
    // little. The GIF is left out because it shows the ffmpeg test pattern, not the plain fill.
    if (!file.endsWith(".gif"))  // lossless or close enough
        QVERIFY(std::abs(qRed(fromFile->value->pixel(18, 11)) - 200) < 8);
}

void MediaLoadingTest::decodeFailures_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("garbage") << QByteArray("not a picture at all") << QStringLiteral("图片无法解码。");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("图片无法解码。");
    // Qt Test builds the rows after initTestCase, so the picture exists by now. Signature and
    // header take 33 bytes; a cut at 60 leaves the size readable but the picture data incomplete.
    QTest::newRow("truncated png") << testing::fileBytes(m_dir.filePath("pic.png")).left(60)
                                   << QStringLiteral("图片无法解码。");
    // The claimed size is 900 million pixels, or 3.6 GB at 4 bytes each, for an input of a few
    // bytes.
    QTest::newRow("too many pixels") << kHugePngHeader << QStringLiteral("图片无法解码。");
}

void MediaLoadingTest::decodeFailures() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    auto out = finish(decodeImageBytes(bytes));
    QCOMPARE(messageOf(out->error), message);
    // A file that cannot be read has its own message, unlike one that cannot be decoded.
    auto missing = finish(decodeImageFile(m_dir.filePath("missing.png")));
    QCOMPARE(messageOf(missing->error), QStringLiteral("素材文件无法读取。"));
}

void MediaLoadingTest::loadImageResourceFillsTheImage() {
    auto resource = std::make_shared<MediaResource>(3, MediaKind::Image, "pic", m_dir.filePath("pic.jpg"));
    auto out = finish(loadImageResource(resource));
    QVERIFY(!out->error);
    // The task fills the resource it was given and hands back that same object, not a copy.
    QCOMPARE(out->value->get(), resource.get());
    QCOMPARE(resource->image.size(), QSize(37, 23));
    // A still picture has no frames to run out of, so any index gives the picture.
    QCOMPARE(resource->frameAt(99).size(), QSize(37, 23));

    auto broken = std::make_shared<MediaResource>(4, MediaKind::Image, "bad", m_dir.filePath("pic.gif.missing"));
    auto failed = finish(loadImageResource(broken));
    QCOMPARE(messageOf(failed->error), QStringLiteral("素材文件无法读取。"));
    QVERIFY(broken->image.isNull());
}

void MediaLoadingTest::releaseFreesPicturesAndFolder() {
    // Creating the folder also enters it in the list of live folders, which is checked further
    // down.
    const auto folder = createTempFolder(QString::fromLatin1(kVideoFolderPrefix));
    QVERIFY(folder);
    QVERIFY(folder->startsWith(QDir::tempPath() + "/led_video_"));
    // The subfolder shows that the removal goes through the whole tree.
    QDir().mkpath(*folder + "/deeper");
    QFile f(*folder + "/deeper/frame_00001.png");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    auto resource = videoResource("/v.mp4");
    // Filled by hand, so the release is tested without running ffmpeg.
    resource->image = QImage(4, 4, QImage::Format_RGB32);
    resource->frames = {QImage(2, 2, QImage::Format_RGB32)};
    resource->frameFiles = {*folder + "/deeper/frame_00001.png"};
    resource->tempDir = *folder;
    // Makes the opposite check after the release mean something.
    QVERIFY(liveTempFolders().contains(*folder));

    auto out = finish(releaseMedia(resource));
    QVERIFY(!out->error);
    QVERIFY(resource->image.isNull());
    QVERIFY(resource->frames.isEmpty());
    QVERIFY(resource->frameFiles.isEmpty());
    QVERIFY(!resource->tempDir);
    QVERIFY(!QFileInfo::exists(*folder));
    QVERIFY(!liveTempFolders().contains(*folder));
    // With nothing loaded, a frame request gives a null picture and does not index into the empty
    // list.
    QVERIFY(resource->frameAt(0).isNull());
    // Released twice: nothing left to do, no failure.
    auto again = finish(releaseMedia(resource));
    QVERIFY(!again->error);
}

// A resource pointing at a folder the program did not make never empties it.
void MediaLoadingTest::releaseNeverDeletesAForeignFolder() {
    QTemporaryDir userFolder(m_dir.filePath("user-XXXXXX"));
    QFile f(userFolder.filePath("keep.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QString fakeOurs = m_dir.filePath("led_video_elsewhere");  // our name, wrong place
    QVERIFY(QDir().mkpath(fakeOurs));
    // The first folder has a foreign name; the second has the right prefix but does not lie
    // directly in the temporary folder. Both conditions have to hold before a folder is deleted.
    for (const QString &folder : {userFolder.path(), fakeOurs}) {
        auto resource = videoResource("/v.mp4");
        resource->tempDir = folder;
        auto out = finish(releaseMedia(resource));
        // Leaving a folder alone is not reported as a failure.
        QVERIFY(!out->error);
        QVERIFY(QFileInfo::exists(folder));
    }
    QVERIFY(QFileInfo::exists(userFolder.filePath("keep.txt")));
}

// The preview keeps at most 300 pictures by taking every n-th frame, with n as small as possible,
// and the preview rate is 30 / n.
void MediaLoadingTest::prepareVideoThinsThePreview_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("extracted");
    QTest::addColumn<int>("previews");
    QTest::addColumn<double>("previewFps");
    QTest::newRow("12 frames") << 12 << 12 << 12 << 30.0;
    QTest::newRow("300 frames") << 300 << 300 << 300 << 30.0;
    // 301 frames need n = 2: frames 0, 2, up to 300 are 151 pictures at 15 fps.
    QTest::newRow("301 frames") << 301 << 301 << 151 << 15.0;
    // 900 / 300 gives n = 3, so 300 pictures at 10 fps; 900 is also the number of frames in 30 s.
    QTest::newRow("900 frames") << 900 << 900 << 300 << 10.0;
    // Longer than any export: only the first 30 s are extracted.
    QTest::newRow("1000 frames") << 1000 << 900 << 300 << 10.0;
}

void MediaLoadingTest::prepareVideoThinsThePreview() {
    QFETCH(int, frames);
    QFETCH(int, extracted);
    QFETCH(int, previews);
    QFETCH(double, previewFps);
    // A folder whose name has a blank, quotes and "%": one argument each.
    const QString folder = m_dir.filePath("my videos 100% \"best\" 'cut'");
    QDir().mkpath(folder);
    // The "%d" in the name is plain text and must not be taken for a frame number.
    const QString video = mediatest::makeTestVideo(folder, QStringLiteral("clip %d.mp4"), frames, "32x18");
    QVERIFY(!video.isEmpty());
    auto resource = videoResource(video);
    auto out = finish(prepareVideo(resource));
    QVERIFY2(!out->error, qPrintable(messageOf(out->error)));
    QCOMPARE(out->value->get(), resource.get());
    QVERIFY(resource->tempDir && resource->tempDir->startsWith(QDir::tempPath() + "/led_video_"));
    QCOMPARE(resource->frameFiles.size(), extracted);
    // The numbers in the file names have leading zeros, so sorting by name is sorting by time, and
    // the list must already be in that order.
    QStringList sorted = resource->frameFiles;
    sorted.sort();
    QCOMPARE(resource->frameFiles, sorted);
    QCOMPARE(QFileInfo(resource->frameFiles.first()).absolutePath(), *resource->tempDir);
    QCOMPARE(resource->frames.size(), previews);
    QCOMPARE(resource->previewFps, previewFps);
    QCOMPARE(resource->frames.first().size(), QSize(32, 18));  // small videos stay as they are

    // Copied first, because the release clears tempDir and the path is still needed to check that
    // the folder is gone.
    const QString tempDir = *resource->tempDir;
    auto released = finish(releaseMedia(resource));
    QVERIFY(!released->error);
    QVERIFY(!QFileInfo::exists(tempDir));
}

void MediaLoadingTest::previewFramesAreScaledExportFramesAreNot() {
    const QString video = mediatest::makeTestVideo(m_dir.path(), "hd.mp4", 3, "1280x720");
    QVERIFY(!video.isEmpty());
    auto resource = videoResource(video);
    auto out = finish(prepareVideo(resource));
    QVERIFY2(!out->error, qPrintable(messageOf(out->error)));
    QCOMPARE(resource->frames.size(), 3);
    // The long side shrinks to kPreviewLongSide and the short side follows in the ratio 720 to
    // 1280.
    for (const QImage &frame : std::as_const(resource->frames))
        QCOMPARE(frame.size(), QSize(kPreviewLongSide, kPreviewLongSide * 720 / 1280));
    // The files on disk keep the full size, since the export reads them and not the preview
    // pictures.
    QCOMPARE(decodeImageFileNow(resource->frameFiles.first()).size(), QSize(1280, 720));
    auto released = finish(releaseMedia(resource));
    QVERIFY(!released->error);
}

void MediaLoadingTest::prepareVideoFailures_data() {
    QTest::addColumn<QString>("program");  // empty: Debian's ffmpeg
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a video") << QString() << QByteArray("not a video") << QStringLiteral("视频素材无法读取。");
    // Empty content means that the input file is not created at all.
    QTest::newRow("missing file") << QString() << QByteArray() << QStringLiteral("视频素材无法读取。");
    // FFmpeg reports success but writes no frame.
    QTest::newRow("no frames") << QStringLiteral("exit 0") << QByteArray("x")
                               << QStringLiteral("视频素材没有可用画面。");
    // The script takes its last argument, the output pattern, turns the doubled "%%" of the folder
    // name back into "%" and puts two files beside where the frames would go. Neither ends in
    // lower-case ".png", so neither counts. A failed touch exits with 9, which would give the
    // message for an unreadable video and so fail the row.
    QTest::newRow("only other files") << QStringLiteral(
                                             "for last; do :; done; d=$(dirname \"$last\" | sed 's/%%/%/g'); "
                                             "touch \"$d/a.PNG\" \"$d/b.jpg\" || exit 9")
                                      << QByteArray("x") << QStringLiteral("视频素材没有可用画面。");
}

void MediaLoadingTest::prepareVideoFailures() {
    QFETCH(QString, program);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    if (!program.isEmpty())
        mediatest::useFfmpeg(mediatest::writeScript(m_dir.path(), "fake-ffmpeg.sh", program.toUtf8()));
    const QString path = m_dir.filePath("input.mp4");
    // Takes away the input of an earlier row, which the "missing file" row would otherwise find.
    QFile::remove(path);
    if (!content.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Compared with a second listing at the end, so folders left by other tests do not disturb the
    // result.
    const QStringList before = mediatest::ledFolders();
    auto resource = videoResource(path);
    auto out = finish(prepareVideo(resource));
    // Put back before the first check, because a failed check returns at once and would leave the
    // fake in place for later tests.
    mediatest::useFfmpeg();
    QCOMPARE(messageOf(out->error), message);
    try {
        std::rethrow_exception(out->error);
    } catch (const MediaError &e) {
        QCOMPARE(e.kind(), MediaError::Kind::Format);
    }
    // A failed run keeps nothing: no folder, no frames.
    QVERIFY(!resource->tempDir);
    QVERIFY(resource->frameFiles.isEmpty());
    QVERIFY(resource->frames.isEmpty());
    QCOMPARE(mediatest::ledFolders(), before);
}

// A name FFmpeg would read as a numbered sequence ("frame%03d.png") still
// means the one file chosen, not its neighbours.
void MediaLoadingTest::aChosenFileIsReadAsThatOneFile() {
    // Not below the test's temporary root: the "%" in its name keeps FFmpeg
    // from seeing a pattern at all.
    QTemporaryDir plain(QStringLiteral("/tmp/zelvanor-sequence-XXXXXX"));
    // Checked at once, as all paths below are built from this folder.
    QVERIFY(plain.isValid());
    const QString folder = plain.path();
    QImage neighbour(32, 18, QImage::Format_RGB32);
    neighbour.fill(Qt::red);
    // The neighbours frame001.png to frame004.png are red and 32 x 18, the chosen picture is blue
    // and 40 x 20, so both size and colour tell which file was read.
    for (int i = 1; i <= 4; ++i)
        QVERIFY(neighbour.save(folder + QStringLiteral("/frame%1.png").arg(i, 3, 10, QLatin1Char('0'))));
    QImage chosen(40, 20, QImage::Format_RGB32);
    chosen.fill(Qt::blue);
    // The "%03d" is part of the real file name here.
    const QString path = folder + QStringLiteral("/frame%03d.png");
    QVERIFY(chosen.save(path, "PNG"));
    auto resource = videoResource(path);
    auto out = finish(prepareVideo(resource));
    QVERIFY2(!out->error, qPrintable(messageOf(out->error)));
    // Read as a sequence, the name would have given the four neighbours.
    QCOMPARE(resource->frames.size(), 1);
    QCOMPARE(resource->frames.first().size(), QSize(40, 20));
    QCOMPARE(resource->frames.first().pixelColor(5, 5), QColor(Qt::blue));
    // Only frames in the frame folder: the link to the chosen file is gone.
    QCOMPARE(QDir(*resource->tempDir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(resource->frameFiles.first()).fileName()});
    auto released = finish(releaseMedia(resource));
    QVERIFY(!released->error);
}

// Quitting removes the frame folders of loaded videos and stops extractions.
void MediaLoadingTest::quitRemovesEveryFrameFolder() {
    const QString video = mediatest::makeTestVideo(m_dir.path(), "q.mp4", 5, "32x18");
    auto loaded = videoResource(video);
    auto prepared = finish(prepareVideo(loaded));
    QVERIFY(!prepared->error);
    // Copied now, as both folders are looked for by path after they have been removed.
    const QString loadedFolder = *loaded->tempDir;

    const QString started = m_dir.filePath("extraction-started");
    // Passed through the environment because the script's arguments are those of a normal ffmpeg
    // run.
    qputenv("FAKE_STARTED", QFile::encodeName(started));
    // The frame is written before the marker, so once the marker exists the folder has something
    // in it. `exec` puts sleep in the place of the shell, so stopping the process ends the sleep
    // itself and leaves no child behind.
    mediatest::useFfmpeg(mediatest::writeScript(
        m_dir.path(), "slow.sh",
        "for last; do :; done; d=$(dirname \"$last\" | sed 's/%%/%/g'); touch \"$d/frame_00001.png\" || exit 9; "
        "touch \"$FAKE_STARTED\"; exec sleep 30"));
    auto running = videoResource(video);
    // Started without finish(), as the extraction has to be still running when the folders are
    // removed.
    auto extraction = testing::start(prepareVideo(running));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 10000);
    // The folder is noted in the resource while ffmpeg is still at work, not after it has ended.
    QVERIFY(running->tempDir);
    const QString runningFolder = *running->tempDir;

    removeAllTempFolders();
    QVERIFY(!QFileInfo::exists(loadedFolder));
    QVERIFY(!QFileInfo::exists(runningFolder));
    QCOMPARE(liveTempFolders(), QStringList());
    // The extraction was asked to stop and fails as any failed run.
    QTRY_VERIFY_WITH_TIMEOUT(extraction->done, 10000);
    QCOMPARE(messageOf(extraction->error), QStringLiteral("视频素材无法读取。"));
    QCOMPARE(mediatest::ledFolders(), QStringList());
    mediatest::useFfmpeg();
    // The folder is already gone, which the release must accept without an error.
    auto released = finish(releaseMedia(loaded));
    QVERIFY(!released->error);
}

// What a killed run left in the temporary folder goes at the next start;
// folders of running processes, other names and younger old-style folders stay.
void MediaLoadingTest::startRemovesFoldersOfEndedRuns() {
    QTemporaryDir temp;
    // A short-lived process supplies an id that belonged to a real process but is free again.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    QVERIFY(ended.waitForStarted(5000));
    // Read before waiting for the end, since QProcess gives 0 once the process has finished.
    const QString deadPid = QString::number(ended.processId());
    // Also collects the ended process; until then its id would still count as taken.
    QVERIFY(ended.waitForFinished(5000));
    const QString ownPid = QString::number(QCoreApplication::applicationPid());
    // The first two carry the id of an ended process. The third has no id in its name, so its age
    // decides, and it is set back two days below.
    const QStringList gone{"led_video_" + deadPid + "_a1B2c3", "led_export_" + deadPid + "_x", "led_export_old2days"};
    // In order: this process's own id, id 1, which belongs to a process that runs as long as the
    // system does, a name without an id that is new, and a dead id behind a foreign prefix.
    const QStringList kept{"led_export_" + ownPid + "_d4E5f6", "led_video_1_x", "led_video_oldToday",
                           "other_" + deadPid + "_x"};
    for (const QString &name : gone + kept) {
        QVERIFY(QDir(temp.path()).mkpath(name + "/deeper"));
        QFile frame(temp.filePath(name + "/deeper/frame_00001.png"));
        QVERIFY(frame.open(QIODevice::WriteOnly));
    }
    std::error_code error;
    // Has to follow the loop, because making the subfolder sets the parent's modification time to
    // now.
    std::filesystem::last_write_time(QFile::encodeName(temp.filePath("led_export_old2days")).toStdString(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(48), error);
    QVERIFY(!error);

    // The result is the number of folders removed, three here.
    QCOMPARE(removeDeadTempFolders(temp.path()), int(gone.size()));
    QStringList left = QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList expected = kept;
    // Both lists are sorted, so the order of the listing does not matter.
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}
