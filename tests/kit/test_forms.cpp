// Form controls: text and number fields, select, sliders, check rows,
// accordion, choice buttons, inline rows.
#include "kit_test_util.h"
#include "support/test_registry.h"

#include "app/widgets/app_accordion.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/check_row.h"
#include "app/widgets/choice_button.h"
#include "app/widgets/inline_controls.h"
#include "app/widgets/number_field.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/select_field.h"
#include "app/widgets/text_length.h"
#include "app/widgets/value_slider.h"

#include <QClipboard>
#include <QPlainTextEdit>
#include <QScrollBar>
#include "app/widgets/app_label.h"
#include "app/theme/app_fonts.h"
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>

using testing::commitText;

// Drives the form controls with simulated keys, input-method commits and mouse events, then checks
// what they show and what they report. The rule behind most checks is that the owner holds the
// value: setText and applyConfig change a control silently, a user's action goes out through a
// callback, and the select, check row and accordion keep their old state until a new config comes
// in. Slots ending in _data fill a table, and Qt Test runs the slot of the same base name once per
// row. Callbacks write to captured locals, whose contents and counts are compared after each step.
// Where focus or layout matters most, a window is shown and waited for first.
class TestForms : public QObject {
    Q_OBJECT
private slots:
    void textFieldReportsUserEditsOnly();
    void textFieldMaxLength_data();
    void textFieldMaxLength();
    void textFieldLabelAndOptions();
    void textFieldSuffix();
    void textFieldStyle_data();
    void textFieldStyle();
    void numberFieldPlaceholder_data();
    void numberFieldPlaceholder();
    void numberField();
    void selectShowsOwnersValue();
    void selectMenu();
    void selectMenuWidensForLongLabels_data();
    void selectMenuWidensForLongLabels();
    void selectDisabledHint();
    void sliderDivisions_data();
    void sliderDivisions();
    void sliderReportsUserMovesOnly();
    void checkRow();
    void accordionIsControlled();
    void choiceButton();
    void inlineControlsWrap();
    void screenshots();
};

void TestForms::textFieldReportsUserEditsOnly() {
    kittest::Window window({400, 200});
    QStringList changes;
    auto *field = new AppTextField({.label = QStringLiteral("名称"),
                                    .onChanged = [&changes](const QString &t) { changes << t; }},
                                   &window);
    field->setGeometry(10, 10, 300, 80);
    window.show();
    window.activateWindow();
    // A widget gets the keyboard focus only while its window is active, so setFocus() has to come
    // after this wait to take effect at once.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QLineEdit *edit = field->lineEdit();
    edit->setFocus();

    // The owner fills the field: nothing.
    field->setText(QStringLiteral("屏幕"));
    QCOMPARE(changes, QStringList());
    // One keystroke: once, with the full text.
    edit->setCursorPosition(2);
    // Position 2 is the end of the two-character text, so the key appends, and the callback gets
    // the whole new text and not the letter alone.
    QTest::keyClick(edit, Qt::Key_A);
    QCOMPARE(changes, QStringList{QStringLiteral("屏幕a")});
    // Cursor moves and selections: nothing.
    QTest::keyClick(edit, Qt::Key_Left);
    // Left has stepped back over the "a", so this selects the two characters before it. Cursor and
    // selection move while the text stays the same, which is why the count below must still be 1.
    QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
    edit->selectAll();
    QCOMPARE(changes.size(), 1);
    // Input-method commit (Chinese input): once.
    edit->setCursorPosition(int(edit->text().size()));
    // Both characters arrive in one commit and make one call: the count goes from 1 to 2, not to
    // 3.
    commitText(edit, QStringLiteral("一号"));
    QCOMPARE(changes.last(), QStringLiteral("屏幕a一号"));
    QCOMPARE(changes.size(), 2);
    // Deleting is an edit.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(changes.last(), QStringLiteral("屏幕a一"));
    // Resetting by the owner, even to empty: nothing.
    field->setText(QString());
    // The third call came from Backspace, so 3 means that clearing the text added none.
    QCOMPARE(changes.size(), 3);
    QCOMPARE(field->text(), QString());
}

void TestForms::textFieldMaxLength_data() {
    // The owner sets start, then typed is committed at its end in one go. The column result is the
    // text that must be left, and calls is how often onChanged may fire on the way.
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("calls");
    // With all 120 places taken, the text stays as it was; input that is refused whole is no edit,
    // hence 0 calls.
    QTest::newRow("121st character refused") << 120 << QString(120, QChar('x')) << "y" << QString(120, QChar('x')) << 0;
    QTest::newRow("below the limit") << 3 << "ab" << "c" << "abc" << 1;
    // Two of four places are free, so "cd" goes in and "efg" is dropped. The text did change, so
    // the shortened paste still counts as one edit.
    QTest::newRow("paste cut to the limit") << 4 << "ab" << "cdefg" << "abcd" << 1;
    // A family emoji (7 code points, 11 UTF-16 units) counts as one character.
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // One place is left after "a" and the emoji takes just that one, although QString::size() of
    // the result is well above 2.
    QTest::newRow("clusters count once") << 2 << "a" << family << (QStringLiteral("a") + family) << 1;
    // Both places are taken, so the cluster is dropped as a whole. Letting in a part of it would
    // leave a different or broken character in the text.
    QTest::newRow("a cluster is never cut") << 2 << "ab" << family << "ab" << 0;
}

void TestForms::textFieldMaxLength() {
    QFETCH(int, max);
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QFETCH(int, calls);
    int count = 0;
    AppTextField field({.maxLength = max, .onChanged = [&count](const QString &) { ++count; }});
    // The counter isn't reset after this fill, so a report caused by setText would show as one
    // call too many in the final comparison.
    field.setText(start);
    field.lineEdit()->setCursorPosition(int(start.size()));
    commitText(field.lineEdit(), typed);
    QCOMPARE(field.text(), result);
    QCOMPARE(count, calls);
    // Counted in graphemes, as the limit is; size() would fail here for the row that ends in an
    // emoji, though its text is just 2 characters long to the user.
    QVERIFY(graphemeCount(field.text()) <= max);
}

void TestForms::textFieldLabelAndOptions() {
    QString submitted;
    AppTextField field({.label = QStringLiteral("密码"),
                        .hint = QStringLiteral("至少 8 位"),
                        .description = QStringLiteral("<b>不会</b>明文保存"),
                        .isRequired = true,
                        .obscure = true,
                        .onSubmit = [&submitted](const QString &t) { submitted = t; }});
    QVERIFY(field.formLabel()->isRequired());
    QCOMPARE(field.formLabel()->label(), QStringLiteral("密码"));
    QCOMPARE(field.lineEdit()->accessibleName(), QStringLiteral("密码"));
    // Assistive tools learn that the field is required from the accessible description, so the
    // accessible name can stay the bare label.
    QCOMPARE(field.lineEdit()->accessibleDescription(), QStringLiteral("必填项"));
    QCOMPARE(field.lineEdit()->placeholderText(), QStringLiteral("至少 8 位"));
    // The description above holds b tags on purpose. As plain text they appear as typed; with
    // automatic detection a Qt label would take them for markup and hide them.
    QCOMPARE(field.descriptionLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
    // The hint is the Unicode code point drawn in place of each hidden character, and U+2022 is
    // the bullet. The editor is passed along because a style may answer differently for a given
    // widget.
    QCOMPARE(field.lineEdit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field.lineEdit()),
             0x2022);
    field.setText(QStringLiteral("secret12"));
    // Return hands on the real text, not the bullets on screen, and it does so even though the
    // text came from the owner and no user edit came before.
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    QCOMPARE(submitted, QStringLiteral("secret12"));
    // Disabled: the editor refuses input.
    auto c = field.config();
    // The copy of the config is changed in one member and applied whole, so label, hint and
    // callbacks stay as they were.
    c.enabled = false;
    field.applyConfig(c);
    QVERIFY(!field.lineEdit()->isEnabled());
    // A multi-line field reports user edits only as well.
    int edits = 0;
    // A field with several lines is reached through textEdit() and not lineEdit(), so the silence
    // of setText has to be checked for this editor separately.
    AppTextField multi({.maxLines = 3, .onChanged = [&edits](const QString &) { ++edits; }});
    QVERIFY(multi.textEdit());
    multi.setText(QStringLiteral("第一行"));
    // Qt's multi-line editors have no textEdited signal, and their textChanged fires for changes
    // made by the program too. The field itself has to tell the two apart to keep this at 0.
    QCOMPARE(edits, 0);
    multi.textEdit()->setFocus();
    commitText(multi.textEdit(), QStringLiteral("字"));
    QCOMPARE(edits, 1);
}

// A unit sits inside the field at its end, muted, and the text stops before it.
void TestForms::textFieldSuffix() {
    kittest::Window window({400, 200});
    auto *field = new AppTextField({.label = QStringLiteral("单价"), .suffix = QStringLiteral("元/㎡")}, &window);
    auto *plain = new AppTextField({.label = QStringLiteral("备注")}, &window);
    field->setGeometry(10, 10, 200, 80);
    plain->setGeometry(10, 100, 200, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AppLabel *suffix = field->suffixLabel();
    QVERIFY(suffix->isVisible());
    QCOMPARE(suffix->text(), QStringLiteral("元/㎡"));
    QCOMPARE(suffix->toneColor(), appLightTheme().colors.mutedForeground);
    // The label can be reached even when no description was given; it is just hidden, so that it
    // takes no room below the field.
    QVERIFY(!field->descriptionLabel()->isVisible());

    // Inside the field's border, at its right end, and right of the editor.
    QWidget *frame = field->lineEdit()->parentWidget();
    // Positions are mapped into the frame's coordinates, since the suffix and the editor need not
    // be its direct children. The comparisons below all use this system.
    const QRect box = QRect(suffix->mapTo(frame, QPoint()), suffix->size());
    QVERIFY2(frame->rect().contains(box), qPrintable(QStringLiteral("%1 %2").arg(box.right()).arg(frame->width())));
    QVERIFY(frame->width() - box.right() <= 12);
    QVERIFY(box.left() > frame->width() / 2);
    // The unit must fit its box in full, or it would be drawn cut off.
    QVERIFY(suffix->fontMetrics().horizontalAdvance(suffix->text()) <= box.width());
    QLineEdit *edit = field->lineEdit();
    // An editor that ends left of the suffix scrolls long text within its own bounds, so typed
    // text can't run under the unit.
    QVERIFY(QRect(edit->mapTo(frame, QPoint()), edit->size()).right() < box.left());
    // Without a suffix the editor takes the width.
    QVERIFY(!plain->suffixLabel()->isVisible());
    // Both fields are 200 wide, so the plain editor has to gain the suffix's width and also the
    // gap that separated the two.
    QVERIFY(plain->lineEdit()->width() > edit->width() + box.width());

    // Long text stays out of the suffix's place; the suffix is no part of the text.
    const QRect inside = box.adjusted(0, 3, 0, -3);  // not the border, which turns primary with focus
    // The pixels are taken before focus and typing, then compared with the same area afterwards.
    // The 40 digits are more than the field can show at once, so any drawing into the unit's place
    // would make the images differ.
    const QImage before = frame->grab().toImage().copy(inside);
    edit->setFocus();
    commitText(edit, QString(40, QChar(u'8')));
    QCOMPARE(field->text(), QString(40, QChar(u'8')));
    QCOMPARE(frame->grab().toImage().copy(inside), before);
    // A press on the suffix edits the field.
    plain->lineEdit()->setFocus();
    const QPoint onSuffix = suffix->mapTo(&window, suffix->rect().center());
    // QTest sends a click straight to the widget it is given, so the target is checked first.
    // childAt() passes over widgets that are transparent to the mouse; getting the frame and not
    // the label shows that a real press on the unit would land there.
    QCOMPARE(window.childAt(onSuffix), frame);
    QTest::mouseClick(frame, Qt::LeftButton, {}, frame->mapFrom(&window, onSuffix));
    // The plain field was given the focus before the press. Without that step the editor would
    // still have it from the typing, and this would pass even if the press did nothing.
    QVERIFY(edit->hasFocus());
    kittest::shot(&window, QStringLiteral("text-field-suffix"));

    // Cleared by a later config.
    auto c = field->config();
    c.suffix.clear();
    field->applyConfig(c);
    // The pointer was fetched before the new config, so the label has to survive applyConfig and
    // be hidden, not deleted.
    QVERIFY(!suffix->isVisible());
}

void TestForms::textFieldStyle_data() {
    QTest::addColumn<bool>("title");
    QTest::addColumn<int>("pixels");
    QTest::newRow("form") << false << 14;
    QTest::newRow("title") << true << 20;
}

// A document's title edited in place is as large as the printed one, in a
// field tall enough for it.
void TestForms::textFieldStyle() {
    QFETCH(bool, title);
    QFETCH(int, pixels);
    const TextFieldStyle style = title ? TextFieldStyle::Title : TextFieldStyle::Form;
    kittest::Window window({500, 120});
    auto *field = new AppTextField({.hint = QStringLiteral("LED显示屏报价表"),
                                    .suffix = QStringLiteral("元"),
                                    .textAlign = Qt::AlignHCenter,
                                    .style = style},
                                   &window);
    // The height is the one the field asks for, not a fixed number: a hint too small for the
    // title's font would then fail the height checks below.
    field->setGeometry(10, 10, 420, field->sizeHint().height());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLineEdit *edit = field->lineEdit();
    // pixelSize() is -1 for a font sized in points, so this also requires the size to be set in
    // pixels.
    QCOMPARE(edit->font().pixelSize(), pixels);
    QCOMPARE(field->suffixLabel()->font().pixelSize(), pixels);
    const int textHeight = QFontMetrics(edit->font()).height();
    QVERIFY2(edit->height() >= textHeight, qPrintable(QString::number(edit->height())));
    // The frame must be at least 8 taller than a line of text, which leaves some room for border
    // and padding above and below it.
    QVERIFY(edit->parentWidget()->height() >= textHeight + 8);
    QVERIFY(field->height() >= edit->parentWidget()->height());
    if (!title) QCOMPARE(edit->parentWidget()->height(), 36);  // the forms keep their height
    // The placeholder is drawn whole within the editor's height.
    QVERIFY(edit->contentsRect().height() >= textHeight);
    // The row's name goes into the picture's name, giving text-field-form and text-field-title, so
    // the second row doesn't overwrite the first.
    kittest::shot(&window, QStringLiteral("text-field-") + QString::fromLatin1(QTest::currentDataTag()));
}

void TestForms::numberFieldPlaceholder_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Whole numbers keep one decimal, so 320 reads "320.0" and not "320".
    QTest::newRow("320") << 320.0 << "320.0";
    QTest::newRow("3840") << 3840.0 << "3840.0";
    QTest::newRow("0.1") << 0.1 << "0.1";
    QTest::newRow("-3.5") << -3.5 << "-3.5";
    QTest::newRow("0") << 0.0 << "0.0";
    // The smallest power of ten written out in digits; the next row, one power lower, switches to
    // an exponent.
    QTest::newRow("1e-6") << 0.000001 << "0.000001";
    // The exponent has no leading zero, whereas printf-style formatting would give "1e-07".
    QTest::newRow("1e-7") << 1e-7 << "1e-7";
    QTest::newRow("1e21") << 1e21 << "1e+21";
    // All nine digits must be kept. The six significant digits that QString::number uses by
    // default would round this to 123457.
    QTest::newRow("123456.789") << 123456.789 << "123456.789";
}

void TestForms::numberFieldPlaceholder() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(defaultNumberText(value), text);
}

void TestForms::numberField() {
    QStringList changes;
    NumberField field({.label = QStringLiteral("宽度"),
                       .onChanged = [&changes](const QString &t) { changes << t; },
                       .hint = QStringLiteral("屏幕的目标宽度"),
                       .unit = QStringLiteral("mm"),
                       .min = 320,
                       .max = 3840});
    // Both bounds are set, so the range becomes the placeholder, each number written as in the
    // table above and joined by a spaced en dash.
    QCOMPARE(field.field()->lineEdit()->placeholderText(), QStringLiteral("320.0 – 3840.0"));
    // Two spaces part the label from its unit, which belongs to the label here and is not a suffix
    // inside the field.
    QCOMPARE(field.field()->formLabel()->label(), QStringLiteral("宽度  mm"));
    QCOMPARE(field.field()->descriptionLabel()->text(), QStringLiteral("屏幕的目标宽度"));
    QVERIFY(!field.field()->formLabel()->isRequired());
    QCOMPARE(field.layout()->contentsMargins().top(), 8);
    // Neither parsed nor bounded: out of range and junk are kept as typed.
    field.setText(QStringLiteral("100"));
    QVERIFY(changes.isEmpty());
    // Position 3 is the end of "100", so the commit makes "10000x". That breaks both expectations
    // at once: 10000 is above the maximum of 3840, and x is no digit.
    field.field()->lineEdit()->setCursorPosition(3);
    commitText(field.field()->lineEdit(), QStringLiteral("00x"));
    QCOMPARE(field.text(), QStringLiteral("10000x"));
    QCOMPARE(changes, QStringList{QStringLiteral("10000x")});
    // Only one bound: no placeholder; no unit: the label alone.
    NumberField one({.label = QStringLiteral("功率"), .min = 1});
    QCOMPARE(one.field()->lineEdit()->placeholderText(), QString());
    QCOMPARE(one.field()->formLabel()->label(), QStringLiteral("功率"));
}

void TestForms::selectShowsOwnersValue() {
    const QList<SelectOption> options{{"a", QStringLiteral("常规安装"), {}},
                                      {"b", QStringLiteral("吊装"), icons::check}};
    // The value "zzz" matches neither option. The select must not fall back to the first one,
    // which would show a choice nobody made: it has index -1, an empty text, and stays enabled so
    // that the user can choose.
    SelectField field({.label = QStringLiteral("安装方式"),
                       .isRequired = true,
                       .value = "zzz",
                       .options = options,
                       .onChanged = [](const QVariant &) {}});
    QCOMPARE(field.selectedIndex(), -1);
    QCOMPARE(field.shownText(), QString());
    QVERIFY(field.isSelectEnabled());
    auto c = field.config();
    c.value = "b";
    field.applyConfig(c);
    QCOMPARE(field.shownText(), QStringLiteral("吊装"));
    // Empty options: disabled even with onChanged.
    c.options.clear();
    field.applyConfig(c);
    QVERIFY(!field.isSelectEnabled());
    // A hint needs a disabledReason, and none was given, so being disabled is not enough to show
    // one.
    QVERIFY(!field.showsDisabledHint());
    // Without a hint there is nothing to explain, so the field itself is no Tab stop. The trigger
    // can keep its StrongFocus policy because Qt passes over disabled widgets anyway.
    QCOMPARE(field.focusPolicy(), Qt::NoFocus);
    QCOMPARE(field.trigger()->focusPolicy(), Qt::StrongFocus);
}

void TestForms::selectMenu() {
    kittest::Window window({500, 600});
    QList<SelectOption> options;
    // Each value equals its index, so a chosen value also tells the row. Twenty rows are more than
    // the menu's height can hold, which forces it to scroll.
    for (int i = 0; i < 20; ++i)
        options << SelectOption{i, QStringLiteral("选项 %1").arg(i), {}};
    QList<QVariant> chosen;
    auto *field = new SelectField({.label = QStringLiteral("型号"),
                                   .value = 3,
                                   .options = options,
                                   .onChanged = [&chosen](const QVariant &v) { chosen << v; }},
                                  &window);
    field->setGeometry(20, 20, 240, 60);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(field->trigger(), Qt::LeftButton);
    QVERIFY(field->isMenuOpen());
    AppPopover *menu = field->menu();
    // The menu's position is compared in window coordinates, so the trigger is mapped there.
    // QRect::bottom() is top plus height minus 1, hence the extra 1 before the gap of 4 in the
    // next check.
    const QRect trigger(field->trigger()->mapTo(&window, QPoint()), field->trigger()->size());
    // Below the field, 4 away, as wide as it, at most 300 high (scrolling).
    QCOMPARE(menu->y(), trigger.bottom() + 1 + 4);
    QCOMPARE(menu->x(), trigger.x());
    QCOMPARE(menu->width(), trigger.width());
    QCOMPARE(menu->height(), 300);
    QVERIFY(menu->scrollArea()->verticalScrollBar()->maximum() > 0);
    // Keyboard: down twice from the chosen one, then Enter.
    QWidget *list = field->menuList();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    // The highlight starts on the chosen option 3 and two steps lead to 5. A list that started at
    // the top would report a smaller value.
    QCOMPARE(chosen, QList<QVariant>{5});
    QVERIFY(!field->isMenuOpen());
    QCOMPARE(field->shownText(), QStringLiteral("选项 3"));  // until the owner passes 5
    // A press outside closes the menu without a choice.
    QTest::mouseClick(field->trigger(), Qt::LeftButton);
    QVERIFY(field->isMenuOpen());
    // The field ends at x = 20 + 240 = 260 and the menu is as wide, so x = 450 lies outside both.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(450, 50));
    QVERIFY(!field->isMenuOpen());
    QCOMPARE(chosen.size(), 1);
    // Esc closes it too.
    QTest::mouseClick(field->trigger(), Qt::LeftButton);
    // The list is asked for again after this opening, so the test doesn't rely on the first list
    // outliving its closed menu.
    QTest::keyClick(field->menuList(), Qt::Key_Escape);
    QVERIFY(!field->isMenuOpen());
    // Near the bottom with no room below, it opens above.
    field->move(20, 520);
    // The field now reaches down to 520 + 60 = 580, which leaves 20 of the window's 600 pixels,
    // far too few for the list.
    QTest::mouseClick(field->trigger(), Qt::LeftButton);
    QVERIFY(field->menu()->flipped());
    QVERIFY(field->menu()->geometry().bottom() < field->trigger()->mapTo(&window, QPoint()).y());
    field->closeMenu();
}

// Under a field narrower than its options (a short window's sidebar), the
// list grows to its longest label, so that options differing only at their
// ends stay apart; the window's margins still bound it.
void TestForms::selectMenuWidensForLongLabels_data() {
    QTest::addColumn<int>("windowWidth");
    // The wide window leaves the list its full width; the narrow one allows at most 220 - 16 =
    // 204, that is, a margin of 8 on each side.
    QTest::newRow("room") << 760;
    QTest::newRow("narrow window") << 220;
}

void TestForms::selectMenuWidensForLongLabels() {
    QFETCH(int, windowWidth);
    kittest::Window window({windowWidth, 500});
    const QList<SelectOption> options{{1, QStringLiteral("P2.0 — 320×160mm"), {}},
                                      {2, QStringLiteral("P2.0 — 256×128mm"), {}}};
    auto *field = new SelectField(
        {.label = QStringLiteral("模组点间距"), .value = 1, .options = options, .onChanged = [](const QVariant &) {}},
        &window);
    field->setGeometry(20, 20, 120, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(field->trigger(), Qt::LeftButton);
    QVERIFY(field->isMenuOpen());
    AppPopover *menu = field->menu();
    // Only the first label is measured. The two have the same form, with three digits on each side
    // of the sign, so the expected width takes it that the second is no wider.
    const int label = QFontMetrics(uiFont(14)).horizontalAdvance(options.first().label);
    // Row padding 8, the check mark's 6 + 16 and 8, the list's 4 on each side.
    const int needed = label + 8 + 6 + 16 + 8 + 2 * 4;
    // For a label 120 wide, needed is 120 + 46 = 166 and the menu 169 wide. In the narrow window a
    // label over 155 would reach the limit of 204.
    const int width = qMin(needed + 3, windowWidth - 16);  // inside the 1-pixel border
    // Guards the test itself: if the expected width were no more than the trigger's, a menu that
    // just copied the trigger's width could pass.
    QVERIFY(width > field->trigger()->width());
    QCOMPARE(menu->width(), width);
    // The field's x is 20. In a window of 220, a menu 200 wide has to move left to 220 - 8 - 200 =
    // 12 to keep its right margin, and it can't go below 8.
    QCOMPARE(menu->x(), qBound(8, 20, windowWidth - 8 - width));  // the start edges line up while there is room
    field->closeMenu();
}

void TestForms::selectDisabledHint() {
    kittest::Window window({500, 300});
    auto *layout = new QVBoxLayout(&window);
    auto *before = new QLineEdit;
    layout->addWidget(before);
    const QString reason = QStringLiteral("带载数量来自绘图。请在「绘图工具」的「电源配置」中修改后，重新带入绘图。");
    auto *field = new SelectField({.label = QStringLiteral("带载"),
                                   .value = 1,
                                   .options = {{1, QStringLiteral("1 张"), {}}},
                                   .disabledReason = reason});
    layout->addWidget(field);
    // Like the field above it has no onChanged and is disabled, but it gives no reason. The pair
    // shows that the reason is what brings the hint.
    auto *plain = new SelectField({.label = QStringLiteral("无说明"), .options = {{1, "x", {}}}});
    layout->addWidget(plain);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(field->showsDisabledHint());
    QVERIFY(!plain->showsDisabledHint());
    QCOMPARE(plain->trigger()->focusPolicy(), Qt::StrongFocus);
    QVERIFY(!plain->trigger()->isEnabled());
    // Focus moved there by the program rings it but floats no reason.
    field->setFocus(Qt::OtherFocusReason);
    QVERIFY(field->hintRingShown());
    // Proving that nothing appears takes time: the event loop has to run for a moment, or a
    // tooltip that comes up late would be missed.
    QTest::qWait(50);
    QVERIFY(!QToolTip::isVisible());
    // Keyboard focus reaches the hint, not the select; ring and tooltip at once.
    before->setFocus();
    // Tab moves the focus with its own focus reason. A plain setFocus() carries OtherFocusReason,
    // which has just been shown to float no tooltip, so the key can't be replaced by such a call.
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(field->hintRingShown());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), reason);
    // Tab leads away from the field, and the ring must go with the focus.
    QTest::keyClick(field, Qt::Key_Tab);
    QVERIFY(!field->hintRingShown());
    QToolTip::hideText();
    // The first tooltip must be gone before the click, or the check after it would pass on the old
    // one. Qt may hide it with a delay, so this polls.
    QTRY_VERIFY(!QToolTip::isVisible());
    // A click shows it too; the disabled select never opens.
    QTest::mouseClick(field, Qt::LeftButton, {}, field->trigger()->geometry().center());
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(!field->isMenuOpen());
    QToolTip::hideText();
}

void TestForms::sliderDivisions_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("divisions");
    // In floating point, 1.9 / 0.01 need not come out as exactly 190, so the quotient has to be
    // rounded; cutting it off could lose a division.
    QTest::newRow("0.1 … 2 by 0.01") << 0.1 << 2.0 << 0.01 << 190;
    QTest::newRow("0 … 100 by 1") << 0.0 << 100.0 << 1.0 << 100;
    // The quotient is 2.5. Rounding halves to the even number would give 2.
    QTest::newRow("half rounds away from zero") << 0.0 << 2.5 << 1.0 << 3;
    // 0.1 / 1 rounds to 0, but a slider needs two ends, so the count is raised to 1.
    QTest::newRow("tiny range") << 0.0 << 0.1 << 1.0 << 1;
}

void TestForms::sliderDivisions() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, step);
    QFETCH(int, divisions);
    QCOMPARE(SliderRow::divisionsFor(min, max, step), divisions);
    // The value 1 lies above the maximum of the "tiny range" row. That is harmless here, since the
    // number of divisions comes from min, max and step alone.
    SliderRow row({.label = QStringLiteral("缩放"),
                   .value = 1,
                   .min = min,
                   .max = max,
                   .step = step,
                   .unit = QStringLiteral("1.00x")});
    QCOMPARE(row.slider()->config().divisions, divisions);
    // Both ends are stops, so there is one more stop than divisions: 190 divisions make 191 stops.
    QCOMPARE(row.slider()->stopCount(), divisions + 1);
    QCOMPARE(row.slider()->config().label, QStringLiteral("缩放  1.00x"));
}

void TestForms::sliderReportsUserMovesOnly() {
    kittest::Window window({400, 120});
    QList<double> values;
    // The value 5 is above the maximum of 2 on purpose, to see how the slider treats it when first
    // shown.
    auto *row = new SliderRow({.label = QStringLiteral("不透明度"),
                               .value = 5,
                               .min = 0.1,
                               .max = 2,
                               .step = 0.01,
                               .unit = QString(),
                               .onChanged = [&values](double v) { values << v; }},
                              &window);
    row->setGeometry(10, 10, 380, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ValueSlider *slider = row->slider();
    // Out of range is shown clamped, and nothing is reported.
    QCOMPARE(slider->shownValue(), 2.0);
    QCOMPARE(slider->config().label, QStringLiteral("不透明度  "));  // the empty unit still follows
    QVERIFY(values.isEmpty());
    // Dragging reports the value of every stop passed.
    const QRectF track = slider->trackRect();
    // Turns a fraction of the track, 0 for its left end and 1 for its right, into a whole pixel at
    // mid-height, so the test doesn't depend on the track's margins.
    const auto xAt = [&track](double f) {
        return QPoint(qRound(track.left() + track.width() * f), qRound(track.center().y()));
    };
    QTest::mousePress(slider, Qt::LeftButton, {}, xAt(0));
    // The press alone moves the value from 2.0 to the first stop and reports it, before any drag.
    QCOMPARE(values.size(), 1);
    QCOMPARE(values.last(), 0.1);
    QTest::mouseMove(slider, xAt(0.5));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, xAt(0.5));
    // One report comes from the press and one from the move; the release at the same place adds
    // none. Going from stop 0 to stop 95 was a single mouse event, so it is a single report.
    QCOMPARE(values.size(), 2);
    // Halfway is stop 95 of 190: 0.1 + 0.95 = 1.05. The tolerance is far finer than one pixel's
    // share of the range, so the value has to sit on the stop and not follow the raw mouse
    // position.
    QVERIFY(qAbs(values.last() - (0.1 + 1.9 * 95 / 190.0)) < 1e-12);
    // The announced value has two decimals.
    auto c = row->config();
    c.value = 1.0 / 3;
    row->applyConfig(c);
    QCOMPARE(slider->valueText(), QStringLiteral("0.33"));
    // The keyboard moves one stop.
    c.value = 1.0;
    row->applyConfig(c);
    // The drag's two reports are dropped, so that the count below covers the key alone.
    values.clear();
    slider->setFocus();
    // The value 1.0 is stop 90, as 0.1 + 90 × 0.01 = 1.0, and stop 91 is 1.01.
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(values.size(), 1);
    QVERIFY(qAbs(values.last() - 1.01) < 1e-9);
}

void TestForms::checkRow() {
    QList<bool> changes;
    CheckRow row({QStringLiteral("显示尺寸标注"), false, [&changes](bool v) { changes << v; }});
    // The row isn't shown and no layout sizes it, so it is given its natural size; mouseClick
    // without a position aims at the centre.
    row.resize(row.sizeHint());
    QVERIFY(row.isEnabled());
    QCOMPARE(row.accessibleName(), QStringLiteral("显示尺寸标注"));
    QTest::mouseClick(&row, Qt::LeftButton);
    QCOMPARE(changes, QList<bool>{true});
    QVERIFY(!row.isChecked());  // the owner decides
    row.applyConfig({QStringLiteral("显示尺寸标注"), true, [&changes](bool v) { changes << v; }});
    QVERIFY(row.isChecked());
    QTest::keyClick(&row, Qt::Key_Space);
    // What is reported is the opposite of the state shown: unchecked gave true, and after the
    // owner's true, Space gives false.
    QCOMPARE(changes, (QList<bool>{true, false}));
    QCOMPARE(row.sizeHint().height(), qMax(16, QFontMetrics(uiFont(14)).height()) + 8);
}

void TestForms::accordionIsControlled() {
    QList<bool> requests;
    auto *body = new QLabel(QStringLiteral("内容"));
    AppAccordion accordion({QStringLiteral("高级设置"), QStringLiteral("边框与阴影"), body, false,
                            [&requests](bool open) { requests << open; }});
    // A widget counts as visible only when its ancestors are shown, so without this call the
    // visibility check on the body further down would fail.
    accordion.show();
    QVERIFY(!accordion.isBodyShown());
    QTest::mouseClick(accordion.heading(), Qt::LeftButton);
    QCOMPARE(requests, QList<bool>{true});
    QVERIFY(!accordion.isBodyShown());  // follows `expanded` only
    auto c = accordion.config();
    c.expanded = true;
    accordion.applyConfig(c);
    QVERIFY(accordion.isBodyShown());
    // isBodyShown() is the accordion's own answer; this asks the body itself.
    QVERIFY(body->isVisible());
    QTest::mouseClick(accordion.heading(), Qt::LeftButton);
    QCOMPARE(requests, (QList<bool>{true, false}));
    // A checkable Qt button would have unchecked itself on the second click. The heading stays
    // checked because the owner hasn't yet passed expanded = false.
    QVERIFY(accordion.heading()->isChecked());
}

void TestForms::choiceButton() {
    int presses = 0;
    ChoiceButton button({QStringLiteral("竖装"), true, [&presses] { ++presses; }});
    QVERIFY(button.isCheckable());
    QVERIFY(button.isChecked());
    // The selected state shows in the variant and the label's colour: Secondary with a primary
    // label when selected, Ghost when not.
    QCOMPARE(button.config().variant, ButtonVariant::Secondary);
    QVERIFY(button.config().primaryLabel);
    button.resize(button.sizeHint());
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(presses, 1);
    // The press is reported, yet the chosen button stays chosen; a plain checkable button would
    // have switched itself off.
    QVERIFY(button.isChecked());
    button.applyChoice({QStringLiteral("竖装"), false, [&presses] { ++presses; }});
    QCOMPARE(button.config().variant, ButtonVariant::Ghost);
    QVERIFY(!button.isChecked());
    // An empty callback disables the button, as a press would have no effect.
    button.applyChoice({QStringLiteral("竖装"), false, {}});
    QVERIFY(!button.isEnabled());
}

void TestForms::inlineControlsWrap() {
    kittest::Window window({400, 200});
    QList<QWidget *> items;
    for (int i = 0; i < 5; ++i) {
        auto *w = new QWidget;
        // The second item is twice as high as the others, so that vertical centring within a line
        // can be seen in the positions.
        w->setFixedSize(100, i == 1 ? 40 : 20);
        items << w;
    }
    auto *row = new InlineControls(items, &window);
    // The height is asked for at the same width the row is given; another width could wrap
    // differently and leave the lines too little room.
    row->setGeometry(0, 0, 330, row->heightForWidth(330));
    window.show();
    // Three items need 3 × 100 + 2 × 8 = 316 of 330, and a fourth would need 424, so the lines
    // hold 3 and 2. All five need 532, which fits in 1000.
    QCOMPARE(row->flow()->lineCount(330), 2);
    QCOMPARE(row->flow()->lineCount(1000), 1);
    QCOMPARE(items[1]->x(), 108);     // 8 apart
    QCOMPARE(items[0]->y(), 10);      // centred on the 40-high line
    QCOMPARE(items[3]->y(), 40 + 8);  // next line 8 lower
    // Each line is as high as its tallest item: 40 for the first, 20 for the second, with the gap
    // of 8 between, 68 in all.
    QCOMPARE(row->heightForWidth(330), 40 + 8 + 20);
}

void TestForms::screenshots() {
    for (const Theme *theme : {&appLightTheme(), &appDarkTheme()}) {
        // The theme is given to the window, and a new window with new controls is built for each
        // of the two, so no state carries over between the pictures.
        kittest::Window window({420, 760}, *theme);
        auto *layout = new QVBoxLayout(&window);
        layout->setSpacing(12);
        layout->addWidget(new SectionHeading(QStringLiteral("屏幕参数")));
        auto *name = new AppTextField({.label = QStringLiteral("项目名称"),
                                       .hint = QStringLiteral("请输入名称"),
                                       .description = QStringLiteral("最多 64 个字符"),
                                       .isRequired = true});
        layout->addWidget(name);
        auto *number = new NumberField(
            {.label = QStringLiteral("屏幕宽度"), .unit = QStringLiteral("mm"), .min = 320, .max = 3840});
        layout->addWidget(number);
        layout->addWidget(new SelectField({.label = QStringLiteral("模组规格"),
                                           .isRequired = true,
                                           .value = "p2",
                                           .options = {{"p2", QStringLiteral("P2.5 室内模组 320×160"), {}}},
                                           .onChanged = [](const QVariant &) {}}));
        // A reason and no onChanged: this select puts the disabled look with its hint into the
        // picture, next to the enabled one above.
        layout->addWidget(new SelectField({.label = QStringLiteral("带载"),
                                           .value = 1,
                                           .options = {{1, QStringLiteral("1 张"), {}}},
                                           .disabledReason = QStringLiteral("带载数量来自绘图。")}));
        // The unit carries the value as finished text, so "40%" has to be kept in step with 0.4 by
        // hand.
        layout->addWidget(new SliderRow({.label = QStringLiteral("亮度"),
                                         .value = 0.4,
                                         .min = 0,
                                         .max = 1,
                                         .step = 0.01,
                                         .unit = QStringLiteral("40%"),
                                         .onChanged = [](double) {}}));
        layout->addWidget(new CheckRow({QStringLiteral("显示尺寸标注"), true, [](bool) {}}));
        layout->addWidget(new CheckRow({QStringLiteral("显示电源连线"), false, [](bool) {}}));
        layout->addWidget(
            new InlineControls({new ChoiceButton({QStringLiteral("横装"), true, [] {}}),
                                new ChoiceButton({QStringLiteral("竖装"), false, [] {}}),
                                new ChoiceButton({QStringLiteral("一个很长的选项标签文字"), false, [] {}})}));
        layout->addWidget(new AppAccordion({QStringLiteral("高级设置"), QStringLiteral("边框与阴影"),
                                            new QLabel(QStringLiteral("内容")), true, [](bool) {}}));
        // The stretch takes up the spare height, so the controls stay together at the top instead
        // of spreading over the window.
        layout->addStretch(1);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The name is filled in while the number field stays empty, so one picture shows both a
        // text and a placeholder.
        name->setText(QStringLiteral("会议室主屏"));
        kittest::shot(&window, theme->isDark() ? "forms-dark" : "forms-light");
    }
}

// Puts the class on the list that main() runs; without it the tests would compile but not be run.
// The moc include after it is needed because a Q_OBJECT class is declared in this .cpp.
REGISTER_TEST(TestForms)

#include "test_forms.moc"
