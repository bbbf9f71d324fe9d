// The shared record list and its rows.
#include "app/widgets/app_button.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/record_list.h"
#include "records/records_test.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// Puts record rows and lists into a shown window and checks what a user would see and trigger: the
// date text, the slot shared by date and menu button, menu entries, presses and list height.
// rowConfig makes a row that can be pressed but has no menu; tests add callbacks, and which
// callbacks are set decides what the row offers. Checks of visibility need host() first, because a
// widget counts as visible only inside a shown window. Hover is simulated with enter and leave, so
// results do not depend on the real pointer.
RecordListRowConfig rowConfig(const QString &name, std::optional<QDateTime> time = std::nullopt) {
    RecordListRowConfig config;
    config.name = name;
    config.time = time;
    config.onPressed = [] {};
    return config;
}

// sendEvent delivers at once, so the row has already reacted when this returns and tests can check
// it without waiting.
void enter(QWidget *widget) {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

class RecordListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    // A shown window holding `widget` at a width of 280.
    template <typename W>
    W *host(W *widget) {
        // The window becomes the parent and so the owner of the widget. Tests can create rows with
        // new and leave deletion to cleanup.
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 500);
        widget->setParent(m_window.get());
        // The height is taken from the size hint once, here, so a list should have its rows before
        // it is hosted.
        widget->setGeometry(10, 10, 280, widget->sizeHint().height());
        m_window->show();
        // Null means the window did not appear in time; callers check for it before using the
        // widget.
        if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
        // Showing a window focuses its first control; start without.
        if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
        return widget;
    }

private slots:
    void cleanup() { m_window.reset(); }

    // Month and day without zero padding and without a year: 2025-03-07 gives 3月7日.
    void dateText_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("7 March") << QDate(2025, 3, 7) << QStringLiteral("3月7日");
        QTest::newRow("25 December") << QDate(2024, 12, 25) << QStringLiteral("12月25日");
        QTest::newRow("1 January") << QDate(2026, 1, 1) << QStringLiteral("1月1日");
    }
    void dateText() {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        // One minute before midnight, so a shift to another time zone or rounding up would show
        // the wrong day.
        QCOMPARE(RecordListRow::dateText(QDateTime(date, QTime(23, 59))), text);
    }

    void slotAndMenuButton_data() {
        QTest::addColumn<bool>("withTime");
        QTest::addColumn<bool>("withMenu");
        QTest::newRow("neither") << false << false;
        QTest::newRow("time only") << true << false;
        QTest::newRow("menu only") << false << true;
        QTest::newRow("both") << true << true;
    }
    // A date or a menu is enough to reserve the slot, and the two take turns in it: the date at
    // rest, the button while the row is hovered or has focus.
    void slotAndMenuButton() {
        QFETCH(bool, withTime);
        QFETCH(bool, withMenu);
        RecordListRowConfig config = rowConfig(QStringLiteral("东门主屏"));
        if (withTime) config.time = QDateTime(QDate(2025, 3, 7), QTime(9, 0));
        int deleted = 0;
        if (withMenu) config.onDelete = [&deleted] { ++deleted; };
        auto *row = host(new RecordListRow(config));
        QVERIFY(row);
        QCOMPARE(row->hasMenu(), withMenu);
        QCOMPARE(row->dateSlot()->isVisible(), withTime || withMenu);
        // The width is the same in all three cases, so the name does not move when the button
        // replaces the date or appears in an empty slot.
        if (withTime || withMenu) QCOMPARE(row->dateSlot()->width(), 52);
        QCOMPARE(row->dateLabel()->isVisible(), withTime);
        QCOMPARE(row->menuButton() != nullptr, withMenu);
        if (!withTime && !withMenu) {
            // The name takes all the width the button's content has.
            QCOMPARE(row->nameLabel()->width(), row->nameLabel()->parentWidget()->width());
        }
        // Without a menu the button is null, so the checks below would dereference nothing.
        if (!withMenu) return;

        QCOMPARE(row->menuButton()->config().tooltip, QStringLiteral("记录操作"));
        QVERIFY(!row->menuButton()->isVisible());
        enter(row);
        QVERIFY(row->menuVisible());
        QVERIFY(row->menuButton()->isVisible());
        QVERIFY(!row->dateLabel()->isVisible());
        // QRect::right() is left + width - 1. In a row 280 wide it may be 276 at most, which
        // leaves 3 free pixels at the edge.
        QVERIFY(row->menuButton()->geometry().right() <= row->width() - 4);
        leave(row);
        QVERIFY(!row->menuButton()->isVisible());
        QCOMPARE(row->dateLabel()->isVisible(), withTime);

        // Focus inside the row has the same effect.
        m_window->activateWindow();
        // Focus only takes effect once the window is active, and activation is asynchronous, hence
        // the retrying check that follows.
        row->button()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(row->menuVisible());
        QVERIFY(!row->dateLabel()->isVisible());
    }

    // Entries follow from the callbacks, and the pinned state only changes the wording of the pin
    // entry. With both actions, a blank entry sits between them.
    void menuEntries_data() {
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("delete only") << false << true << false << QStringList{QStringLiteral("删除")};
        QTest::newRow("pin only") << true << false << false << QStringList{QStringLiteral("置顶")};
        QTest::newRow("both") << true << true << false
                              << QStringList{QStringLiteral("置顶"), QString(), QStringLiteral("删除")};
        QTest::newRow("pinned") << true << true << true
                                << QStringList{QStringLiteral("取消置顶"), QString(), QStringLiteral("删除")};
        // Pinned without any action: the mark still shows, but there is no menu button, since it
        // would open an empty menu.
        QTest::newRow("none") << false << false << true << QStringList{};
    }
    void menuEntries() {
        QFETCH(bool, pin);
        QFETCH(bool, remove);
        QFETCH(bool, pinned);
        QFETCH(QStringList, entries);
        RecordListRowConfig config = rowConfig(QStringLiteral("报价一"));
        config.pinned = pinned;
        QStringList calls;
        if (pin) config.onPin = [&calls] { calls << QStringLiteral("pin"); };
        if (remove) config.onDelete = [&calls] { calls << QStringLiteral("delete"); };
        auto *row = host(new RecordListRow(config));
        QVERIFY(row);
        QCOMPARE(row->menuEntries(), entries);
        QCOMPARE(row->pinMark()->isVisible(), pinned);
        if (pinned) QCOMPARE(row->pinMark()->accessibleName(), QStringLiteral("已置顶"));
        if (entries.isEmpty()) {
            QVERIFY(!row->menuButton());
            return;
        }
        // The menu button opens the menu; an entry closes it and runs its action.
        enter(row);
        row->menuButton()->click();
        QVERIFY(row->menuOpen());
        // The last entry is delete whenever there is one and pin otherwise, so it is never the
        // blank one.
        QVERIFY(row->triggerMenuEntry(entries.last()));
        QVERIFY(!row->menuOpen());
        // Comparing the whole list also catches an action that runs twice or the other action
        // running too.
        QCOMPARE(calls, QStringList{remove ? QStringLiteral("delete") : QStringLiteral("pin")});
    }

    void pressingAndDisabledRows() {
        int pressed = 0;
        RecordListRowConfig config = rowConfig(QStringLiteral("一"));
        config.onPressed = [&pressed] { ++pressed; };
        auto *row = host(new RecordListRow(config));
        QVERIFY(row);
        QTest::mouseClick(row->button(), Qt::LeftButton);
        QCOMPARE(pressed, 1);
        // value_or(true) makes an unset value fail as well: the row has to tell its button
        // explicitly that it is not selected.
        QVERIFY(!row->button()->config().selected.value_or(true));

        // Without onPressed the row cannot be pressed, but its menu still opens.
        config.onPressed = nullptr;
        config.selected = true;
        int deleted = 0;
        config.onDelete = [&deleted] { ++deleted; };
        // Changes the existing widget in place, so the row pointer stays valid and the new
        // callbacks take over from the old ones.
        row->applyConfig(config);
        QVERIFY(!row->button()->isEnabled());
        QCOMPARE(row->button()->config().variant, ButtonVariant::Secondary);
        QTest::mouseClick(row->button(), Qt::LeftButton);
        // Still 1 from the first click: a disabled button ignores the mouse, and the old callback
        // is not reached.
        QCOMPARE(pressed, 1);
        enter(row);
        row->menuButton()->click();
        QVERIFY(row->menuOpen());
    }

    void longPressOpensTheMenu() {
        int pressed = 0;
        RecordListRowConfig config = rowConfig(QStringLiteral("一"));
        config.onPressed = [&pressed] { ++pressed; };
        // Gives the menu an entry. With no pin or delete callback there would be no menu for the
        // long press to open.
        config.onPin = [] {};
        auto *row = host(new RecordListRow(config));
        QVERIFY(row);
        QTest::mousePress(row->button(), Qt::LeftButton);
        // The menu opens while the button is still held down, so this keeps the event loop running
        // until the hold time has passed.
        QTRY_VERIFY(row->menuOpen());
        QTest::mouseRelease(row->button(), Qt::LeftButton);
        QCOMPARE(pressed, 0);  // the long press is not also a press
    }

    // Qt could take the tags as rich text and the ampersand as a shortcut marker. The accessible
    // names must carry the characters exactly as typed.
    void namesArePlainText() {
        auto *row = host(new RecordListRow(rowConfig(QStringLiteral("<b>粗</b> & 细"))));
        QVERIFY(row);
        QCOMPARE(row->nameLabel()->accessibleName(), QStringLiteral("<b>粗</b> & 细"));
        QCOMPARE(row->button()->accessibleName(), QStringLiteral("<b>粗</b> & 细"));
    }

    // The maximum is a cap, not a fixed height: two rows take 2 * rowHeight, while twenty stop at
    // 192 and scroll.
    void heightCap() {
        auto *list = new RecordList(192);
        QList<std::pair<QString, RecordListRowConfig>> rows;
        for (int i = 0; i < 2; ++i)
            rows.append({QString::number(i), rowConfig(QStringLiteral("记录%1").arg(i))});
        list->setRows(rows);
        QVERIFY(host(list));
        const int rowHeight = list->rows().value(0)->sizeHint().height();
        QVERIFY(rowHeight > 0);
        QCOMPARE(list->scrollArea()->height(), 2 * rowHeight);

        for (int i = 2; i < 20; ++i)
            rows.append({QString::number(i), rowConfig(QStringLiteral("记录%1").arg(i))});
        list->setRows(rows);
        // Read straight after setRows without running the event loop, so the list has to update
        // its height within that call.
        QCOMPARE(list->scrollArea()->height(), 192);
        QVERIFY(list->scrollArea()->verticalScrollBar()->maximum() > 0);

        // Without a maximum: a plain column as tall as its rows.
        RecordList column;
        // This list is not shown, so its size hint is checked instead of its actual height. It
        // also has no scroll area, as there is nothing to cap.
        column.setRows(rows);
        QVERIFY(!column.scrollArea());
        QCOMPARE(column.sizeHint().height(), 20 * rowHeight);
    }

    void historyStyleScreenshot() {
        // The quote history's use: no maximum height, pinned marks, a menu.
        auto *list = new RecordList();
        QList<std::pair<QString, RecordListRowConfig>> rows;
        const QStringList names{QStringLiteral("体育馆 P3.91 报价"), QStringLiteral("会议室小间距"),
                                QStringLiteral("户外广告屏 120 平")};
        for (int i = 0; i < names.size(); ++i) {
            // The loop gives the rows different states: the first selected, the second pinned, the
            // third left plain for the open menu. One picture then covers them all, dated 7 to 9
            // March.
            RecordListRowConfig config = rowConfig(names[i], QDateTime(QDate(2025, 3, 7 + i), QTime(12, 0)));
            config.pinned = i == 1;
            config.selected = i == 0;
            config.onPin = [] {};
            config.onDelete = [] {};
            rows.append({QString::number(i), config});
        }
        list->setRows(rows);
        auto *shown = host(list);
        QVERIFY(shown);
        list->setFixedHeight(list->sizeHint().height());
        RecordListRow *last = list->rows()[2];
        enter(last);
        last->openMenu();
        QVERIFY(last->menuOpen());
        // Lets pending layout and paint events run, so the picture shows the open menu and not the
        // state before it.
        QCoreApplication::processEvents();
        recordstest::shot(m_window.get(), QStringLiteral("record-list-menu"));
    }

    void rowsKeepTheirWidgetsByKey() {
        auto *list = new RecordList(192);
        list->setRows({{QStringLiteral("a"), rowConfig(QStringLiteral("A"))},
                       {QStringLiteral("b"), rowConfig(QStringLiteral("B"))}});
        QVERIFY(host(list));
        // Kept across the next setRows to prove that the row for a surviving key is the same
        // object.
        RecordListRow *b = list->row(QStringLiteral("b"));
        // One call drops a, adds c and renames b, so removal, creation and reuse are checked
        // together.
        list->setRows({{QStringLiteral("c"), rowConfig(QStringLiteral("C"))},
                       {QStringLiteral("b"), rowConfig(QStringLiteral("B2"))}});
        QCOMPARE(list->keys(), (QStringList{QStringLiteral("c"), QStringLiteral("b")}));
        // Compares pointers, not contents. Reusing the widget keeps what lives in it, such as
        // focus, when the list is refreshed.
        QCOMPARE(list->row(QStringLiteral("b")), b);
        QCOMPARE(b->config().name, QStringLiteral("B2"));
        // An unknown key gives null, and a dropped row is gone from the lookup as soon as setRows
        // returns.
        QVERIFY(!list->row(QStringLiteral("a")));
        QCOMPARE(list->rows().size(), 2);
    }
};

REGISTER_TEST(RecordListTest)
#include "test_record_list.moc"
