// The colour field and the picker panel.
#include "kit_test_util.h"
#include "support/test_registry.h"
#include "support/async_test.h"

#include "app/widgets/app_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/color_field.h"
#include "app/widgets/color_picker.h"
#include "app/widgets/workbench_buttons.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLabel>
#include <QTest>

#include <memory>

namespace {

// Drives the colour field and the picker it opens with simulated clicks and key sequences, and
// checks what reaches the owner's callback. A click on the field's button puts a dialog route
// under the window; the two finders here reach the picker inside it, swatch clicks change its
// working colour, and the confirm button hands that colour to the callback. Callbacks write into
// locals of the slot by reference, so each check can tell a pick from a report. The slots share no
// state, and those that need a window or a picker build their own.
DialogRoute *openRoute(QWidget *window) {
    for (DialogRoute *r : window->findChildren<DialogRoute *>())
        if (!r->isFinished()) return r;
    return nullptr;
}

// Searches only the route that is still open, so a picker left in a closing dialog is not found.
// Gives null when no route is open or the open one holds no picker.
ColorPicker *openPicker(QWidget *window) {
    DialogRoute *route = openRoute(window);
    return route ? route->findChild<ColorPicker *>() : nullptr;
}

}  // namespace

class TestColors : public QObject {
    Q_OBJECT
private slots:
    void hexText_data();
    void hexText();
    void confirmReportsThePick();
    void closingWithoutConfirmChangesNothing_data();
    void closingWithoutConfirmChangesNothing();
    void pickerWorkingColour();
    void tonalPalette();
    void copyAndPaste();
    void screenshots();
};

void TestColors::hexText_data() {
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("text");
    // fromRgba reads 0xAARRGGBB, so this is 0C2238 at alpha 0x80, and the expected text leaves the
    // 80 out.
    QTest::newRow("alpha hidden") << QColor::fromRgba(0x800C2238) << "#0C2238";
    QTest::newRow("upper case") << QColor(0xABCDEF) << "#ABCDEF";
    QTest::newRow("black") << QColor(Qt::black) << "#000000";
    QTest::newRow("transparent white") << QColor(255, 255, 255, 0) << "#FFFFFF";
}

void TestColors::hexText() {
    QFETCH(QColor, color);
    QFETCH(QString, text);
    // The static formatter and a field built with the same colour must give the same string, so
    // the two cannot drift apart.
    QCOMPARE(ColorField::hexText(color), text);
    ColorField field({QStringLiteral("文字颜色"), color, {}});
    QCOMPARE(field.shownText(), text);
}

void TestColors::confirmReportsThePick() {
    kittest::Window window({900, 700});
    QList<QColor> changes;
    // The callback records the pick but does not give it back to the field, which is what lets the
    // last check tell the owner's colour from the pick.
    auto *field = new ColorField({QStringLiteral("文字颜色"), QColor::fromRgba(0x800C2238),
                                  [&changes](const QColor &c) { changes << c; }},
                                 &window);
    field->setGeometry(20, 20, 240, 70);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(field->button(), Qt::LeftButton);
    // Looked up without waiting, so the dialog has to be open by the time the click returns.
    ColorPicker *picker = openPicker(&window);
    QVERIFY(picker);
    auto *dialog = qobject_cast<AppDialog *>(openRoute(&window)->content());
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("文字颜色"));
    QVERIFY(!dialog->footer());  // no actions
    QCOMPARE(picker->width(), 450);
    QVERIFY(picker->opacitySlider()->isVisible());
    QCOMPARE(picker->workingColor(), QColor::fromRgba(0x800C2238));
    // A second press while the picker is open opens nothing more.
    QTest::mouseClick(field->button(), Qt::LeftButton);
    QCOMPARE(window.findChildren<ColorPicker *>().size(), 1);
    // Pick red: the opacity is kept; nothing is reported yet.
    auto *red = qobject_cast<QAbstractButton *>(picker->primarySwatches().first());
    QTest::mouseClick(red, Qt::LeftButton);
    // The swatch supplies red, green and blue (F4, 43, 36), and the alpha of 0x80 comes from the
    // colour the picker started with.
    QCOMPARE(picker->workingColor(), QColor(0xF4, 0x43, 0x36, 0x80));
    QVERIFY(changes.isEmpty());
    QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
    // The report and the closing may take further turns of the event loop, so both are polled. The
    // count of one also rules out a report per swatch click.
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes.first(), QColor(0xF4, 0x43, 0x36, 0x80));
    QTRY_VERIFY(!openRoute(&window));
    QVERIFY(!field->isPicking());
    // The field shows the owner's colour, not the pick, until told.
    QCOMPARE(field->shownText(), QStringLiteral("#0C2238"));
}

void TestColors::closingWithoutConfirmChangesNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << "close";
    QTest::newRow("barrier") << "barrier";
}

void TestColors::closingWithoutConfirmChangesNothing() {
    QFETCH(QString, how);
    kittest::Window window({900, 700});
    int changes = 0;
    auto *field = new ColorField({QStringLiteral("背景颜色"), QColor(0x112233),
                                  [&changes](const QColor &) { ++changes; }},
                                 &window);
    field->setGeometry(20, 20, 240, 70);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(field->button(), Qt::LeftButton);
    ColorPicker *picker = openPicker(&window);
    // Three primary picks and a tone move the working colour away from #112233, so there is
    // something to discard when the dialog closes.
    for (int i : {3, 7, 11})
        QTest::mouseClick(qobject_cast<QAbstractButton *>(picker->primarySwatches()[i]), Qt::LeftButton);
    QTest::mouseClick(qobject_cast<QAbstractButton *>(picker->toneSwatches()[4]), Qt::LeftButton);
    DialogRoute *route = openRoute(&window);
    // The barrier press at (5, 5) lands in the window's corner, outside the centred dialog.
    if (how == "close")
        QTest::mouseClick(qobject_cast<AppDialog *>(route->content())->closeButton(), Qt::LeftButton);
    else
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    // The count is read only after the route has finished and the field has stopped picking, so a
    // report made during closing would still be caught.
    QTRY_VERIFY(!openRoute(&window));
    QTRY_VERIFY(!field->isPicking());
    QCOMPARE(changes, 0);
    QCOMPARE(field->shownText(), QStringLiteral("#112233"));
}

void TestColors::pickerWorkingColour() {
    QList<QColor> confirmed;
    // The picker stands alone here, without field or dialog. The last value turns opacity off,
    // which hides the slider.
    ColorPicker picker({QColor(0x4B53A1), [&confirmed](const QColor &c) { confirmed << c; }, false});
    picker.setFixedWidth(450);
    picker.show();
    QVERIFY(!picker.opacitySlider()->isVisible());
    QCOMPARE(picker.primarySwatches().size(), 19);
    QCOMPARE(picker.toneSwatches().size(), 13);
    QCOMPARE(picker.primarySwatches()[4]->accessibleName(), QStringLiteral("#3F51B5"));
    QCOMPARE(picker.primarySwatches()[0]->size(), QSize(40, 40));
    // Picks change the working colour only; a new colour from the owner does
    // not reset it.
    QTest::mouseClick(qobject_cast<QAbstractButton *>(picker.primarySwatches()[9]), Qt::LeftButton);
    QCOMPARE(picker.workingColor(), QColor(0x4CAF50));
    // This is a copy, so changing its colour does nothing until applyConfig takes it.
    auto c = picker.config();
    c.color = QColor(Qt::red);
    picker.applyConfig(c);
    QCOMPARE(picker.workingColor(), QColor(0x4CAF50));
    // The tonal palette follows the chosen swatch; a tone pick keeps it.
    const QList<QColor> tones = ColorPicker::tonalPalette(QColor(0x4CAF50));
    QCOMPARE(picker.toneSwatches()[3]->accessibleName(), ColorField::hexText(tones[3]));
    QTest::mouseClick(qobject_cast<QAbstractButton *>(picker.toneSwatches()[3]), Qt::LeftButton);
    QCOMPARE(picker.workingColor(), tones[3]);
    // The palette must still be the one built from 4CAF50. Had the tone pick rebuilt it from
    // tones[3], this swatch would carry another name.
    QCOMPARE(picker.toneSwatches()[3]->accessibleName(), ColorField::hexText(tones[3]));
    QVERIFY(confirmed.isEmpty());
    QTest::mouseClick(picker.confirmButton(), Qt::LeftButton);
    // Comparing whole lists checks the number of reports as well as the colour: one confirm gives
    // exactly one entry.
    QCOMPARE(confirmed, QList<QColor>{tones[3]});
    QCOMPARE(picker.confirmButton()->side().label, QStringLiteral("确定"));
    QVERIFY(picker.confirmButton()->side().primary);
    // Without opacity the working colour is opaque.
    ColorPicker opaque({QColor::fromRgba(0x40FF0000), {}, false});
    QCOMPARE(opaque.workingColor().alpha(), 255);
}

void TestColors::tonalPalette() {
    const QList<QColor> tones = ColorPicker::tonalPalette(QColor(0x2196F3));
    QCOMPARE(tones.size(), 13);
    QCOMPARE(tones.first(), QColor(Qt::black));
    QCOMPARE(tones.last(), QColor(Qt::white));
    // Lightness rises with the tone, and the hue stays bluish in between.
    for (int i = 1; i < tones.size(); ++i)
        QVERIFY(relativeLuminance(tones[i]) > relativeLuminance(tones[i - 1]));
    // Only indexes 2 to 9 are held to this, since black at 0 and white at 12 have equal channels
    // and could not pass.
    for (int i = 2; i < 10; ++i)
        QVERIFY2(tones[i].blue() > tones[i].red(), qPrintable(ColorField::hexText(tones[i])));
    // Grey stays grey.
    for (const QColor &t : ColorPicker::tonalPalette(QColor(0x808080)))
        QVERIFY(qAbs(t.red() - t.blue()) <= 2 && qAbs(t.green() - t.blue()) <= 2);
}

void TestColors::copyAndPaste() {
    ColorPicker picker({QColor::fromRgba(0x800C2238), {}, true});
    picker.show();
    picker.setFocus();
    QTest::keySequence(&picker, QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("#0C2238"));
    // The spaces and lower-case digits must be accepted. Six digits carry no alpha, so the 0x80
    // from the start stays.
    QApplication::clipboard()->setText(QStringLiteral(" #ff8800 "));
    QTest::keySequence(&picker, QKeySequence::Paste);
    QCOMPARE(picker.workingColor(), QColor(0xFF, 0x88, 0x00, 0x80));  // opacity kept
    // Eight digits are read as AARRGGBB, so this paste replaces the opacity too: 0x80 becomes
    // 0x40.
    QApplication::clipboard()->setText(QStringLiteral("#40123456"));
    QTest::keySequence(&picker, QKeySequence::Paste);
    QCOMPARE(picker.workingColor(), QColor::fromRgba(0x40123456));
    // Text that is no colour must leave the working colour as the previous paste set it.
    QApplication::clipboard()->setText(QStringLiteral("not a colour"));
    QTest::keySequence(&picker, QKeySequence::Paste);
    QCOMPARE(picker.workingColor(), QColor::fromRgba(0x40123456));
}

void TestColors::screenshots() {
    for (const Theme *theme : {&appLightTheme(), &appDarkTheme()}) {
        kittest::Window window({760, 640}, *theme);
        auto *field = new ColorField({QStringLiteral("文字颜色"), QColor::fromRgba(0x800C2238), [](const QColor &) {}},
                                     &window);
        field->setGeometry(20, 20, 150, 70);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        kittest::shot(field, theme->isDark() ? "color-field-dark" : "color-field-light");
        QTest::mouseClick(field->button(), Qt::LeftButton);
        QTest::mouseClick(qobject_cast<QAbstractButton *>(openPicker(&window)->primarySwatches()[5]), Qt::LeftButton);
        QTest::qWait(300);
        kittest::shot(&window, theme->isDark() ? "color-picker-dark" : "color-picker-light");
        openRoute(&window)->pop();
        // The field belongs to the window, which is destroyed at the end of this round, so the
        // picking has to end first.
        QTRY_VERIFY(!field->isPicking());
    }
}

REGISTER_TEST(TestColors)

#include "test_colors.moc"
