/*
 * Drives the shortcut dialog with clicks and key events and checks what it shows, what it accepts
 * and what it hands to its save callback. Each test opens the dialog over a fresh window, and
 * open() wires the callback to recordSave, which notes the pair in the shared SaveLog and can be
 * told to wait or to throw. A row's button starts a capture, keys sent to the dialog's body end it
 * or leave a message, and only the save button calls the callback. Tests set the log's switches
 * before they press save.
 */
#include "app/settings/edit_shortcuts_dialog.h"
#include "app/settings/settings_parts.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "support/dialog_test.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QCoroTimer>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

struct SaveLog {
    // Every attempt is noted, failed ones too, so the size tells how often the dialog called the
    // callback.
    QList<EditShortcuts> pairs;
    bool fail = false;
    // Keeps the save unfinished long enough for a test to look at the dialog meanwhile. With 0 the
    // task never suspends.
    int delayMs = 0;
};

// The log and the pair are taken by value, so that the coroutine's frame owns them while it waits
// for the timer. References could dangle by the time it resumes.
QCoro::Task<> recordSave(std::shared_ptr<SaveLog> log, EditShortcuts pair) {
    if (log->delayMs > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(log->delayMs);
        co_await timer;
    }
    // Noted before the throw, so that a failed save still leaves its pair in the log.
    log->pairs << pair;
    if (log->fail) throw std::runtime_error("disk full");
}

QString rowText(EditShortcutsDialog *state, EditShortcutsDialog::Row row) {
    return state->rowButton(row)->config().trailingText;
}

}  // namespace

class EditShortcutsDialogTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<SaveLog> m_log;
    // Replaced by each open(); done turns true once the dialog has closed.
    std::shared_ptr<DialogOutcome> m_outcome;

    // Opens the dialog with the given pair and returns its state object, found through the content
    // of the topmost route. The callback captures the shared log and not the test object.
    EditShortcutsDialog *open(EditShortcuts value = defaultEditShortcuts()) {
        auto log = m_log;
        m_outcome = openAppDialog(
            m_window.get(),
            [value, log](DialogRoute *route) {
                return EditShortcutsDialog::build(route, value,
                                                  [log](EditShortcuts pair) { return recordSave(log, pair); });
            },
            false);
        return EditShortcutsDialog::of(testing::topRoute(m_window.get())->content());
    }
    // The widget that has the focus during a capture. Keys are sent to it directly, so the tests
    // do not depend on the window being active.
    QWidget *keyTarget(EditShortcutsDialog *state) { return state->dialog()->bodyArea()->widget(); }

private slots:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 640);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_log = std::make_shared<SaveLog>();
    }
    void cleanup() { m_window.reset(); }

    void rowsShowTheBindingsWithLinuxNames() {
        EditShortcutsDialog *state = open();
        QCOMPARE(testing::topTitle(m_window.get()), QStringLiteral("快捷键设置"));
        QCOMPARE(rowText(state, EditShortcutsDialog::Row::Undo), QStringLiteral("Ctrl + Z"));
        QCOMPARE(rowText(state, EditShortcutsDialog::Row::Redo), QStringLiteral("Ctrl + Shift + Z"));
        QCOMPARE(state->rowButton(EditShortcutsDialog::Row::Undo)->accessibleName(), QStringLiteral("撤回"));
        QCOMPARE(state->rowButton(EditShortcutsDialog::Row::Redo)->accessibleName(), QStringLiteral("重做"));
        // Gives the event loop a moment before the picture is taken. The picture is only saved,
        // not compared.
        QTest::qWait(20);
        m_window->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("shortcuts-dialog")));
    }

    void captureRefusesWhatCannotBeAShortcut() {
        EditShortcutsDialog *state = open();
        state->rowButton(EditShortcutsDialog::Row::Undo)->click();
        QCOMPARE(state->capturing(), std::optional(EditShortcutsDialog::Row::Undo));
        QCOMPARE(rowText(state, EditShortcutsDialog::Row::Undo), QStringLiteral("请按下快捷键"));
        // A half-finished capture cannot be saved, but it can still be reset.
        QVERIFY(!state->saveButton()->isEnabled());
        QVERIFY(state->resetButton()->isEnabled());
        QWidget *target = keyTarget(state);
        QCOMPARE(m_window->focusWidget(), target);  // the keys go to it once the window is active

        // A modifier on its own keeps waiting without a word.
        QTest::keyPress(target, Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(state->message(), std::nullopt);
        // Shift alone is not enough for a shortcut, so the dialog asks for one of the other
        // modifiers.
        QTest::keyClick(target, Qt::Key_Z, Qt::ShiftModifier);
        QCOMPARE(state->message(), std::optional(QStringLiteral("请同时按住 Ctrl、Super 或 Alt。")));
        // This is redo's present binding, so undo may not take it.
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(state->message(), std::optional(QStringLiteral("这个快捷键已被占用。")));
        state->dialog()->grab().save(
            testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("shortcuts-dialog-taken")));
        // Ctrl + "," is the settings menu's.
        QTest::keyClick(target, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(state->message(), std::optional(QStringLiteral("这个快捷键已被占用。")));
        // None of the refusals ended the capture: the user can go on trying without pressing the
        // row again.
        QCOMPARE(state->capturing(), std::optional(EditShortcutsDialog::Row::Undo));
        // With Shift the comma arrives as "<"; it is still the comma key.
        QTest::keyClick(target, Qt::Key_Less, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(state->capturing(), std::nullopt);
        // An accepted key also clears the message of the refusal before it.
        QCOMPARE(state->message(), std::nullopt);
        QCOMPARE(encodeBinding(state->value().undo), QStringLiteral("44,0,1,0,1"));
        QCOMPARE(rowText(state, EditShortcutsDialog::Row::Undo), QStringLiteral("Ctrl + Shift + ,"));
        QVERIFY(state->saveButton()->isEnabled());

        // Escape only ends the capture.
        state->rowButton(EditShortcutsDialog::Row::Redo)->click();
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(state->capturing(), std::nullopt);
        QCOMPARE(state->value().redo, defaultEditShortcuts().redo);
        // Escape was used up by the capture and did not reach the dialog as a request to close.
        QVERIFY(!testing::topRoute(m_window.get())->isFinished());
        QVERIFY(m_log->pairs.isEmpty());
    }

    // Reset changes only the pair held by the dialog. Without a press on save, closing drops it.
    void resetThenCloseSavesNothing() {
        KeyBinding altZ{'z', false, false, true, false};
        EditShortcutsDialog *state = open({altZ, defaultEditShortcuts().redo});
        QCOMPARE(rowText(state, EditShortcutsDialog::Row::Undo), QStringLiteral("Alt + Z"));
        state->resetButton()->click();
        QCOMPARE(state->value(), defaultEditShortcuts());
        state->dialog()->closeButton()->click();
        QTRY_VERIFY(m_outcome->done);
        QVERIFY(m_log->pairs.isEmpty());
    }

    void savingHandsOverThePairAndCloses() {
        // The 100 ms leave room for the checks below while isSaving() is true. With no delay the
        // save would be over before they ran.
        m_log->delayMs = 100;
        EditShortcutsDialog *state = open();
        state->saveButton()->click();
        QVERIFY(state->isSaving());
        // While saving nothing closes the dialog and nothing can be pressed.
        QVERIFY(!state->dialog()->closeButton()->isEnabled());
        // A pop from code is refused as well, not just the close button.
        QVERIFY(!testing::topRoute(m_window.get())->pop());
        QVERIFY(!state->resetButton()->isEnabled());
        QVERIFY(!state->rowButton(EditShortcutsDialog::Row::Undo)->isEnabled());
        QTRY_VERIFY(m_outcome->done);
        // Exactly one pair, although it equals the defaults: an unchanged pair is saved too.
        QCOMPARE(m_log->pairs, QList<EditShortcuts>{defaultEditShortcuts()});
    }

    void aFailedSaveKeepsTheDialogAndThePair() {
        m_log->fail = true;
        EditShortcutsDialog *state = open();
        state->rowButton(EditShortcutsDialog::Row::Redo)->click();
        QTest::keyClick(keyTarget(state), Qt::Key_Y, Qt::ControlModifier);
        state->saveButton()->click();
        // The exception thrown by recordSave surfaces as this message, after which the dialog is
        // usable again.
        QTRY_COMPARE(state->message(), std::optional(QStringLiteral("快捷键保存失败，请重试。")));
        QVERIFY(!m_outcome->done);
        QVERIFY(!state->isSaving());
        // The captured Ctrl + Y (121 is "y") survives the failure, so a second press on save would
        // send the same pair.
        QCOMPARE(encodeBinding(state->value().redo), QStringLiteral("121,0,1,0,0"));
        QVERIFY(state->saveButton()->isEnabled());
        QVERIFY(state->dialog()->closeButton()->isEnabled());
        // One attempt only: the dialog does not retry by itself.
        QCOMPARE(m_log->pairs.size(), 1);
    }
};

REGISTER_TEST(EditShortcutsDialogTest)
#include "test_edit_shortcuts_dialog.moc"
