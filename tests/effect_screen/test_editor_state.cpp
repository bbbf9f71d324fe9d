// The editor state through its API: undo history, field texts, the preview
// clock and the media checks before a preview or an export.
#include "app/effect/screen/effect_editor.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace effect;

namespace {

// Nudges move the selected screen, here the first one, so its x tells how many changes are
// applied.
double firstX(const EffectEditor &editor) { return editor.scene().screens.first().x; }

}  // namespace

// Every test builds its own EffectEditor without any widget, so no history, selection or clock
// carries over between tests.
class EditorStateTest : public QObject {
    Q_OBJECT

private slots:
    void undoKeepsTheLastSixtySnapshots() {
        EffectEditor editor;
        const double start = firstX(editor);
        for (int i = 1; i <= 61; ++i)
            editor.nudge(1, 0);
        // The 61st snapshot pushes out the first, the scene at start. Sixty undos then lead from
        // start + 61 back to start + 1 and no further.
        QCOMPARE(editor.undoCount(), 60);
        for (int i = 0; i < 60; ++i)
            editor.undo();
        // The oldest snapshot left is the scene just before the second change.
        QCOMPARE(firstX(editor), start + 1);
        QCOMPARE(editor.redoCount(), 60);
        QVERIFY(!editor.canUndo());
        // With the history empty, undo() changes nothing: neither the scene nor the redo list.
        editor.undo();
        QCOMPARE(firstX(editor), start + 1);
        QCOMPARE(editor.redoCount(), 60);

        editor.redo();
        QCOMPARE(firstX(editor), start + 2);
        // 59 steps could still be redone at this point; a new change drops them all.
        editor.nudge(0, 5);
        QCOMPARE(editor.redoCount(), 0);
        QVERIFY(!editor.canRedo());
    }

    void snapshotsAreNotTheLiveScene() {
        EffectEditor editor;
        editor.edit([](Scene &scene) { scene.screens.first().mesh.insert({1, 1}, {0.1, 0.2}); });
        // Writes through the live mesh after a snapshot was taken. If the snapshot shared its data
        // with the scene, the undo below would bring back 0.5 instead of 0.1.
        editor.edit([](Scene &scene) { scene.screens.first().mesh[{1, 1}] = {0.5, 0.5}; });
        editor.undo();
        QCOMPARE(editor.scene().screens.first().mesh.value({1, 1}), (FaceOffset{0.1, 0.2}));
        editor.undo();
        QVERIFY(editor.scene().screens.first().mesh.isEmpty());
    }

    void undoKeepsOrMovesTheSelection() {
        EffectEditor editor;
        editor.edit([](Scene &scene) { scene.screens.append(ScreenConfig::create(2)); });
        editor.select(2);
        editor.undo();  // the added screen goes: the last remaining one is selected
        QCOMPARE(editor.selectedId(), 1);

        editor.deleteSelected();
        // An id of 0 means that nothing is selected.
        QCOMPARE(editor.selectedId(), 0);
        editor.edit([](Scene &scene) {
            ScreenConfig screen = ScreenConfig::create(7);
            screen.x = 77;
            scene.screens.append(screen);
        });
        editor.select(7);
        // Selecting a screen fills the field texts from it.
        QCOMPARE(editor.controlText(QStringLiteral("x")), QStringLiteral("77"));
        editor.undo();  // back to a scene without screens
        QCOMPARE(editor.selectedId(), 0);
        // Without a selected screen there is nothing to read, so the fields keep their last texts.
        QCOMPARE(editor.controlText(QStringLiteral("x")), QStringLiteral("77"));
    }

    // beginEdit() takes a snapshot only when the key differs from the field being edited. Three
    // calls for x and three for y make two steps, and going back to x makes a third, even though
    // no value has changed.
    void editsOfOneFieldMakeOneStep() {
        EffectEditor editor;
        for (int i = 0; i < 3; ++i)
            editor.beginEdit(QStringLiteral("x"));
        for (int i = 0; i < 3; ++i)
            editor.beginEdit(QStringLiteral("y"));
        QCOMPARE(editor.undoCount(), 2);
        editor.beginEdit(QStringLiteral("x"));
        QCOMPARE(editor.undoCount(), 3);

        // The field being edited keeps the user's text through a sync.
        editor.setControlText(QStringLiteral("x"), QStringLiteral("4"));
        // The text "4" is not written to the scene by setControlText(): the nudge moves x from 410
        // to 411, while the field still shows what was typed.
        editor.nudge(1, 0);
        QCOMPARE(editor.controlText(QStringLiteral("x")), QStringLiteral("4"));
        editor.endEdit();
        // Once the edit has ended, the sync may overwrite the field, and the scene's value
        // replaces the typed text.
        editor.syncControls();
        QCOMPARE(editor.controlText(QStringLiteral("x")), QStringLiteral("411"));
    }

    // Positions and sizes are rounded, rotation and border are cut towards zero. The negative rows
    // settle the direction: −12.5 would give −12 if halves went up, and −12.9 would give −13 if
    // the value were floored.
    void fieldTexts_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("x rounds half away from zero") << "x" << 12.5 << "13";
        QTest::newRow("negative x") << "x" << -12.5 << "-13";
        QTest::newRow("width rounds") << "sw" << 99.49 << "99";
        QTest::newRow("rotation truncates") << "rotation" << 12.9 << "12";
        QTest::newRow("negative rotation truncates") << "rotation" << -12.9 << "-12";
        QTest::newRow("border truncates") << "border" << 7.99 << "7";
    }

    void fieldTexts() {
        QFETCH(QString, key);
        QFETCH(double, value);
        QFETCH(QString, text);
        EffectEditor editor;
        editor.edit([&](Scene &scene) {
            // Each row sets one property of the first screen, which is also the selected one whose
            // values the fields show.
            ScreenConfig &screen = scene.screens.first();
            if (key == QLatin1String("x")) screen.x = value;
            if (key == QLatin1String("sw")) screen.width = value;
            if (key == QLatin1String("rotation")) screen.rotation = value;
            if (key == QLatin1String("border")) screen.border = value;
        });
        editor.syncControls();
        QCOMPARE(editor.controlText(key), text);
    }

    // The annotation text falls back to its default when left empty, but only after the edit has
    // ended; otherwise the user could not clear the field to type a new text.
    void emptyAnnotationTextComesBack() {
        EffectEditor editor;
        const QString key = QStringLiteral("annotationText");
        QCOMPARE(editor.controlText(key), QStringLiteral("尺寸标注"));
        editor.beginEdit(key);
        editor.setControlText(key, QString());
        editor.syncControls();
        QCOMPARE(editor.controlText(key), QString());  // still being edited
        editor.endEdit();
        editor.syncControls();
        QCOMPARE(editor.controlText(key), QStringLiteral("尺寸标注"));
    }

    // tick() takes microseconds and time() gives seconds. A tick less than the minimum step after
    // the last counted one is ignored, and a long gap is cut to 0.1 s, so the preview does not
    // jump after a stall.
    void clockSteps() {
        EffectEditor editor;
        QSignalSpy frames(&editor, &EffectEditor::frame);
        editor.setActive(true);
        editor.tick(5'000);  // the first tick only sets the base
        QCOMPARE(editor.time(), 0.0);
        editor.tick(205'999);  // 200 ms later (fractions of a millisecond dropped): capped
        QCOMPARE(editor.time(), 0.1);
        QCOMPARE(frames.count(), 1);
        editor.tick(225'000);  // 20 ms: nothing, and the base stays
        QCOMPARE(editor.time(), 0.1);
        QCOMPARE(frames.count(), 1);
        // Counted from 205 ms. Had the ignored tick moved the base to 225 ms, this one would be
        // only 20 ms later and be ignored as well, and the clock would never advance on a fast
        // ticker.
        editor.tick(245'000);  // 40 ms after the last counted tick
        QCOMPARE(editor.time(), 0.1 + 0.04);
        QCOMPARE(frames.count(), 2);

        editor.togglePlaying();  // paused: the tick still repaints, the time stands
        editor.tick(300'000);
        QCOMPARE(editor.time(), 0.1 + 0.04);
        QCOMPARE(frames.count(), 3);
    }

    void clockStopsWhileInactive() {
        EffectEditor editor;
        QVERIFY(!editor.tickerRunning());
        editor.setActive(true);
        QVERIFY(editor.tickerRunning());
        // Here the editor's own ticker drives the clock, so the test has to let the event loop
        // run.
        QTRY_VERIFY(editor.time() > 0.05);
        editor.setActive(false);
        QVERIFY(!editor.tickerRunning());
        const double stood = editor.time();
        QTest::qWait(100);
        QCOMPARE(editor.time(), stood);
        // Shown again: the first tick sets a new base, then the time goes on.
        editor.setActive(true);
        // Activating again discards the old base, so the pause is not added to the time. No events
        // are processed between these calls, so the real ticker cannot add a step.
        editor.tick(1'000);
        QCOMPARE(editor.time(), stood);
        editor.tick(51'000);
        QCOMPARE(editor.time(), stood + 0.05);
        // Disposing stops the ticker even though the editor is still active.
        editor.dispose();
        QVERIFY(!editor.tickerRunning());
    }

    // Reads in progress are checked before missing media: the second row has both and gets the
    // waiting notice, which is not flagged as an error. The action's name is put into that text.
    void assetsCheck_data() {
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("error");
        QTest::newRow("reading, export") << 1 << false << "导出" << "素材正在读取，请稍后导出。" << false;
        QTest::newRow("reading, preview") << 2 << true << "预览" << "素材正在读取，请稍后预览。" << false;
        QTest::newRow("missing media") << 0 << true << "导出" << "请先重新关联或移除缺失素材。" << true;
        QTest::newRow("ready") << 0 << false << "导出" << "" << false;
    }

    void assetsCheck() {
        QFETCH(int, pending);
        QFETCH(bool, missing);
        QFETCH(QString, action);
        QFETCH(QString, message);
        QFETCH(bool, error);
        EffectEditor editor;
        editor.setPendingReads(pending);
        editor.edit([&](Scene &scene) {
            scene.screens.first().content = ContentKind::Image;
            // The screen refers to resource 4, which counts as missing until a resource with that
            // id is set.
            scene.screens.first().resource = 4;
        });
        if (!missing) {
            MediaResources loaded;
            loaded.insert(4, std::make_shared<MediaResource>(4, MediaKind::Image, QStringLiteral("a.png"), QString()));
            editor.setResources(loaded);
        }
        // The spy is created after the set-up, so it counts only what assetsReady() itself
        // reports.
        QSignalSpy notices(&editor, &EffectEditor::notice);
        QCOMPARE(editor.assetsReady(action), message.isEmpty());
        if (message.isEmpty()) {
            QCOMPARE(notices.count(), 0);
            return;
        }
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().at(0).toString(), message);
        QCOMPARE(notices.first().at(1).toBool(), error);
    }

    void deleteSelectsTheLastScreen() {
        EffectEditor editor;
        editor.edit([](Scene &scene) {
            scene.screens.append(ScreenConfig::create(2));
            scene.screens.append(ScreenConfig::create(3));
        });
        editor.select(2);
        editor.deleteSelected();
        // From 1, 2, 3 the second is deleted and the last of the list becomes selected. The next
        // deletions go from 3 to 1 and then to no selection.
        QCOMPARE(editor.selectedId(), 3);
        QCOMPARE(editor.scene().screens.size(), 2);
        editor.deleteSelected();
        editor.deleteSelected();
        QCOMPARE(editor.selectedId(), 0);
        QVERIFY(editor.scene().screens.isEmpty());
        const qsizetype steps = editor.undoCount();
        editor.deleteSelected();  // nothing selected: no change, no step
        QCOMPARE(editor.undoCount(), steps);
    }
};

REGISTER_TEST(EditorStateTest)
#include "test_editor_state.moc"
