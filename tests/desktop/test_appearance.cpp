/*
 * Tests the appearance setting as a file and as a dialog. The file tests go through
 * AppearancePreferences in a temporary directory. In the dialog tests a click reaches the callback
 * given in open(), which logs the value in m_changes and writes it to m_holder, and the selection
 * is then read back from the cards and swatches. The theme is global to the process, so cleanup()
 * puts the light one back. Screenshots are saved for a person to look at and compared with
 * nothing.
 */
#include "app/services/preference_file.h"
#include "app/settings/appearance_dialog.h"
#include "app/settings/appearance_preferences.h"
#include "app/theme/theme_host.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/color_picker.h"
#include "app/widgets/workbench_buttons.h"
#include "support/async_test.h"
#include "support/dialog_test.h"
#include "support/file_bytes.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

// Lets the enum travel through the data tables as a column type; the macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(AppearanceMode)

namespace {

// Written as alpha, red, green, blue, the same order as the eight digits in the preference file.
const QColor kPurple = QColor::fromRgba(0xFF8652BE);
const QColor kTeal = QColor::fromRgba(0xFF178789);

}  // namespace

class AppearanceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // A child of m_window, deleted with it in cleanup() and made anew in init().
    AppearanceHolder *m_holder = nullptr;
    QList<Appearance> m_changes;

    AppearanceDialog *open() {
        openAppDialog(m_window.get(), [this](DialogRoute *route) {
            return AppearanceDialog::build(route, m_holder, [this](const Appearance &value) {
                // Logged first, then written back: the next choice builds on this value, so a
                // swatch pressed after the light card reports its colour together with Light.
                m_changes << value;
                m_holder->setValue(value);
            });
        });
        return AppearanceDialog::of(testing::topRoute(m_window.get())->content());
    }
    // One flag per swatch in display order; an unset selected counts as false. Index 0 is the
    // default, 2 purple, 3 teal and 7 the custom colour.
    QList<bool> selectedSwatches(AppearanceDialog *dialog) {
        QList<bool> selected;
        for (AppButton *swatch : dialog->swatches())
            selected << swatch->config().selected.value_or(false);
        return selected;
    }

private slots:
    void init() {
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_holder = new AppearanceHolder(m_window.get());
        m_changes.clear();
    }
    void cleanup() {
        m_window.reset();
        // The window goes first, so no dialog is left to follow this change of theme.
        ThemeHost::global().setTheme(appLightTheme());
    }

    void theFileReads_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<AppearanceMode>("mode");
        QTest::addColumn<QString>("accent");  // "#rrggbb", empty for none
        // An empty file is no error; it reads as the system mode without an accent.
        QTest::newRow("empty") << QByteArray() << AppearanceMode::System << "";
        QTest::newRow("light") << QByteArray("light") << AppearanceMode::Light << "";
        // The accent needs exactly eight digits. A bad second line costs only the accent, and the
        // mode from the first line stays.
        QTest::newRow("six digits") << QByteArray("dark\n8652be") << AppearanceMode::Dark << "";
        QTest::newRow("dark, purple lower case") << QByteArray("dark\nff8652be") << AppearanceMode::Dark << "#8652be";
        QTest::newRow("dark, purple upper case") << QByteArray("dark\r\nFF8652BE") << AppearanceMode::Dark << "#8652be";
        // The alpha digits must be there but their value is dropped: 00178789 reads as an opaque
        // #178789.
        QTest::newRow("teal with 00 alpha") << QByteArray("light\n00178789") << AppearanceMode::Light << "#178789";
        QTest::newRow("light between blanks")
            << QByteArray("  light \t\nff8652be ") << AppearanceMode::Light << "#8652be";
        // The mode word is case-sensitive although the hex digits are not. An unknown word falls
        // back to System and leaves the accent on the next line in force.
        QTest::newRow("capital Light") << QByteArray("Light\nff8652be") << AppearanceMode::System << "#8652be";
        QTest::newRow("system") << QByteArray("system") << AppearanceMode::System << "";
        QTest::newRow("another word") << QByteArray("sepia") << AppearanceMode::System << "";
        QTest::newRow("seven digits") << QByteArray("dark\nf8652be") << AppearanceMode::Dark << "";
        QTest::newRow("nine digits") << QByteArray("dark\nfff8652be") << AppearanceMode::Dark << "";
        // Only bare digits count, so a prefix known from CSS or C makes the accent absent.
        QTest::newRow("number sign") << QByteArray("dark\n#ff8652be") << AppearanceMode::Dark << "";
        QTest::newRow("0x prefix") << QByteArray("dark\n0xff8652be") << AppearanceMode::Dark << "";
        QTest::newRow("third line ignored") << QByteArray("dark\nff8652be\nzzz") << AppearanceMode::Dark << "#8652be";
    }
    void theFileReads() {
        QFETCH(QByteArray, bytes);
        QFETCH(AppearanceMode, mode);
        QFETCH(QString, accent);
        QTemporaryDir dir;
        QVERIFY(testing::writeFileBytes(dir.filePath(QStringLiteral("appearance")), bytes));
        auto out = testing::start(AppearancePreferences(dir.path()).read());
        QTRY_VERIFY(out->done);
        // Malformed content must not surface as an error: each row, however odd, yields a value.
        QVERIFY(!out->error);
        QCOMPARE(out->value->mode, mode);
        // name() gives "#rrggbb" without the alpha, which is why the alpha gets its own check
        // below.
        QCOMPARE(out->value->accent ? out->value->accent->name() : QString(), accent);
        if (out->value->accent) QCOMPARE(out->value->accent->alpha(), 255);
    }

    void theFileIsWrittenExactly_data() {
        QTest::addColumn<AppearanceMode>("mode");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QByteArray>("bytes");
        // The accent is written in lower case with its alpha in front. Without an accent there is
        // no second line, and no newline ends the file in either case.
        QTest::newRow("light, purple") << AppearanceMode::Light << "#8652be" << QByteArray("light\nff8652be");
        QTest::newRow("light, default") << AppearanceMode::Light << "" << QByteArray("light");
        QTest::newRow("system") << AppearanceMode::System << "" << QByteArray("system");
        QTest::newRow("dark, teal") << AppearanceMode::Dark << "#178789" << QByteArray("dark\nff178789");
    }
    void theFileIsWrittenExactly() {
        QFETCH(AppearanceMode, mode);
        QFETCH(QString, accent);
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        Appearance value;
        value.mode = mode;
        if (!accent.isEmpty()) value.accent = QColor(accent);
        // The directory "new" does not exist yet, so write() has to create it before the file.
        auto out = testing::start(AppearancePreferences(dir.filePath(QStringLiteral("new"))).write(value));
        QTRY_VERIFY(out->done);
        QVERIFY(!out->error);
        QCOMPARE(testing::fileBytes(dir.filePath(QStringLiteral("new/appearance"))), bytes);
    }

    void aPresetReadFromTheFileSelectsItsSwatch() {
        m_holder->setValue({QColor::fromRgba(0xFF8652BE), AppearanceMode::Dark});
        AppearanceDialog *dialog = open();
        // The colour from the holder equals the preset at index 2, so that swatch is selected and
        // not the custom one at index 7.
        QCOMPARE(selectedSwatches(dialog), (QList<bool>{false, false, true, false, false, false, false, false}));
        // The cards stand in the order System, Light, Dark.
        QCOMPARE(dialog->modeCards().at(2)->config().selected, std::optional(true));
        QCOMPARE(dialog->swatches().at(2)->accessibleName(), QStringLiteral("紫色"));
        QCOMPARE(dialog->swatches().at(2)->toolTip(), QStringLiteral("紫色"));
        QCOMPARE(dialog->swatches().at(7)->accessibleName(), QStringLiteral("自定强调色"));
    }

    void pressingCardsAndSwatchesReportsTheChoice() {
        AppearanceDialog *dialog = open();
        QCOMPARE(testing::topTitle(m_window.get()), QStringLiteral("外观"));
        QCOMPARE(selectedSwatches(dialog).first(), true);  // "默认"
        dialog->modeCards().at(1)->click();
        dialog->swatches().at(2)->click();
        dialog->swatches().at(0)->click();
        QCOMPARE(m_changes.size(), 3);
        // Each report carries the whole setting: Light alone, then purple with Light kept, then no
        // accent with Light still kept.
        QCOMPARE(m_changes[0], (Appearance{std::nullopt, AppearanceMode::Light}));
        QCOMPARE(m_changes[1], (Appearance{kPurple, AppearanceMode::Light}));
        QCOMPARE(m_changes[2], (Appearance{std::nullopt, AppearanceMode::Light}));
        QCOMPARE(dialog->modeCards().at(1)->config().selected, std::optional(true));
        QCOMPARE(dialog->modeCards().at(0)->config().selected, std::optional(false));
    }

    void aCustomAccentComesFromThePickerWithoutOpacity() {
        AppearanceDialog *dialog = open();
        // The last swatch opens the picker above this dialog, so the top route is the picker's
        // until it is confirmed.
        dialog->swatches().at(7)->click();
        QCOMPARE(testing::topTitle(m_window.get()), QStringLiteral("自定强调色"));
        auto *picker = testing::topRoute(m_window.get())->findChild<ColorPicker *>();
        QVERIFY(picker);
        QVERIFY(!picker->config().showOpacity);
        // The slider may be missing or merely hidden; both count as not offered.
        QVERIFY(!picker->opacitySlider() || !picker->opacitySlider()->isVisible());
        QCOMPARE(picker->width(), 450);
        m_window->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("appearance-picker")));
        // A picked colour equal to a preset shows as that preset.
        QGuiApplication::clipboard()->setText(QStringLiteral("#178789"));
        // Ctrl+V takes the colour from the clipboard text set above. It changes only the picker's
        // working colour; the report comes with the confirm button.
        QTest::keyClick(picker, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(picker->workingColor().rgba(), kTeal.rgba());
        picker->confirmButton()->click();
        // Polled, because the picker's answer may need the event loop to arrive. Exactly one
        // change also shows that pasting reported nothing by itself.
        QTRY_COMPARE(m_changes.size(), 1);
        QCOMPARE(m_changes[0].accent->rgba(), kTeal.rgba());
        QCOMPARE(selectedSwatches(dialog), (QList<bool>{false, false, false, true, false, false, false, false}));
        // Another colour is the custom one.
        m_holder->setValue({QColor(0x12, 0x34, 0x56), AppearanceMode::System});
        // The holder was set directly, without a click, so this also shows that the open dialog
        // follows it. #123456 equals no preset, which leaves index 7.
        QCOMPARE(selectedSwatches(dialog), (QList<bool>{false, false, false, false, false, false, false, true}));
    }

    void theDialogLooksRightInLightAndDark() {
        m_holder->setValue({kPurple, AppearanceMode::Light});
        open();
        // Runs the event loop briefly, so that pending layout and paint events are done before the
        // picture is taken.
        QTest::qWait(20);
        m_window->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("appearance-light")));
        // Setting the holder to Dark does not switch the theme in this test, so both are changed
        // by hand.
        ThemeHost::global().setTheme(
            withWorkbenchColors(themeWithAccent(appDarkTheme(), kPurple), WorkbenchColors::dark()));
        m_holder->setValue({kPurple, AppearanceMode::Dark});
        QTest::qWait(20);
        m_window->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("appearance-dark")));
        // Narrow: two cards per row, the swatches below their heading.
        m_window->resize(380, 700);
        QTest::qWait(20);
        m_window->grab().save(testing::shotPath(QStringLiteral("desktop-shots"), QStringLiteral("appearance-narrow")));
    }
};

REGISTER_TEST(AppearanceTest)
#include "test_appearance.moc"
