// PNG and video exports from the screen: sizes and names, the save dialog's
// outcomes, cancel while rendering and while encoding, the size check, the
// progress card and the bars' busy rules.
#include "app/effect/screen/effect_bars.h"
#include "app/effect/screen/effect_workspace.h"
#include "app/effect/screen/scene_canvas.h"
#include "app/effect/screen/scene_playback.h"
#include "app/async/busy_runner.h"
#include "app/widgets/app_dialog.h"
#include "app/effect/video_export.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_toast.h"
#include "app/widgets/app_popover.h"  // SelectField keeps a QPointer to its menu
#include "app/widgets/select_field.h"
#include "app/widgets/workbench_buttons.h"
#include "drawing_screen/fake_file_dialogs.h"
#include "effect_screen/editor_test_support.h"
#include "support/test_registry.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace effect;
using namespace editortest;

// The dialog and FFmpeg doubles are registered once and shared by all tests, while the screen is
// rebuilt for each. An export runs as a task, so tests wait with QTRY until the editor is idle and
// then read the last notice and what the doubles recorded.
class ExportTest : public QObject {
    Q_OBJECT

    std::shared_ptr<screentest::FakeFileDialogs> m_dialogs;
    std::shared_ptr<FakeFfmpeg> m_ffmpeg;
    std::unique_ptr<EffectScreen> m_screen;
    QTemporaryDir m_dir;
    QStringList m_notices;

    EffectEditor *editor() { return m_screen->editor(); }
    EffectExportBar *bar() { return m_screen->workspace()->exportBar(); }
    QString lastNotice() { return m_notices.isEmpty() ? QString() : m_notices.last(); }

    // A 320 × 240 scene exported at its own size: quick frames.
    void smallScene() {
        // The screen is moved inside the smaller scene along with the resize, so that it stays
        // fully visible in the frames.
        editor()->edit([](Scene &scene) {
            scene.width = 320;
            scene.height = 240;
            ScreenConfig &s = scene.screens.first();
            s.x = 20;
            s.y = 60;
            s.width = 280;
            s.height = 100;
        });
        editor()->setExportSize(QStringLiteral("scene"));
        editor()->setExportDuration(QStringLiteral("5"));
    }

private slots:
    void initTestCase() {
        // Registered before init() builds the first EffectScreen.
        m_dialogs = screentest::installFakeDialogs();
        m_ffmpeg = installFakeFfmpeg();
    }

    void init() {
        // The doubles outlive a test, so their records and holds are cleared here. A hold left
        // over from an earlier test would park the next export.
        m_dialogs->saves.clear();
        m_dialogs->answer.reset();
        m_dialogs->holdAnswer = false;
        m_ffmpeg->runs.clear();
        m_ffmpeg->hold = false;
        m_notices.clear();
        m_screen = std::make_unique<EffectScreen>(nullptr);
        m_screen->resize(1200, 800);
        // Each screen brings a new editor, so the connection is made again every time; the old one
        // goes with the old editor.
        connect(editor(), &EffectEditor::notice, this, [this](const QString &message) { m_notices << message; });
    }
    void cleanup() { m_screen.reset(); }

    void pngSizes_data() {
        QTest::addColumn<QSizeF>("scene");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QSize>("size");
        // The chosen number is the long side and the other follows the scene: 1080 × 2560 / 1920 =
        // 1440.
        QTest::newRow("2560 of 1920 × 1080") << QSizeF(1920, 1080) << "2560" << QSize(2560, 1440);
        // Odd sides go down to the next even number.
        QTest::newRow("scene of 1921 × 1081") << QSizeF(1921, 1081) << "scene" << QSize(1920, 1080);
        // The height is the long side here, so it becomes 1280 and the width 540 × 1280 / 960 =
        // 720.
        QTest::newRow("1280 of a tall scene") << QSizeF(540, 960) << "1280" << QSize(720, 1280);
    }

    void pngSizes() {
        QFETCH(QSizeF, scene);
        QFETCH(QString, choice);
        QFETCH(QSize, size);
        QCOMPARE(pngExportSize(scene.width(), scene.height(), choice), size);
    }

    void exportNames() {
        const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
        // The fraction of the width is cut off, and the colons and the dot of the time become
        // hyphens. The extension is not part of this name.
        QCOMPARE(exportFileName(1920.7, 1080, at), QStringLiteral("LED效果-1920x1080-2026-03-04T05-06-07-089Z"));
        // The first argument is the finished share of the export: 0.25 of 10 seconds reads as 2.5,
        // with one decimal.
        QCOMPARE(exportProgressText(1, QStringLiteral("15")), QStringLiteral("正在录制 15.0 / 15 秒"));
        QCOMPARE(exportProgressText(0.25, QStringLiteral("10")), QStringLiteral("正在录制 2.5 / 10 秒"));
    }

    void pngExportSavesTheScene() {
        const QString path = m_dir.filePath(QStringLiteral("scene.png"));
        m_dialogs->answer = path;
        // Holding the dialog's answer keeps the export unfinished, so the state of the bar during
        // it can be checked.
        m_dialogs->holdAnswer = true;
        // A fixed clock makes the suggested file name predictable.
        editor()->setClock([] { return QDateTime(QDate(2026, 12, 26), QTime(13, 28, 44, 123), Qt::UTC); });
        editor()->setExportSize(QStringLiteral("2560"));
        m_screen->exportPng();
        QTRY_VERIFY(m_dialogs->waiting);
        // During a PNG export the resolution is fixed; duration and format are not.
        m_screen->workspace()->refresh();
        QVERIFY(!bar()->sizeSelect()->isSelectEnabled());
        QVERIFY(bar()->durationSelect()->isSelectEnabled());
        QVERIFY(bar()->formatSelect()->isSelectEnabled());
        QVERIFY(!bar()->videoButton()->isActionable());
        m_dialogs->release();
        QTRY_VERIFY(!editor()->exportingPng());
        // The name carries the size of the scene, 1920 × 1080, not the 2560 × 1440 of the saved
        // picture.
        QCOMPARE(m_dialogs->saves.first().suggestedName,
                 QStringLiteral("LED效果-1920x1080-2026-12-26T13-28-44-123Z.png"));
        QCOMPARE(lastNotice(), QStringLiteral("已保存：") + path);
        QImageReader reader(path);
        // Zero turns off Qt's limit on the memory of a decoded image.
        reader.setAllocationLimit(0);
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(2560, 1440));
        // The stage colour around the screen.
        QCOMPARE(image.pixelColor(5, 5), QColor(0x25, 0x32, 0x48));

        m_dialogs->holdAnswer = false;
        // No answer stands for a dialog closed without a choice. That is reported as a cancelled
        // save.
        m_dialogs->answer.reset();
        m_screen->exportPng();
        QTRY_COMPARE(lastNotice(), QStringLiteral("已取消保存"));
    }

    void videoExportWithTheLiveScene() {
        smallScene();
        const QString path = m_dir.filePath(QStringLiteral("scene.mp4"));
        m_dialogs->answer = path;
        editor()->setActive(true);
        // The first tick sets the base and the second comes 100 ms later, which puts the live
        // clock at exactly 0.1 s.
        editor()->tick(1'000);
        editor()->tick(101'000);
        editor()->setActive(false);  // no real ticks from here on
        const double time = editor()->time();
        QCOMPARE(time, 0.1);
        m_screen->exportVideo();
        // The export is marked as running before exportVideo() returns, so this needs no waiting.
        QVERIFY(editor()->exporting());
        m_screen->workspace()->refresh();
        ExportProgressCard *card = m_screen->workspace()->canvasArea()->progressCard();
        QVERIFY(!card->isHidden());
        QVERIFY(!m_screen->workspace()->toolbar()->undoButton()->isEnabled());  // snapshots exist, still disabled
        QVERIFY(editor()->undoCount() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!editor()->exporting(), 60000);
        QCOMPARE(lastNotice(), QStringLiteral("已保存：") + path);
        QCOMPARE(m_dialogs->saves.first().suggestedName.right(4), QStringLiteral(".mp4"));
        QCOMPARE(m_ffmpeg->runs.size(), 1);
        // The export must neither move the live clock nor pause it.
        QCOMPARE(editor()->time(), time);
        QVERIFY(editor()->playing());
        m_screen->workspace()->refresh();
        QVERIFY(card->isHidden());
    }

    // By the time FFmpeg is called all frames are rendered, so the card has to show the full
    // duration while the encoding is still going on.
    void cardReadsTheWholeDurationWhileEncoding() {
        smallScene();
        editor()->setExportDuration(QStringLiteral("15"));
        m_ffmpeg->hold = true;
        m_screen->exportVideo();
        // Waits until the fake run is parked; only then is a cancel certain to hit the encoding
        // and not the rendering.
        QTRY_VERIFY_WITH_TIMEOUT(m_ffmpeg->waiting, 120000);
        m_screen->workspace()->refresh();
        QCOMPARE(m_screen->workspace()->canvasArea()->progressCard()->text(), QStringLiteral("正在录制 15.0 / 15 秒"));
        // Cancelled while FFmpeg encodes: the plain notice, no save dialog.
        m_screen->workspace()->canvasArea()->progressCard()->cancelButton()->click();
        QTRY_VERIFY(!editor()->exporting());
        QCOMPARE(lastNotice(), QStringLiteral("已取消视频导出"));
        QVERIFY(m_dialogs->saves.isEmpty());
    }

    void cancelWhileRendering() {
        smallScene();
        // Scrolling text: every frame is rendered (a still scene is rendered
        // once and could finish before the cancel arrives).
        editor()->edit([](Scene &scene) { scene.screens.first().textScroll = TextScroll::Forward; });
        editor()->setExportDuration(QStringLiteral("30"));
        m_screen->exportVideo();
        // Some progress proves that rendering has begun. The long duration leaves enough frames
        // for the cancel to arrive before the end.
        QTRY_VERIFY(editor()->exportProgress() > 0);
        editor()->cancelExport();
        QTRY_VERIFY(!editor()->exporting());
        QCOMPARE(lastNotice(), QStringLiteral("已取消视频导出"));
        QVERIFY(m_dialogs->saves.isEmpty());
        // FFmpeg is not started for a cancelled rendering.
        QVERIFY(m_ffmpeg->runs.isEmpty());
    }

    // init() leaves the dialog without an answer, so the video is encoded, the user is asked once
    // and the save counts as cancelled.
    void savingCancelledDiscardsTheVideo() {
        smallScene();
        m_screen->exportVideo();
        QTRY_VERIFY_WITH_TIMEOUT(!editor()->exporting(), 60000);
        QCOMPARE(m_dialogs->saves.size(), 1);
        QCOMPARE(lastNotice(), QStringLiteral("已取消保存"));
    }

    void failures_data() {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("error");
        QTest::newRow("MP4 too large") << "large" << "视频导出失败：MP4 画面过大，请将导出分辨率设为长边 2560 或更小。"
                                       << true;
        QTest::newRow("missing media") << "missing" << "请先重新关联或移除缺失素材。" << true;
        // Waiting for media is a plain notice, whereas a missing file or too large a picture is an
        // error.
        QTest::newRow("reading media") << "reading" << "素材正在读取，请稍后导出。" << false;
    }

    void failures() {
        QFETCH(QString, setUp);
        QFETCH(QString, message);
        QFETCH(bool, error);
        if (setUp == QLatin1String("large")) {
            editor()->edit([](Scene &scene) {
                // With the size set to "scene", the video would be 3840 × 3840, which is refused
                // for MP4.
                scene.width = 3840;
                scene.height = 3840;
            });
            editor()->setExportSize(QStringLiteral("scene"));
        } else if (setUp == QLatin1String("missing")) {
            // No resource with id 3 was loaded, so the background counts as missing.
            editor()->edit([](Scene &scene) { scene.background = 3; });
        } else {
            editor()->setPendingReads(1);
        }
        QList<bool> errors;
        // The connection in init() keeps only the texts, so the error flags are collected here,
        // before the export can report anything.
        connect(editor(), &EffectEditor::notice, this, [&errors](const QString &, bool e) { errors << e; });
        m_screen->exportVideo();
        QTRY_VERIFY(!editor()->exporting());
        QCOMPARE(lastNotice(), message);
        QCOMPARE(errors.last(), error);
        // All three cases are refused up front: neither FFmpeg nor the save dialog is reached.
        QVERIFY(m_ffmpeg->runs.isEmpty());
        QVERIFY(m_dialogs->saves.isEmpty());
        // The toast shows the same text, and a second one replaces the first.
        QTRY_VERIFY(m_screen->lastToast().isShowing());
        QCOMPARE(m_screen->lastToast().toast()->message(), message);
        // The replaced toast may be deleted or merely finished, so it is held in a QPointer and
        // either outcome is accepted.
        QPointer<AppToast> first = m_screen->lastToast().toast();
        m_screen->exportPng();
        QTRY_VERIFY(!first || first->isFinished());
    }

    void previewLoopsTheFirstSeconds() {
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        editor()->setExportDuration(QStringLiteral("5"));
        m_screen->previewScene();
        ScenePlayback *playback = nullptr;
        // The lookup is repeated until the dialog has created its playback, and the assignment
        // keeps the pointer for the checks below.
        QTRY_VERIFY((playback = m_screen->findChild<ScenePlayback *>()));
        // The preview repeats after the export duration, here 5 seconds, so its time stays below
        // that.
        QCOMPARE(playback->period(), 5.0);
        QTRY_VERIFY(playback->time() > 0.1);
        QVERIFY(playback->time() < 5.0);
        // The runner stays busy for as long as the preview is open.
        QVERIFY(m_screen->runner()->isBusy());
        // Closed: the animation goes with the dialog.
        DialogRoute::of(playback)->pop();
        // The old pointer must not be used once the dialog is closed, so the playback is searched
        // for again.
        QTRY_VERIFY(!m_screen->findChild<ScenePlayback *>());
        QTRY_VERIFY(!m_screen->runner()->isBusy());
    }

    void previewWaitsForMedia() {
        editor()->setPendingReads(1);
        m_screen->previewScene();
        // The refusal comes within the call itself, so the notice can be compared without waiting.
        QCOMPARE(lastNotice(), QStringLiteral("素材正在读取，请稍后预览。"));
    }
};

REGISTER_TEST(ExportTest)
#include "test_exports.moc"
