/*
 * Checks how the undo and redo shortcuts turn into text, labels and key-event matches, and how the
 * pair is kept in a file. A binding is written as a key id and four flags, and the key-event and
 * file tests compare that text, so they lean on the round trip tested first. The file tests run
 * the read and write tasks of EditShortcutPreferences through testing::start and wait for done. A
 * pair that cannot be used reads as the defaults, while a byte that is not UTF-8 or a folder that
 * cannot be made ends in PreferenceFileError.
 */
#include "app/services/preference_file.h"
#include "app/settings/edit_shortcut_preferences.h"
#include "app/settings/edit_shortcuts.h"
#include "support/async_test.h"
#include "support/file_bytes.h"
#include "support/test_registry.h"

#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

// Lets a KeyBinding be stored in the data columns below. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(KeyBinding)

namespace {

// Bit 32 is set above the low value 0x1B, which gives 4294967296 + 27 = 4294967323, the number in
// the Escape rows.
constexpr quint64 kEscape = 0x10000001BULL;

// The arguments follow the order of the text fields: key, control, meta, alt, shift. Going by the
// rows below, the meta flag is the one shown as Ctrl and set by Qt::ControlModifier, and the
// control flag is shown as Super. Ctrl + Z is therefore 122,0,1,0,0 and not 122,1,0,0,0.
KeyBinding binding(quint64 key, bool control, bool meta, bool alt, bool shift) {
    return KeyBinding{key, control, meta, alt, shift};
}

}  // namespace

class EditShortcutsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Puts the bytes into the file that the preferences read and returns the pair they make of it.
    // The folder is shared by all rows, so the file is truncated each time. An error is flattened
    // to an empty EditShortcuts here; a test that cares about the error has to start the read
    // itself.
    EditShortcuts readFile(const QByteArray &bytes) {
        QFile file(m_dir.filePath(QStringLiteral("edit-shortcuts")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
        auto out = testing::start(EditShortcutPreferences(m_dir.path()).read());
        // QTRY_VERIFY leaves its function with a plain return, which a function with a result
        // cannot contain. Inside the lambda it compiles, but a timeout only leaves the lambda and
        // the lines below still run.
        [&] { QTRY_VERIFY(out->done); }();
        if (out->error || !out->value) return {};
        return *out->value;
    }

private slots:
    void textFormRoundTrips_data() {
        QTest::addColumn<KeyBinding>("binding");
        QTest::addColumn<QString>("text");
        QTest::newRow("primary+Z") << defaultEditShortcuts().undo << "122,0,1,0,0";
        QTest::newRow("primary+Shift+Z") << defaultEditShortcuts().redo << "122,0,1,0,1";
        QTest::newRow("all modifiers") << binding('a', true, true, true, true) << "97,1,1,1,1";
        QTest::newRow("Alt+comma") << binding(',', false, false, true, false) << "44,0,0,1,0";
        QTest::newRow("Super+Escape") << binding(kEscape, true, false, false, false) << "4294967323,1,0,0,0";
    }
    void textFormRoundTrips() {
        QFETCH(KeyBinding, binding);
        QFETCH(QString, text);
        QCOMPARE(encodeBinding(binding), text);
        QCOMPARE(decodeBinding(text), std::optional<KeyBinding>(binding));
    }

    void decodeRefusesBadText_data() {
        QTest::addColumn<QString>("text");
        // Shift does not count as a modifier on its own: one of the other three flags must be 1.
        QTest::newRow("shift alone") << "122,0,0,0,1";
        QTest::newRow("no modifier") << "122,0,0,0,0";
        QTest::newRow("four fields") << "122,0,1,0";
        QTest::newRow("six fields") << "122,0,1,0,0,0";
        QTest::newRow("flag 2") << "122,0,2,0,0";
        QTest::newRow("not a number") << "z,0,1,0,0";
        QTest::newRow("blank inside") << "122, 0,1,0,0";
        // 90 is "Z". Letters are stored by their lower-case code, so only 122 stands for that key.
        QTest::newRow("upper-case letter id") << "90,0,1,0,0";
        // This is bit 32 with nothing below it. A number of the special range is not enough, the
        // key itself has to be known.
        QTest::newRow("unknown special key") << "4294967296,0,1,0,0";
        QTest::newRow("negative") << "-122,0,1,0,0";
        QTest::newRow("empty") << "";
    }
    void decodeRefusesBadText() {
        QFETCH(QString, text);
        QCOMPARE(decodeBinding(text), std::nullopt);
    }

    void labelsUseTheLinuxNames_data() {
        QTest::addColumn<KeyBinding>("binding");
        QTest::addColumn<QString>("label");
        QTest::newRow("undo") << defaultEditShortcuts().undo << "Ctrl + Z";
        QTest::newRow("redo") << defaultEditShortcuts().redo << "Ctrl + Shift + Z";
        QTest::newRow("Alt+Z") << binding('z', false, false, true, false) << "Alt + Z";
        // The label has its own order, with Ctrl (the meta flag) before Super (the control flag),
        // unlike the text form.
        QTest::newRow("all") << binding('a', true, true, true, true) << "Ctrl + Super + Alt + Shift + A";
        QTest::newRow("F5") << binding(0x100000805ULL, false, true, false, false) << "Ctrl + F5";
    }
    void labelsUseTheLinuxNames() {
        QFETCH(KeyBinding, binding);
        QFETCH(QString, label);
        QCOMPARE(bindingLabel(binding), label);
    }

    void keyEventsMakeBindings_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << int(Qt::ControlModifier) << "122,0,1,0,0";
        QTest::newRow("Super+Z") << int(Qt::Key_Z) << int(Qt::MetaModifier) << "122,1,0,0,0";
        // Shift + "," arrives as "<": it is the comma key with Shift.
        QTest::newRow("Ctrl+Shift+comma")
            << int(Qt::Key_Less) << int(Qt::ControlModifier | Qt::ShiftModifier) << "44,0,1,0,1";
        // Modifiers that have no flag in a binding are dropped and do not make the event unusable.
        QTest::newRow("keypad flag ignored")
            << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::KeypadModifier) << "122,0,1,0,0";
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::AltModifier) << "4294967323,0,0,1,0";
    }
    void keyEventsMakeBindings() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        const auto made = bindingForKeyEvent(event);
        QVERIFY(made);
        QCOMPARE(encodeBinding(*made), text);
    }

    void onlyAFreshPressWithExactModifiersTriggers() {
        const KeyBinding undo = defaultEditShortcuts().undo;
        QVERIFY(keyEventTriggers(QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier), undo));
        // The empty fourth argument is the event's text and the true after it marks an
        // auto-repeat, so holding the keys down does not trigger again and again.
        QVERIFY(!keyEventTriggers(QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, {}, true), undo));
        QVERIFY(
            !keyEventTriggers(QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier), undo));
        QVERIFY(!keyEventTriggers(QKeyEvent(QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier), undo));
        // A modifier key alone gives no binding, even though its own modifier is reported as held.
        QVERIFY(!bindingForKeyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier)));
    }

    void theFileReadsAsTwoDifferentBindings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("redo");
        QTest::newRow("two lines") << QByteArray("122,1,0,0,0\n121,1,0,0,0") << "122,1,0,0,0" << "121,1,0,0,0";
        QTest::newRow("one final line feed") << QByteArray("122,1,0,0,0\n121,1,0,0,0\n") << "122,1,0,0,0"
                                             << "121,1,0,0,0";
        QTest::newRow("carriage returns") << QByteArray("122,1,0,0,0\r\n121,1,0,0,0") << "122,1,0,0,0"
                                          << "121,1,0,0,0";
        // Undo and redo must differ. Equal lines are each valid, yet the pair is given up and redo
        // comes back with Shift.
        QTest::newRow("equal lines") << QByteArray("122,0,1,0,0\n122,0,1,0,0") << "122,0,1,0,0" << "122,0,1,0,1";
        // One line feed at the end is accepted, a second one makes an extra blank line and spoils
        // the file.
        QTest::newRow("final blank line") << QByteArray("122,1,0,0,0\n121,1,0,0,0\n\n") << "122,0,1,0,0"
                                          << "122,0,1,0,1";
        // The first line is good here, but undo still reads as 122,0,1,0,0 and not 122,1,0,0,0:
        // one bad line discards both.
        QTest::newRow("shift alone") << QByteArray("122,1,0,0,0\n122,0,0,0,1") << "122,0,1,0,0" << "122,0,1,0,1";
        QTest::newRow("no modifier") << QByteArray("122,0,0,0,0\n121,1,0,0,0") << "122,0,1,0,0" << "122,0,1,0,1";
        QTest::newRow("one line") << QByteArray("122,1,0,0,0") << "122,0,1,0,0" << "122,0,1,0,1";
        QTest::newRow("untrimmed") << QByteArray("122,1,0,0,0 \n121,1,0,0,0") << "122,0,1,0,0" << "122,0,1,0,1";
        QTest::newRow("empty") << QByteArray() << "122,0,1,0,0" << "122,0,1,0,1";
    }
    void theFileReadsAsTwoDifferentBindings() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, undo);
        QFETCH(QString, redo);
        const EditShortcuts read = readFile(bytes);
        QCOMPARE(encodeBinding(read.undo), undo);
        QCOMPARE(encodeBinding(read.redo), redo);
    }

    // Uses a folder of its own, since the shared one may hold a file from an earlier row.
    void aMissingFileReadsAsTheDefaultsAndABadOneFails() {
        QTemporaryDir empty;
        auto out = testing::start(EditShortcutPreferences(empty.path()).read());
        QTRY_VERIFY(out->done);
        QVERIFY(!out->error);
        QCOMPARE(*out->value, defaultEditShortcuts());
        QFile file(empty.filePath(QStringLiteral("edit-shortcuts")));
        file.open(QIODevice::WriteOnly);
        // The first line is valid, so the failure comes from the byte 0xFF, which cannot occur in
        // UTF-8. Bad wording falls back to the defaults, bad encoding is an error.
        file.write("122,0,1,0,0\n\xff");
        file.close();
        out = testing::start(EditShortcutPreferences(empty.path()).read());
        QTRY_VERIFY(out->done);
        QVERIFY(testing::failureAs<PreferenceFileError>(out->error));
    }

    void theDefaultFileHoldsTheTwoLinesWithoutAFinalLineFeed() {
        QTemporaryDir dir;
        // Neither level of this path exists yet, so the write has to create both.
        const QString folder = dir.filePath(QStringLiteral("support/nested"));
        auto out = testing::start(EditShortcutPreferences(folder).write(defaultEditShortcuts()));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->error);
        QCOMPARE(testing::fileBytes(folder + QStringLiteral("/edit-shortcuts")),
                 QByteArray("122,0,1,0,0\n122,0,1,0,1"));
        // Only the file is left behind, no temporary folder.
        QCOMPARE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("edit-shortcuts")});
    }

    void aWriteThatCannotHappenFails() {
        QTemporaryDir dir;
        // A plain file where the folder should be.
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        blocker.open(QIODevice::WriteOnly);
        blocker.close();
        // The write must report the failure through the task's error, which is what a caller can
        // show to the user.
        auto out = testing::start(EditShortcutPreferences(blocker.fileName()).write(defaultEditShortcuts()));
        QTRY_VERIFY(out->done);
        QVERIFY(testing::failureAs<PreferenceFileError>(out->error));
    }
};

// The class has Q_OBJECT in a .cpp file, so its moc output is included after it.
REGISTER_TEST(EditShortcutsTest)
#include "test_edit_shortcuts.moc"
