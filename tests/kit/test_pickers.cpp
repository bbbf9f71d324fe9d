// The searchable select and the date field.
#include "kit_test_util.h"
#include "support/test_registry.h"

#include "app/widgets/date_field.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/select_field.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QTest>

// Exercises a select with a search line over 365 options, and a date field with its pop-up
// calendar. Text typed into the search line narrows the listed labels; Return there takes the
// first match, while Down passes the focus to the list, and a choice comes back through onChanged
// as the menu closes. The calendar is driven by emitting its signals directly, and its choice
// arrives the same way. Neither test of choosing passes the new value back, so the controls still
// hold their first value when they are opened again.
class TestPickers : public QObject {
    Q_OBJECT
private slots:
    void searchNarrowsALongList_data();
    void searchNarrowsALongList();
    void searchKeyboard();
    void dateFieldChoosesAnotherDay();
    void screenshots();
};

namespace {

// Builds the options for 1 to 365 days, both ends included. The value is the number of days as an
// int, so a choice can be compared as a number and not as a label.
QList<SelectOption> validityOptions() {
    QList<SelectOption> options;
    for (int days = 1; days <= 365; ++days)
        options << SelectOption{days, QStringLiteral("%1 天").arg(days), {}};
    return options;
}

}  // namespace

void TestPickers::searchNarrowsALongList_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("listed");
    // The empty list here is not what is expected: the test checks for 365 entries when nothing is
    // typed, which spares the table all their labels.
    QTest::newRow("nothing typed lists all") << QString() << QStringList();
    // The text may stand anywhere in a label: 136 ends with it, 360 begins with it. The ten
    // matches keep the order of the options and aren't ranked.
    QTest::newRow("36") << QStringLiteral("36")
                        << QStringList{QStringLiteral("36 天"),  QStringLiteral("136 天"), QStringLiteral("236 天"),
                                       QStringLiteral("336 天"), QStringLiteral("360 天"), QStringLiteral("361 天"),
                                       QStringLiteral("362 天"), QStringLiteral("363 天"), QStringLiteral("364 天"),
                                       QStringLiteral("365 天")};
    QTest::newRow("no match") << QStringLiteral("abc") << QStringList();
}

void TestPickers::searchNarrowsALongList() {
    QFETCH(QString, typed);
    QFETCH(QStringList, listed);
    kittest::Window window({500, 500});
    auto *field = new SelectField({.label = QStringLiteral("有效期限"),
                                   .value = 3,
                                   .options = validityOptions(),
                                   .onChanged = [](const QVariant &) {},
                                   .searchable = true},
                                  &window);
    field->setGeometry(20, 20, 240, 60);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(field->trigger(), Qt::LeftButton);
    QLineEdit *search = field->menuSearch();
    QVERIFY(search);
    // The focus may reach the search line only once the event loop has run, so this polls before
    // any key is typed.
    QTRY_COMPARE(QApplication::focusWidget(), search);
    QTest::keyClicks(search, typed);
    if (typed.isEmpty())
        QCOMPARE(field->listedLabels().size(), 365);
    else
        QCOMPARE(field->listedLabels(), listed);
}

void TestPickers::searchKeyboard() {
    kittest::Window window({500, 500});
    QList<QVariant> chosen;
    auto *field = new SelectField({.label = QStringLiteral("有效期限"),
                                   .value = 3,
                                   .options = validityOptions(),
                                   .onChanged = [&chosen](const QVariant &v) { chosen << v; },
                                   .searchable = true},
                                  &window);
    field->setGeometry(20, 20, 240, 60);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Enter in the search line takes the first match.
    QTest::mouseClick(field->trigger(), Qt::LeftButton);
    QTest::keyClicks(field->menuSearch(), QStringLiteral("30"));
    // The matches for "30" begin with 30 itself, ahead of 130, 230 and 300, so Return takes 30
    // without a step into the list.
    QTest::keyClick(field->menuSearch(), Qt::Key_Return);
    QCOMPARE(chosen, QList<QVariant>{30});
    QVERIFY(!field->isMenuOpen());
    // Down goes into the list, which moves on from the first match.
    QTest::keyClick(field->trigger(), Qt::Key_Return);
    QVERIFY(field->isMenuOpen());
    // The search line has to open empty: with the first search left in it, the text would become
    // "3030", which matches no option.
    QTest::keyClicks(field->menuSearch(), QStringLiteral("30"));
    QTest::keyClick(field->menuSearch(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), field->menuList());
    // The first Down moved the focus and left the highlight on 30. This one goes to the next
    // match, 130, and not to the 31 that follows in the full list.
    QTest::keyClick(field->menuList(), Qt::Key_Down);
    QTest::keyClick(field->menuList(), Qt::Key_Return);
    QCOMPARE(chosen, (QList<QVariant>{30, 130}));
    // Esc from the search line closes without a choice.
    QTest::keyClick(field->trigger(), Qt::Key_Return);
    QTest::keyClick(field->menuSearch(), Qt::Key_Escape);
    QVERIFY(!field->isMenuOpen());
    QCOMPARE(chosen.size(), 2);
}

void TestPickers::dateFieldChoosesAnotherDay() {
    kittest::Window window({500, 500});
    QList<QDate> chosen;
    const QDate shown(2025, 3, 7);
    auto *field = new DateField({.label = QStringLiteral("报价日期"),
                                 .value = shown,
                                 .onChanged = [&chosen](const QDate &d) { chosen << d; }},
                                &window);
    field->setGeometry(20, 20, 240, 60);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Year first, with month and day padded to two digits.
    QCOMPARE(field->shownText(), QStringLiteral("2025-03-07"));
    QCOMPARE(field->trigger()->accessibleName(), QStringLiteral("报价日期"));
    QTest::keyClick(field->trigger(), Qt::Key_Return);
    QVERIFY(field->isCalendarOpen());
    // The calendar opens on the field's own date, so the user starts from there and not from
    // today.
    QCOMPARE(field->calendar()->selectedDate(), shown);
    // The day shown again changes nothing; another day is handed on.
    emit field->calendar()->activated(shown);
    QVERIFY(chosen.isEmpty());
    QVERIFY(!field->isCalendarOpen());
    field->openCalendar();
    // QCalendarWidget emits clicked for a mouse click and activated for Return or a double click,
    // and the field has to react to both. Emitting them by hand keeps the test free of where a
    // day's cell lies.
    emit field->calendar()->clicked(QDate(2025, 3, 9));
    // A single entry also confirms that the day shown, activated earlier, was not reported.
    QCOMPARE(chosen, QList<QDate>{QDate(2025, 3, 9)});
    QVERIFY(!field->isCalendarOpen());
    // Without a callback it is disabled, and no value reads "—".
    field->applyConfig({.label = QStringLiteral("报价日期")});
    // The new config replaces the old one as a whole, so the value and callback left out of it
    // don't carry over.
    QCOMPARE(field->shownText(), QStringLiteral("—"));
    QVERIFY(!field->trigger()->isEnabled());
}

void TestPickers::screenshots() {
    kittest::Window window({520, 460});
    auto *select = new SelectField({.label = QStringLiteral("有效期限"),
                                    .value = 7,
                                    .options = validityOptions(),
                                    .onChanged = [](const QVariant &) {},
                                    .searchable = true},
                                   &window);
    select->setGeometry(20, 20, 170, 60);
    auto *date = new DateField(
        {.label = QStringLiteral("报价日期"), .value = QDate(2025, 3, 7), .onChanged = [](const QDate &) {}}, &window);
    // The select ends at 20 + 170 = 190, so the two fields stand side by side, 20 apart.
    date->setGeometry(210, 20, 190, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    select->openMenu();
    QTest::keyClicks(select->menuSearch(), QStringLiteral("1"));
    kittest::shot(&window, QStringLiteral("searchable-select"));
    // The menu is closed before the calendar opens, so that the second picture shows one pop-up
    // and not two.
    select->closeMenu();
    date->openCalendar();
    kittest::shot(&window, QStringLiteral("date-field"));
    date->closeCalendar();
}

// Adds this class to the same list, so one run covers both groups.
REGISTER_TEST(TestPickers)
#include "test_pickers.moc"
