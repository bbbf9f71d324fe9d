// Saving the project with its local media links and opening it again.
#include "app/cloud/record_format_error.h"
#include "drawing_screen/fake_file_dialogs.h"
#include "effect_screen/editor_test_support.h"
#include "app/services/cloud_project.h"
#include "support/async_test.h"
#include "support/test_registry.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace effect;
using namespace editortest;

// Takes a project through capture, storage and reopening, and checks what each part carries. The
// captured bytes hold the scene and the media table, while the paths of local files travel
// separately through writeLinks() into a link store. fill() makes the content to save, and the
// opening editor finds the links again by user and record id. Failing cases cover another account,
// media without a link, and a record of the wrong kind.
class ProjectTest : public QObject {
    Q_OBJECT

    std::shared_ptr<screentest::FakeFileDialogs> m_dialogs;
    QTemporaryDir m_dir;

    // Each call makes a new object on the same folder, so the saving and the opening editor share
    // links only through what is on disk.
    LocalMediaLinks store() { return LocalMediaLinks(m_dir.filePath(QStringLiteral("links"))); }

    // An editor with a loaded background picture and a second screen.
    void fill(EffectEditor &editor) {
        const QString path = m_dir.filePath(QStringLiteral("stage.png"));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(path, "PNG");
        m_dialogs->answer = path;
        auto picked = testing::start(editor.pickBackground());
        QTRY_VERIFY(picked->done);
        // The scene now has screens 1 and 2, which is why the reopened project must continue with
        // id 3.
        editor.addScreen();
        editor.setExportDuration(QStringLiteral("5"));
    }

    // Works for an outcome of any type, as the operations under test return different ones.
    template <typename T>
    void finish(const std::shared_ptr<testing::Outcome<T>> &outcome) {
        QTRY_VERIFY(outcome->done);
    }

private slots:
    void initTestCase() { m_dialogs = screentest::installFakeDialogs(); }

    void savedProjectOpensWithItsMedia() {
        EffectEditor saved;
        saved.setLinkStore(store());
        fill(saved);
        const EffectEditor::ProjectCapture capture = saved.captureProject();
        QCOMPARE(capture.links.size(), 1);
        auto written = testing::start(
            EffectEditor::writeLinks(store(), capture.links, QStringLiteral("u1"), QStringLiteral("rec-1")));
        // The links have to be written before openProject() looks for them.
        finish(written);
        QVERIFY(!written->error);

        EffectEditor opened;
        opened.setLinkStore(store());
        opened.setUserId(QStringLiteral("u1"));
        // Gives the editor an edit and an undo step that opening must replace. The undo count of 0
        // below proves that this history is gone.
        opened.nudge(1, 0);
        auto open = testing::start(opened.openProject(QStringLiteral("u1"), QStringLiteral("rec-1"), capture.bytes));
        finish(open);
        QVERIFY(!open->error);
        QCOMPARE(opened.scene(), saved.scene());
        QCOMPARE(opened.media(), saved.media());
        QCOMPARE(opened.exportDuration(), QStringLiteral("5"));
        QCOMPARE(opened.nextScreenId(), 3);
        // The background took media id 1, so the next free one is 2.
        QCOMPARE(opened.nextMediaId(), 2);
        QCOMPARE(opened.selectedId(), 1);
        QCOMPARE(opened.undoCount(), 0);
        QCOMPARE(opened.pendingReads(), 0);
        QVERIFY(opened.resources().contains(1));
        // The picture was loaded again through its stored link and not merely listed in the table.
        QVERIFY(opened.assetsReady());
        opened.addScreen();  // the first edit starts a new history
        QCOMPARE(opened.undoCount(), 1);
    }

    void anotherAccountFindsNoLinks() {
        EffectEditor saved;
        saved.setLinkStore(store());
        fill(saved);
        const EffectEditor::ProjectCapture capture = saved.captureProject();
        auto written = testing::start(
            EffectEditor::writeLinks(store(), capture.links, QStringLiteral("u1"), QStringLiteral("rec-2")));
        finish(written);
        EffectEditor opened;
        opened.setLinkStore(store());
        // The links were written for u1. Opening the same record as u2 still yields the media
        // table, but entry 1 stays pending and the assets are not ready.
        opened.setUserId(QStringLiteral("u2"));
        auto open = testing::start(opened.openProject(QStringLiteral("u2"), QStringLiteral("rec-2"), capture.bytes));
        finish(open);
        QVERIFY(!open->error);
        QCOMPARE(opened.media(), saved.media());
        QVERIFY(opened.isPending(1));
        QVERIFY(!opened.assetsReady());
    }

    void mediaNeverLoadedHereHasNoLink() {
        EffectEditor editor;
        MediaTable table;
        table.insert({4, CloudProject::newId(), MediaKind::Image, QStringLiteral("far.png")});
        // Sets the table without any file behind it, like a project whose picture was never
        // available on this computer.
        editor.setMedia(table);
        editor.edit([](Scene &scene) { scene.background = 4; });
        const EffectEditor::ProjectCapture capture = editor.captureProject();
        QVERIFY(capture.links.isEmpty());
        // A missing link must not cost the entry: the bytes still carry the full table.
        QCOMPARE(VideoProject::decode(capture.bytes).media, table);
    }

    void aDrawingRecordChangesNothing() {
        EffectScreen screen(nullptr);
        EffectEditor *editor = screen.editor();
        editor->nudge(3, 0);
        const Scene before = editor->scene();
        QByteArray bytes = editor->captureProject().bytes;
        // Swaps only the kind marker and leaves the rest intact, so the kind alone can cause the
        // refusal. This relies on the marker appearing in the bytes exactly as written here.
        bytes.replace("\"led-video\"", "\"led-drawing\"");
        // Goes through the open hook of the screen's record list instead of calling openProject()
        // directly.
        auto open = testing::start(screen.records()->config().open(QStringLiteral("u1"), CloudProject(), bytes));
        finish(open);
        const auto error = testing::failureAs<RecordFormatError>(open->error);
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("视频记录格式无效。"));
        QCOMPARE(editor->scene(), before);
        // The one step is the nudge from above. A refused record must leave the scene, its history
        // and the pending reads as they were.
        QCOMPARE(editor->undoCount(), 1);
        QCOMPARE(editor->pendingReads(), 0);
    }
};

REGISTER_TEST(ProjectTest)
#include "test_project.moc"
