// The left panel: screen list, layers, renaming, canvas size and background.
#include "app/effect/screen/effect_workspace.h"
#include "app/effect/screen/scene_sidebar.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/number_field.h"
#include "app/widgets/workbench_buttons.h"
#include "effect_screen/editor_test_support.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace effect;
using namespace editortest;

// Checks the screen list, layer order, renaming and canvas size, mostly by calling the editor and
// then reading the scene, the undo count and the side panel. The order of scene().screens is the
// drawing order, with the last one on top, and the panel's rows run the same way. The panel is
// read after refresh(), which brings it up to date with the editor. Each test and data row gets a
// new screen with one selected "屏体 1" of id 1 and no undo steps.
class ScreenListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<EffectScreen> m_screen;
    EffectEditor *editor() { return m_screen->editor(); }
    SceneSidebar *panel() { return m_screen->workspace()->scenePanel(); }
    void refresh() { m_screen->workspace()->refresh(); }

private slots:
    void init() {
        m_screen = std::make_unique<EffectScreen>(nullptr);
        m_screen->resize(1200, 800);
        activate(*m_screen);
    }
    void cleanup() { m_screen.reset(); }

    void addDuplicateAndCount() {
        refresh();
        QCOMPARE(panel()->countLabel()->text(), QStringLiteral("1 / 8"));
        editor()->duplicateSelected();
        const ScreenConfig *copy = editor()->current();
        QCOMPARE(copy->name, QStringLiteral("屏体 1 副本"));
        // The copy is shifted so that it does not cover its source exactly: its x is 40 past the
        // first screen's 410.
        QCOMPARE(QPointF(copy->x, copy->y), QPointF(450, 380));
        QCOMPARE(copy->id, 2);
        QCOMPARE(editor()->scene().screens.last().id, 2);  // drawn on top
        editor()->select(1);
        editor()->addScreen();
        const ScreenConfig *added = editor()->current();
        QCOMPARE(added->name, QStringLiteral("屏体 3"));
        // A new screen is centred on the 1920 x 1080 canvas: (1920 - 864) / 2 is 528 and (1080 -
        // 270) / 2 is 405.
        QCOMPARE(QRectF(added->x, added->y, added->width, added->height), QRectF(528, 405, 864, 270));
        // Ends only because addScreen() really adds one while there are fewer than 8. A lower
        // limit in the editor would keep this loop running.
        while (editor()->scene().screens.size() < 8)
            editor()->addScreen();
        refresh();
        QCOMPARE(panel()->countLabel()->text(), QStringLiteral("8 / 8"));
        QVERIFY(!panel()->addButton()->isEnabled());
        // At the limit both calls must leave no undo step behind, or the user would have to undo
        // something that never happened.
        const qsizetype steps = editor()->undoCount();
        editor()->addScreen();
        editor()->duplicateSelected();  // enabled, but nothing happens at 8
        QCOMPARE(editor()->scene().screens.size(), 8);
        QCOMPARE(editor()->undoCount(), steps);
        QCOMPARE(panel()->rows().size(), 8);
    }

    // A new scene holds a single selected screen, so one delete empties it. Duplicate and delete
    // then have nothing to act on and are disabled.
    void deletingTheLastScreen() {
        editor()->deleteSelected();
        refresh();
        QCOMPARE(panel()->countLabel()->text(), QStringLiteral("0 / 8"));
        QVERIFY(!panel()->duplicateButton()->isEnabled());
        QVERIFY(!panel()->deleteButton()->isEnabled());
        QVERIFY(panel()->rows().isEmpty());
    }

    void layers() {
        editor()->addScreen();
        editor()->select(1);
        refresh();
        // The first row is the bottom layer and cannot go down; the last row is the top layer and
        // cannot go up.
        QVERIFY(!panel()->rows().first()->downButton()->isEnabled());
        QVERIFY(!panel()->rows().last()->upButton()->isEnabled());
        panel()->rows().first()->upButton()->click();
        QCOMPARE(editor()->scene().screens.last().id, 1);
        // The selection goes by id, so it stays on screen 1 while that screen changes its place in
        // the list.
        QCOMPARE(editor()->selectedId(), 1);
        const qsizetype steps = editor()->undoCount();
        editor()->moveLayer(1, 1);  // already on top
        QCOMPARE(editor()->undoCount(), steps);
    }

    // The steps column is the total undo count, which works because each row begins with an empty
    // history. A rename that leaves the name as it was must not add a step.
    void renaming_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("steps");
        QTest::newRow("trimmed") << " A " << false << "A" << 1;
        QTest::newRow("blanks only") << "   " << false << "屏体 1" << 0;
        QTest::newRow("same name") << "屏体 1" << false << "屏体 1" << 0;
        QTest::newRow("Esc keeps the old name") << "B" << true << "屏体 1" << 0;
    }

    void renaming() {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(QString, name);
        QFETCH(int, steps);
        // Shown only in this test, because the name field has to receive real keyboard focus.
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        refresh();
        QTest::mouseDClick(panel()->rows().first()->button(), Qt::LeftButton);
        QVERIFY(editor()->renaming());
        // The name field appears in the row with this refresh, so the row is looked up again
        // afterwards.
        refresh();
        QLineEdit *field = panel()->rows().first()->nameField();
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        // The old name is fully selected, so a user's first key replaces it.
        QCOMPARE(field->selectedText(), QStringLiteral("屏体 1"));
        field->clear();
        testing::commitText(field, typed);
        if (cancel) {
            // Sent straight to the field and handled before sendEvent() returns, so the renaming
            // state can be checked right after.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &escape);
        } else {
            QTest::keyClick(field, Qt::Key_Return);
        }
        QVERIFY(!editor()->renaming());
        QCOMPARE(editor()->current()->name, name);
        QCOMPARE(editor()->undoCount(), steps);
    }

    void renameAfterUndoChangesNothing() {
        // Gives undo() a step to take back while the rename is still open.
        editor()->nudge(1, 0);
        editor()->renameScreen(1);
        editor()->setRenameText(QStringLiteral("新名字"));
        editor()->undo();  // the screen object being renamed is replaced
        editor()->finishRename();
        QCOMPARE(editor()->current()->name, QStringLiteral("屏体 1"));
        // With a media read still pending, a rename must not even start.
        editor()->setPendingReads(1);
        editor()->renameScreen(1);
        QVERIFY(!editor()->renaming());
    }

    // Widths 319 and 3841 and height 239 lie just outside the limits. "1920.0" is refused although
    // its value is whole, because the text itself must be an integer; blanks around it are
    // allowed.
    void canvasSize_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("applied");
        QTest::newRow("960 x 540") << "960" << "540" << true;
        QTest::newRow("blanks around") << " 1280 " << "720" << true;
        QTest::newRow("319") << "319" << "540" << false;
        QTest::newRow("3841") << "3841" << "540" << false;
        QTest::newRow("1920.0") << "1920.0" << "1080" << false;
        QTest::newRow("letters") << "abc" << "1080" << false;
        QTest::newRow("empty") << "" << "1080" << false;
        QTest::newRow("height 239") << "1920" << "239" << false;
    }

    void canvasSize() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(bool, applied);
        // Adds what the resize must treat differently: an annotation, whose points scale, and a
        // rotation, which stays.
        editor()->edit([](Scene &scene) {
            scene.screens.first().rotation = 15;
            scene.annotations.append({QPointF(100, 200), QPointF(300, 400), QStringLiteral("a"), 0xffff0000, 24});
        });
        const Scene before = editor()->scene();
        QSignalSpy notices(editor(), &EffectEditor::notice);
        editor()->setControlText(QStringLiteral("canvasW"), width);
        editor()->setControlText(QStringLiteral("canvasH"), height);
        editor()->applyCanvasSize();
        if (!applied) {
            // A refused size changes nothing at all in the scene and gives exactly one notice.
            QCOMPARE(editor()->scene(), before);
            QCOMPARE(notices.count(), 1);
            QCOMPARE(notices.first().at(0).toString(),
                     QStringLiteral("画布宽度应为 320–3840，高度为 240–3840 的整数。"));
            QCOMPARE(notices.first().at(1).toBool(), true);
            return;
        }
        // Screens and annotation points scale by the new size over the old one. For 960 x 540 both
        // factors are 0.5, so the annotation's end moves from (300, 400) to (150, 200).
        const double sx = width.trimmed().toDouble() / 1920;
        const double sy = height.toDouble() / 1080;
        const ScreenConfig &s = editor()->scene().screens.first();
        const ScreenConfig &b = before.screens.first();
        QCOMPARE(QRectF(s.x, s.y, s.width, s.height), QRectF(b.x * sx, b.y * sy, b.width * sx, b.height * sy));
        QCOMPARE(s.rotation, 15.0);
        // The border width is not scaled with the canvas.
        QCOMPARE(s.border, b.border);
        QCOMPARE(editor()->scene().annotations.first().end, QPointF(300 * sx, 400 * sy));
        // The field text is rewritten without its blanks, so " 1280 " becomes "1280".
        QCOMPARE(editor()->controlText(QStringLiteral("canvasW")), width.trimmed());
        refresh();
        QCOMPARE(m_screen->workspace()->scenePanel()->canvasWidth()->text(), width.trimmed());
    }
};

REGISTER_TEST(ScreenListTest)
#include "test_screen_list.moc"
