// The workspace's keyboard map with the default and changed bindings.
#include "app/effect/screen/effect_workspace.h"
#include "app/effect/screen/led_panel_inspector.h"
#include "app/effect/screen/scene_canvas.h"
#include "app/widgets/app_popover.h"  // SelectField keeps a QPointer to its menu
#include "app/widgets/number_field.h"
#include "app/widgets/select_field.h"
#include "effect_screen/editor_test_support.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace effect;
using namespace editortest;

// Sends key events to an EffectScreen and judges the result by the current screen's position, the
// undo count and the scene's contents. Before each test, init() builds a fresh screen, waits for
// its window to be active, applies the default bindings through activate() and puts the focus on
// the workspace. That order matters because key() delivers to the focused widget. Tests of changed
// bindings call activate() again with their own table. The later tests move the focus to other
// controls to check who gets the key first.
class KeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<EffectScreen> m_screen;
    EffectEditor *editor() { return m_screen->editor(); }
    QWidget *keys() { return m_screen->workspace(); }
    // Reads the current screen again on each call, so a start value kept in a test is a snapshot.
    // Call it only while a screen is selected, because the result of current() is dereferenced.
    double x() { return editor()->current()->x; }

    // Sends just a press, with no release, and takes the auto-repeat flag directly, so a held key
    // can be imitated without waiting for the system's repeat. Without a focused widget the event
    // goes to the workspace itself.
    void key(int k, Qt::KeyboardModifiers modifiers = {}, bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyPress, k, modifiers, QString(), autoRepeat);
        // sendEvent runs the handlers before it returns, so callers can compare the scene on the
        // next line, and the event may live on the stack.
        QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : keys(), &event);
    }

private slots:
    void init() {
        m_screen = std::make_unique<EffectScreen>(nullptr);
        m_screen->resize(1200, 800);
        m_screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
        m_screen->activateWindow();
        // Keyboard focus is granted only in an active window, so setFocus() below would not take
        // effect reliably without this wait.
        QVERIFY(QTest::qWaitForWindowActive(m_screen.get()));
        activate(*m_screen);
        keys()->setFocus();
        QTRY_VERIFY(keys()->hasFocus());
    }
    void cleanup() { m_screen.reset(); }

    void defaultBindings() {
        const double start = x();
        key(Qt::Key_Right);
        // The steps below go from start to start + 1 with the arrow, back with Ctrl+Z, forward
        // with Ctrl+Y, back again, and forward with Ctrl+Shift+Z. Both redo bindings are thus
        // tried with something to redo.
        QCOMPARE(x(), start + 1);
        key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(x(), start);
        key(Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(x(), start + 1);
        key(Qt::Key_Z, Qt::ControlModifier);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(x(), start + 1);
        // Exact modifiers: Ctrl+Alt+Z is no undo.
        key(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
        // An undo step is still available here, so a wrongly matched Ctrl+Alt+Z would show up as x
        // falling back to start.
        QCOMPARE(x(), start + 1);
        // A held key acts once.
        key(Qt::Key_Z, Qt::ControlModifier, true);
        QCOMPARE(x(), start + 1);
    }

    void changedRedoBinding() {
        EditShortcuts shortcuts = defaultEditShortcuts();
        // The braces follow the field order of KeyBinding, so a change to that struct can silently
        // alter which combination is meant.
        shortcuts.redo = KeyBinding{'r', false, true, true, false};  // Ctrl+Alt+R
        activate(*m_screen, shortcuts);
        const double start = x();
        key(Qt::Key_Left);
        key(Qt::Key_Z, Qt::ControlModifier);  // the undo binding is still the default
        QCOMPARE(x(), start);
        key(Qt::Key_Y, Qt::ControlModifier);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        // Both default redo combinations must be dead once redo has its own binding. The step
        // undone above is still waiting, so either of them would have moved x to start - 1.
        QCOMPARE(x(), start);
        key(Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
        // The redo step survived the two presses without effect, and the new binding replays the
        // Left nudge.
        QCOMPARE(x(), start - 1);
    }

    // Bindings the shortcut dialog can record beyond letters: a function key,
    // and a shifted comma (which arrives as "<").
    void bindingsOfAnyKnownKey_data() {
        QTest::addColumn<quint64>("bindingKey");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("qtKey");
        QTest::newRow("F5") << quint64(0x100000805ULL) << false << int(Qt::Key_F5);
        // The expected key is the unshifted comma plus the shift flag, while the event carries
        // Key_Less. The lookup therefore has to turn the shifted character back into its base key.
        QTest::newRow("Shift+comma") << quint64(',') << true << int(Qt::Key_Less);
    }
    void bindingsOfAnyKnownKey() {
        QFETCH(quint64, bindingKey);
        QFETCH(bool, shift);
        QFETCH(int, qtKey);
        // The binding is derived from the same key and modifiers that are pressed further down, so
        // this checks the round trip from recording a combination to matching it.
        const auto table = bindingForKey(qtKey, Qt::ControlModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier));
        QVERIFY(table);
        QCOMPARE(table->key, bindingKey);
        EditShortcuts shortcuts = defaultEditShortcuts();
        shortcuts.undo = *table;
        activate(*m_screen, shortcuts);
        const double start = x();
        key(Qt::Key_Left);
        key(Qt::Key(qtKey), Qt::ControlModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier));
        // Left took x to start - 1. Being back at start proves that the recorded binding ran undo.
        QCOMPARE(x(), start);
    }

    void backspaceWithoutSelectionChangesNothing() {
        // Id 0 matches no screen, which leaves nothing selected.
        editor()->select(0);
        const Scene before = editor()->scene();
        // Built by hand instead of through key(), because the accepted flag has to be read after
        // delivery. QWidget ignores keys it does not handle, so an accepted event means the
        // workspace took Backspace even with nothing to delete.
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QCoreApplication::sendEvent(keys(), &event);
        QVERIFY(event.isAccepted());
        QCOMPARE(editor()->scene(), before);
        // A delete without a target must not leave an empty undo step either.
        QCOMPARE(editor()->undoCount(), 0);
        editor()->select(1);
        key(Qt::Key_Delete);
        QVERIFY(editor()->scene().screens.isEmpty());
    }

    void shiftArrowMovesTenPerPress() {
        const double start = x();
        key(Qt::Key_Right, Qt::ShiftModifier);
        key(Qt::Key_Right, Qt::ShiftModifier, true);
        key(Qt::Key_Right, Qt::ShiftModifier, true);
        // One press and two repeats give 10, not 30, and a single undo step. The next real press
        // brings the total to 20 and the second step.
        QCOMPARE(x(), start + 10);
        QCOMPARE(editor()->undoCount(), 1);
        key(Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(x(), start + 20);
        QCOMPARE(editor()->undoCount(), 2);
        key(Qt::Key_Up);
        // This is an absolute value, so it also depends on the y at which the scene's first screen
        // starts.
        QCOMPARE(editor()->current()->y, 339.0);
    }

    void aFocusedTextFieldKeepsItsKeys() {
        // The workspace is the parent and deletes the field together with the screen in cleanup().
        auto *field = new QLineEdit(keys());
        keys()->layout()->addWidget(field);
        field->show();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        const double start = x();
        // Gives the scene an undo step of its own. Without it, a Ctrl+Z that leaked from the field
        // to the editor would have nothing to undo and go unnoticed.
        editor()->nudge(5, 0);
        QTest::keyClicks(field, QStringLiteral("ab"));
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field->text(), QString());  // the field undid its typing
        QCOMPARE(x(), start + 5);            // the scene did not
        QTest::keyClick(field, Qt::Key_Left);
        QCOMPARE(x(), start + 5);
        // Asks the editor directly: with the flag from editsText() set for this field, keyPress()
        // must report Delete as not handled.
        QVERIFY(!editor()->keyPress({Qt::Key_Delete, {}, false}, EffectWorkspace::editsText(field)));
    }

    // The key map reaches the editor wherever the focus is in the workspace,
    // also where a widget would take the arrows for its own focus moves or
    // steps; a text field keeps them.
    void arrowsMoveTheScreenFromAnyControl_data() {
        // Holds the accessible name or control name to look up, except for "canvas", which the
        // test treats as a case of its own.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("moves");
        QTest::newRow("clicked panel button") << "添加屏体" << true;
        QTest::newRow("clicked inspector button") << "重置当前屏体变形" << true;
        QTest::newRow("pressed canvas") << "canvas" << true;
        QTest::newRow("slider") << "亮度" << true;
        QTest::newRow("closed select") << "形状" << true;
        QTest::newRow("text field") << "X / px" << false;
    }
    void arrowsMoveTheScreenFromAnyControl() {
        QFETCH(QString, focus);
        QFETCH(bool, moves);
        auto *workspace = m_screen->workspace();
        LedPanelInspector *panel = workspace->inspector();
        QWidget *target = nullptr;
        if (focus == QLatin1String("canvas")) {
            SceneCanvas *canvas = workspace->canvasArea()->canvas();
            const ScreenConfig &s = *editor()->current();
            // The centre is in scene units and is multiplied by the canvas scale to get widget
            // pixels. A screen at x 100 with width 200 has its centre at 200, which is pixel 100
            // at a scale of 0.5.
            const QPointF centre(s.x + s.width / 2, s.y + s.height / 2);
            QTest::mouseClick(canvas, Qt::LeftButton, {}, (centre * canvas->scale()).toPoint());
            target = workspace;
        } else if (auto *select = qobject_cast<SelectField *>(panel->control(focus))) {
            // Selects and number fields are tried before the general control case, since the focus
            // belongs on their inner trigger or line edit and not on the outer widget.
            target = select->trigger();
            target->setFocus(Qt::TabFocusReason);
        } else if (auto *number = qobject_cast<NumberField *>(panel->control(focus))) {
            target = number->field()->lineEdit();
            target->setFocus(Qt::MouseFocusReason);
        } else if (QWidget *control = panel->control(focus)) {
            target = control;
            target->setFocus(Qt::TabFocusReason);
        } else {
            // Names that the inspector does not know as controls are looked up among the visible
            // buttons of the whole workspace. These are really clicked, so their action runs
            // before the keys are tested.
            auto *button = testing::findVisibleByAccessibleName<QAbstractButton>(workspace, focus);
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            target = button;
        }
        QVERIFY(target);
        QTRY_VERIFY(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()));
        QWidget *focused = QApplication::focusWidget();
        // A copy taken after the click, because a button may have added or reset a screen. The
        // undo count is taken as a baseline for the same reason.
        const ScreenConfig before = *editor()->current();
        const qsizetype steps = editor()->undoCount();
        QTest::keyClick(focused, Qt::Key_Right);
        QTest::keyClick(focused, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(editor()->current()->x, before.x + (moves ? 1 : 0));
        QCOMPARE(editor()->current()->y, before.y + (moves ? 10 : 0));
        // Right and Shift+Down are separate steps, so a moving case adds two. The text field adds
        // none.
        QCOMPARE(editor()->undoCount(), steps + (moves ? 2 : 0));
        QCOMPARE(QApplication::focusWidget(), focused);  // no focus move either
        if (moves) {
            QTest::keyClick(focused, Qt::Key_Z, Qt::ControlModifier);
            // Only the last step, the move down by 10, is undone.
            QCOMPARE(editor()->current()->y, before.y);
            const qsizetype screens = editor()->scene().screens.size();
            QTest::keyClick(focused, Qt::Key_Delete);
            QCOMPARE(editor()->scene().screens.size(), screens - 1);
        }
    }

    // An open select takes the arrows: Down goes to the next option.
    void anOpenSelectKeepsItsArrows() {
        auto *shape = qobject_cast<SelectField *>(m_screen->workspace()->inspector()->control(QStringLiteral("形状")));
        QVERIFY(shape);
        shape->openMenu();
        QVERIFY(shape->isMenuOpen());
        // The arrows must go to the list itself, so the test waits until the list has the focus.
        QTRY_VERIFY(shape->menuList()->hasFocus());
        const ScreenConfig before = *editor()->current();
        QTest::keyClick(shape->menuList(), Qt::Key_Down);
        QTest::keyClick(shape->menuList(), Qt::Key_Return);
        // Down moves one option on and Return confirms it. The unchanged position below shows that
        // the arrow did not nudge the screen as well.
        QCOMPARE(editor()->current()->shape, Shape::Circle);
        QCOMPARE(editor()->current()->x, before.x);
        QCOMPARE(editor()->current()->y, before.y);
    }

    void escapeDropsTheAnnotationBeingDrawn() {
        editor()->setAnnotationMode(AnnotationMode::Free);
        QVERIFY(editor()->pointerDown({100, 100}, Qt::LeftButton, 1));
        editor()->pointerMove({300, 100}, false);
        key(Qt::Key_Escape);
        QVERIFY(!editor()->drag());
        QVERIFY(!editor()->annotationMode());
        // The mouse button is released after Escape has ended the drag. This late release must not
        // commit the dropped annotation.
        editor()->pointerUp();
        QVERIFY(editor()->scene().annotations.isEmpty());
    }

    void keysWaitWhileInactive() {
        ToolScreenConfig hidden;
        // init() has made the screen active, and a default configuration takes that back.
        m_screen->configure(hidden);
        const double start = x();
        key(Qt::Key_Right);
        QCOMPARE(x(), start);
    }
};

REGISTER_TEST(KeysTest)
#include "test_keys.moc"
