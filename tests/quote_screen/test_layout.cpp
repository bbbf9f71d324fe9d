// The quotation screen's layout as a user lives with it: the paper stays where
// it was scrolled to across a price change, its sideways scroll bar stays in
// sight, the focus comes back where a dialog was opened from, the sheet's
// information cells carry one label each, and an empty settings panel never
// shows.
#include "quote_screen/quote_harness.h"
#include "support/dialog_test.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include "app/quote/screen/quote_history_panel.h"
#include "app/quote/screen/quote_options_panel.h"
#include "app/quote/screen/quote_paper_view.h"
#include "app/quote/screen/quote_screen.h"
#include "app/quote/screen/quote_settings_form.h"
#include "app/quote/screen/quote_toolbar.h"
#include "app/quote/sheet/quote_report.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_popover.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/blocking_card.h"
#include "app/widgets/date_field.h"
#include "app/widgets/record_list.h"
#include "app/widgets/select_field.h"
#include "app/widgets/workbench_buttons.h"
#include "app/widgets/workbench_sidebar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using quotetest::Harness;
using Json = nlohmann::ordered_json;

namespace {

// The scroll bar of this orientation that moves the paper (the nearest
// scroll area around it that scrolls that way).
QScrollBar *paperBar(QuoteScreen &screen, Qt::Orientation orientation) {
    for (QWidget *w = screen.paper()->report(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        if (!area) continue;
        const bool across = orientation == Qt::Horizontal;
        QScrollBar *bar = across ? area->horizontalScrollBar() : area->verticalScrollBar();
        const Qt::ScrollBarPolicy policy = across ? area->horizontalScrollBarPolicy() : area->verticalScrollBarPolicy();
        if (policy != Qt::ScrollBarAlwaysOff && bar->maximum() > 0) return bar;
    }
    return nullptr;
}

QAbstractButton *priceLink(QuoteScreen &screen) {
    for (QAbstractButton *link : screen.paper()->report()->findChildren<QAbstractButton *>())
        if (link->isVisible() && link->accessibleName().startsWith(QStringLiteral("调整单价 "))) return link;
    return nullptr;
}

QString focusName() {
    QWidget *focus = QApplication::focusWidget();
    if (!focus) return QStringLiteral("(none)");
    return focus->accessibleName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                             : focus->accessibleName();
}

}  // namespace

class QuoteLayoutTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    std::unique_ptr<QuoteScreen> m_screen;

    static QuoteScreen *failed(int step) {
        qWarning("generating failed at step %d", step);
        return nullptr;
    }
    // A screen of `size` with a generated quote.
    QuoteScreen *generated(QSize size) {
        m_h->addUser();
        if (!m_h->signIn()) return failed(1);
        m_screen = m_h->showScreen(size);
        QuoteScreen &screen = *m_screen;
        screen.activateWindow();
        if (!QTest::qWaitForWindowActive(&screen)) return failed(2);
        if (!QTest::qWaitFor([&] { return screen.state()->publicCatalog && !screen.blockingCard()->isBlocking(); }))
            return failed(3);
        screen.state()->selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("item-structure"));
        if (!QTest::qWaitFor([&] { return !screen.state()->busy; })) return failed(4);
        WorkbenchPrimaryAction *primary = screen.toolbar()->primaryButton();
        if (!QTest::qWaitFor([&] { return primary->isEnabled(); })) return failed(5);
        QTest::mouseClick(primary, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return screen.state()->result.has_value() && !screen.state()->busy; }))
            return failed(6);
        QTest::qWait(50);
        return m_screen.get();
    }

    // Clicks the first unit price (or the named link) and closes its dialog with `text`.
    static bool changePrice(QuoteScreen &screen, const QString &text, const QString &linkName = QString()) {
        QAbstractButton *link = nullptr;
        const auto found = [&] {
            link = linkName.isEmpty()
                       ? priceLink(screen)
                       : testing::findVisibleByAccessibleName<QAbstractButton>(screen.paper()->report(), linkName);
            return link != nullptr;
        };
        if (!QTest::qWaitFor(found)) return false;
        QTest::mouseClick(link, Qt::LeftButton);
        AppDialog *dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = testing::topDialog(&screen)) != nullptr; })) return false;
        auto *edit = dialog->findChild<QLineEdit *>();
        if (!edit) return false;
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        return QTest::qWaitFor([&] {
            return !testing::topDialog(&screen) && !screen.state()->busy && !screen.blockingCard()->isBlocking();
        });
    }

private slots:
    void init() { m_h = std::make_unique<Harness>(); }
    void cleanup() {
        m_screen.reset();
        m_h.reset();
    }

    void aPriceChangeKeepsThePaperWhereItWas_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("two panels") << QSize(1230, 800);
        QTest::newRow("one column") << QSize(900, 800);
    }
    void aPriceChangeKeepsThePaperWhereItWas() {
        QFETCH(QSize, size);
        QuoteScreen *screen = generated(size);
        QVERIFY(screen);
        QScrollBar *down = paperBar(*screen, Qt::Vertical);
        QScrollBar *across = paperBar(*screen, Qt::Horizontal);
        QVERIFY(down && across);
        // Row 1 near the top, and the right-hand columns in view.
        down->setValue(std::min(down->maximum(), 400));
        across->setValue(across->maximum());
        QTRY_VERIFY(down->value() > 0);
        const int v = down->value();
        const int h = across->value();
        QVERIFY(v > 0 && h > 0);

        QVERIFY(changePrice(*screen, QStringLiteral("135.5")));
        QTRY_COMPARE(screen->state()->overrides.values(), QList<qint64>({13550}));
        QTest::qWait(50);
        QCOMPARE(down->value(), v);
        QCOMPARE(across->value(), h);

        // The tax dialog and the information fields keep it too.
        QVERIFY(changePrice(*screen, QStringLiteral("6"), QStringLiteral("编辑税率")));
        QTRY_COMPARE(screen->state()->taxText, QStringLiteral("6"));
        QTest::qWait(50);
        QCOMPARE(down->value(), v);
        QCOMPARE(across->value(), h);
        screen->state()->setContactText(QStringLiteral("王"));
        screen->state()->changeValidity(60);
        QTest::qWait(50);
        QCOMPARE(down->value(), v);
        QCOMPARE(across->value(), h);
    }

    // The control a dialog (or a wait) was opened from has the focus again
    // when it closes: the same one, or the one in its place after a rebuild.
    void theFocusComesBackWhereTheUserWas() {
        QuoteScreen *screen = generated({1440, 900});
        QVERIFY(screen);
        QVERIFY(changePrice(*screen, QStringLiteral("135.5")));
        QTRY_COMPARE(focusName(), QStringLiteral("调整单价 135.50"));

        // Saved, then opened from the history and closed again.
        WorkbenchPrimaryAction *primary = screen->toolbar()->primaryButton();
        QTRY_VERIFY(primary->isEnabled());
        primary->setFocus(Qt::TabFocusReason);
        QTest::keyClick(primary, Qt::Key_Space);
        RecordList *list = screen->historyPanel()->list();
        QTRY_COMPARE(list->keys().size(), 1);
        QTRY_VERIFY(!screen->blockingCard()->isBlocking());
        const QString id = list->keys().first();
        AppButton *record = list->row(id)->button();
        record->setFocus(Qt::TabFocusReason);
        QTest::keyClick(record, Qt::Key_Space);
        QTRY_VERIFY(testing::topDialog(screen));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!testing::topDialog(screen));
        QTRY_VERIFY(!screen->blockingCard()->isBlocking());
        QTest::qWait(50);
        QCOMPARE(QApplication::focusWidget(), list->row(id)->button());

        // A catalog refresh blocks the screen meanwhile.
        AppButton *refresh = screen->toolbar()->refreshButton();
        refresh->setFocus(Qt::TabFocusReason);
        const int loads = m_h->catalogRequests();
        QTest::keyClick(refresh, Qt::Key_Space);
        QTRY_VERIFY(m_h->catalogRequests() > loads);
        QTRY_VERIFY(!screen->state()->catalogLoadRunning && !screen->blockingCard()->isBlocking());
        QTest::qWait(50);
        QCOMPARE(focusName(), QStringLiteral("刷新目录"));
    }

    // The two-panel body scrolls both ways: the sideways bar stays at the
    // foot of the visible paper, wherever it is scrolled to.
    void theSidewaysBarStaysInSight() {
        QuoteScreen *screen = generated({1230, 800});
        QVERIFY(screen);
        QVERIFY(screen->sidebarShown());
        QVERIFY(screen->inspector()->isVisible());
        QScrollBar *across = paperBar(*screen, Qt::Horizontal);
        QScrollBar *down = paperBar(*screen, Qt::Vertical);
        QVERIFY(across && down);
        QVERIFY(across->isVisible());
        for (const int value : {0, down->maximum() / 2, down->maximum()}) {
            down->setValue(value);
            QTest::qWait(10);
            const QRect bar(across->mapTo(screen, QPoint()), across->size());
            QVERIFY2(screen->rect().contains(bar), qPrintable(QStringLiteral("at %1: bar at y %2, screen height %3")
                                                                  .arg(value)
                                                                  .arg(bar.y())
                                                                  .arg(screen->height())));
        }
        // Scrolled to its end, it shows the sheet's right edge.
        across->setValue(across->maximum());
        QTest::qWait(10);
        QuoteReport *sheet = screen->paper()->report();
        const int right = sheet->mapTo(screen, QPoint(sheet->width(), 0)).x();
        const int visibleRight = screen->inspector()->mapTo(screen, QPoint()).x();
        QVERIFY2(right <= visibleRight, qPrintable(QStringLiteral("%1 > %2").arg(right).arg(visibleRight)));
    }

    // Each information cell of the sheet has one label, and its four editors
    // line up.
    void theInformationEditorsLineUp() {
        m_screen = m_h->showScreen({1440, 900});
        QTRY_VERIFY(m_screen->state()->publicCatalog && !m_screen->blockingCard()->isBlocking());
        QuoteReport *sheet = m_screen->paper()->report();
        auto *date = sheet->findChild<DateField *>();
        SelectField *validity = nullptr;
        for (SelectField *select : sheet->findChildren<SelectField *>())
            if (select->config().label == QStringLiteral("有效期限")) validity = select;
        QVERIFY(date && validity);
        QTRY_VERIFY(date->isVisible() && validity->isVisible());
        const auto top = [sheet](QWidget *box) { return box->mapTo(sheet, QPoint()).y(); };
        const auto field = [sheet](const QString &name) {
            return testing::findVisibleByAccessibleName<AppTextField>(sheet, name);
        };
        QVERIFY(field(QStringLiteral("联系人")) && field(QStringLiteral("联系电话")));
        // The text fields have no label of their own: their box starts at their top.
        const int contact = top(field(QStringLiteral("联系人")));
        QCOMPARE(top(field(QStringLiteral("联系电话"))), contact);
        QCOMPARE(top(date->trigger()), contact);
        QCOMPARE(top(validity->trigger()), contact);
        for (QWidget *editor : {static_cast<QWidget *>(date), static_cast<QWidget *>(validity)})
            for (QLabel *label : editor->findChildren<QLabel *>())
                QVERIFY2(!label->isVisible(), qPrintable(label->text()));
        QCOMPARE(date->trigger()->accessibleName(), QStringLiteral("报价日期"));
        QCOMPARE(validity->trigger()->accessibleName(), QStringLiteral("有效期限"));
    }

    // Signed out with the service out of reach there are no quote settings:
    // no empty panel beside the paper until a catalog is in.
    void noEmptySettingsPanelWithoutACatalog() {
        m_h->service.fault("GET", QStringLiteral("quote/catalog"), testing::FakeFault::dropped().repeat(-1));
        m_screen = m_h->showScreen({1440, 900});
        QuoteScreen *screen = m_screen.get();
        QTRY_VERIFY(!screen->state()->catalogLoadRunning && !screen->blockingCard()->isBlocking());
        QVERIFY(!screen->state()->catalog().has_value());
        QVERIFY(screen->sidebarShown());
        QTest::qWait(20);
        QVERIFY(!screen->inspector()->isVisible());
        const int paperRight = screen->paper()->mapTo(screen, QPoint(screen->paper()->width(), 0)).x();
        QVERIFY2(paperRight > screen->width() - 40, qPrintable(QString::number(paperRight)));

        screen->state()->installCatalog(m_h->catalog.answerFor(false));
        QTRY_VERIFY(screen->inspector()->isVisible());
        QVERIFY(screen->inspector()->isAncestorOf(screen->optionsPanel()));
    }
};

REGISTER_TEST(QuoteLayoutTest)
#include "test_layout.moc"
