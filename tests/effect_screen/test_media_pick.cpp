// Picking pictures: new and relinked media entries, names, damaged files, a
// target that changed while the dialog was open, and the left panel's texts.
#include "app/effect/screen/effect_workspace.h"
#include "app/effect/screen/scene_sidebar.h"
#include "app/widgets/app_label.h"
#include "app/widgets/workbench_buttons.h"
#include "drawing_screen/fake_file_dialogs.h"
#include "effect_screen/editor_test_support.h"
#include "app/services/cloud_project.h"
#include "support/async_test.h"
#include "support/test_registry.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace effect;
using namespace editortest;

// Runs the editor's picture and video picking against a fake file dialog and, for video, a fake
// ffmpeg, then checks the media table, loaded resources, links, ids and undo steps. Most tests go
// through pick(), which sets the dialog's answer and waits until the read has finished. Tests
// about changes in between hold the dialog or ffmpeg, alter the scene, and release it. The dialog
// fake and the temporary folder are shared by the whole class, while each test gets a new
// EffectScreen.
class MediaPickTest : public QObject {
    Q_OBJECT

    std::shared_ptr<screentest::FakeFileDialogs> m_dialogs;
    std::unique_ptr<EffectScreen> m_screen;
    QTemporaryDir m_dir;

    EffectEditor *editor() { return m_screen->editor(); }
    SceneSidebar *panel() { return m_screen->workspace()->scenePanel(); }

    // Writes a 64 by 32 PNG and returns its full path. The format is passed explicitly, so the
    // name does not decide the encoding.
    QString picture(const QString &name) {
        const QString path = m_dir.filePath(name);
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(Qt::green);
        image.save(path, "PNG");
        return path;
    }

    void pick(const std::optional<QString> &path) {
        // Must be set before the pick starts, as the fake replies with it.
        m_dialogs->answer = path;
        auto done = testing::start(editor()->pickBackground());
        QTRY_VERIFY(done->done);
        QVERIFY(!done->error);
        // A finished pick must have given back its pending read, or later picks would be refused.
        QCOMPARE(editor()->pendingReads(), 0);
    }

private slots:
    void initTestCase() { m_dialogs = screentest::installFakeDialogs(); }

    void init() {
        // The fake outlives each test, so a hold left on by one test would stall the next one's
        // dialog.
        m_dialogs->holdAnswer = false;
        m_screen = std::make_unique<EffectScreen>(nullptr);
        // Keeps the links written by these tests inside the temporary folder.
        editor()->setLinkStore(LocalMediaLinks(m_dir.filePath(QStringLiteral("links"))));
    }
    void cleanup() { m_screen.reset(); }

    void newPictureForTheBackground() {
        // The panel's texts are read only after an explicit refresh, here and after each change
        // below.
        m_screen->workspace()->refresh();
        QCOMPARE(panel()->backgroundButton()->side().label, QStringLiteral("上传背景图片"));
        pick(picture(QStringLiteral("sky.png")));
        QCOMPARE(editor()->scene().background, std::optional<int>(1));
        QVERIFY(editor()->media().find(1));
        // A copy, not a pointer into the table, because the next pick changes the table and the
        // old key is compared afterwards.
        const MediaEntry entry = *editor()->media().find(1);
        QCOMPARE(entry.name, QStringLiteral("sky.png"));
        QVERIFY(isValidMediaKey(entry.key));
        QCOMPARE(editor()->resources().value(1)->image.size(), QSize(64, 32));
        QCOMPARE(editor()->mediaLinks().value(1).path, m_dir.filePath(QStringLiteral("sky.png")));
        QCOMPARE(editor()->undoCount(), 1);
        m_screen->workspace()->refresh();
        QCOMPARE(panel()->backgroundButton()->side().label, QStringLiteral("更换背景图片"));
        // The window is never shown in this class, so isVisible() would be false regardless.
        // isHidden() reports the widget's own state.
        QVERIFY(!panel()->backgroundControls()->isHidden());

        // Another picture: a new entry; undo goes back to the first, still loaded.
        pick(picture(QStringLiteral("sea.png")));
        QCOMPARE(editor()->scene().background, std::optional<int>(2));
        QVERIFY(editor()->media().find(2)->key != entry.key);
        editor()->undo();
        QCOMPARE(editor()->scene().background, std::optional<int>(1));
        // Replacing a background must keep the earlier picture loaded, otherwise undo would bring
        // back an entry without its image.
        QVERIFY(editor()->resources().contains(1));
        QVERIFY(editor()->assetsReady());
    }

    void forbiddenCharactersInTheName() {
        pick(picture(QStringLiteral("a\\b") + QChar(1) + QStringLiteral("c.png")));
        // The backslash and the control character U+0001 each become one underscore; they are not
        // dropped.
        QCOMPARE(editor()->media().find(1)->name, QStringLiteral("a_b_c.png"));
    }

    void damagedPicture() {
        const QString path = m_dir.filePath(QStringLiteral("broken.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The PNG signature is genuine but what follows is not, so the file looks like a picture
        // until it is decoded.
        file.write("\x89PNG\r\n\x1a\nnot really");
        file.close();
        QSignalSpy notices(editor(), &EffectEditor::notice);
        const Scene before = editor()->scene();
        pick(path);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().at(0).toString(), QStringLiteral("无法读取素材，请选择其他文件。"));
        QCOMPARE(notices.first().at(1).toBool(), true);
        QCOMPARE(editor()->scene(), before);
        QVERIFY(editor()->media().isEmpty());
        QCOMPARE(editor()->nextMediaId(), 2);  // the id is used up
        QCOMPARE(editor()->undoCount(), 0);
    }

    void relinkKeepsTheEntry() {
        MediaTable table;
        // The entry has an id and a name but no loaded picture, which is the state that the relink
        // texts below describe.
        table.insert({5, CloudProject::newId(), MediaKind::Image, QStringLiteral("old.png")});
        editor()->setMedia(table);
        editor()->edit([](Scene &scene) { scene.background = 5; });
        m_screen->workspace()->refresh();
        QCOMPARE(panel()->backgroundButton()->side().label, QStringLiteral("重新关联背景"));
        QCOMPARE(panel()->backgroundHint()->text(), QStringLiteral("待关联 · old.png"));
        const qsizetype steps = editor()->undoCount();
        pick(picture(QStringLiteral("new.png")));
        // The whole entry stays equal, including the name old.png, although new.png was picked.
        // Only the resource behind id 5 is new.
        QCOMPARE(*editor()->media().find(5), table.entries().first());
        QCOMPARE(editor()->scene().background, std::optional<int>(5));
        // Relinking does not change the scene, so it must not add an undo step.
        QCOMPARE(editor()->undoCount(), steps);
        QVERIFY(editor()->resources().contains(5));
        // No id was drawn, since the entry kept its 5.
        QCOMPARE(editor()->nextMediaId(), 1);
        m_screen->workspace()->refresh();
        QVERIFY(panel()->backgroundHint()->isHidden());
        QCOMPARE(panel()->backgroundButton()->side().label, QStringLiteral("更换背景图片"));
    }

    void targetReplacedWhileTheDialogWasOpen() {
        // Provides the step that is undone while the dialog is open.
        editor()->nudge(1, 0);
        m_dialogs->holdAnswer = true;
        m_dialogs->answer = picture(QStringLiteral("late.png"));
        auto done = testing::start(editor()->pickBackground());
        // Undo must come after the pick has noted its target, so wait until the dialog is really
        // pending.
        QTRY_VERIFY(m_dialogs->waiting);
        editor()->undo();  // another scene object now
        m_dialogs->release();
        QTRY_VERIFY(done->done);
        QVERIFY(!editor()->scene().background);
        QVERIFY(editor()->media().isEmpty());
        // The changed target is noticed before an id is drawn. A damaged file, in contrast, uses
        // one up.
        QCOMPARE(editor()->nextMediaId(), 1);
    }

    void videoOfADeletedScreenIsNotInstalled() {
        auto ffmpeg = installFakeFfmpeg();
        ffmpeg->hold = true;
        editor()->edit([](Scene &scene) { scene.screens.first().content = ContentKind::Video; });
        const QString video = m_dir.filePath(QStringLiteral("clip.mp4"));
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not decoded by the fake");
        file.close();
        m_dialogs->answer = video;
        auto done = testing::start(editor()->pickMedia());
        // The read is now in progress and held, which leaves time to delete the screen it is for.
        QTRY_VERIFY(ffmpeg->waiting);
        QCOMPARE(editor()->pendingReads(), 1);
        // A second pick waits for the first.
        const qsizetype opened = m_dialogs->opens.size();
        auto second = testing::start(editor()->pickMedia());
        // Checked without waiting: the refused pick ends at once, and the unchanged count shows
        // that no dialog opened.
        QVERIFY(second->done);
        QCOMPARE(m_dialogs->opens.size(), opened);
        editor()->deleteSelected();
        ffmpeg->release();
        QTRY_VERIFY(done->done);
        // A vanished target is no failure. The result is dropped quietly and the pending read is
        // still given back.
        QVERIFY(!done->error);
        QVERIFY(editor()->media().isEmpty());
        QVERIFY(editor()->resources().isEmpty());
        QCOMPARE(editor()->pendingReads(), 0);
    }

    void noPickWhileReadingOrExporting() {
        // Stands for a read in progress, without needing a real file.
        editor()->setPendingReads(1);
        const qsizetype opened = m_dialogs->opens.size();
        auto done = testing::start(editor()->pickBackground());
        QVERIFY(done->done);
        QCOMPARE(m_dialogs->opens.size(), opened);
    }
};

REGISTER_TEST(MediaPickTest)
#include "test_media_pick.moc"
