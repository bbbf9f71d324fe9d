// The quote settings as a user meets them: the section switch and its cards,
// a service's price checked when it loses focus, a custom item's card with
// its texts and buttons, and the switch that hides the cards and keeps them.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"
#include "support/widget_test.h"

#include "app/quote/screen/quote_dialogs.h"
#include "app/quote/screen/quote_options_panel.h"
#include "app/quote/screen/quote_screen.h"
#include "app/widgets/app_button.h"
#include "app/widgets/app_card.h"
#include "app/widgets/app_dialog.h"
#include "app/widgets/app_icon_button.h"
#include "app/widgets/app_label.h"
#include "app/widgets/app_text_field.h"
#include "app/widgets/app_switch.h"
#include "app/widgets/section_heading.h"
#include "app/widgets/check_row.h"

#include <QLineEdit>
#include <QScrollArea>

using quotetest::Harness;
using Json = nlohmann::ordered_json;

// The panel test drives a whole screen on top of the harness. The dialog tests need neither and
// open the dialogs over a bare window.
class QuoteOptionsPanelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Owns the panel and the widgets that tests hold as plain pointers, so those are valid until
    // cleanup().
    std::unique_ptr<QuoteScreen> m_screen;

    QuoteOptionsPanel *openPanel() {
        // Stops with qFatal on failure, as QVERIFY cannot be used in a function that returns a
        // value.
        m_h->addUser();
        if (!m_h->signIn()) qFatal("sign-in failed");
        m_screen = m_h->showScreen({1440, 900});
        QuoteOptionsPanel *panel = m_screen->optionsPanel();
        if (!QTest::qWaitFor([panel] { return panel->isVisible(); }, 5000)) qFatal("no panel");
        return panel;
    }
    // Usable only after openPanel(), which creates the screen.
    QuoteScreenState &state() { return *m_screen->state(); }
    // The unit is a muted suffix at the right end inside the field, the
    // typed text stops before it, and no help line under the field names it.
    static void verifyUnitInside(AppTextField *field, const QString &unit) {
        // Also guards the lines below: a null field fails here and the helper returns before using
        // it.
        QVERIFY(field);
        AppLabel *suffix = field->suffixLabel();
        QVERIFY(suffix->isVisible());
        QCOMPARE(suffix->text(), unit);
        QCOMPARE(suffix->tone(), AppLabel::Tone::Muted);
        QVERIFY(!field->descriptionLabel()->isVisible());
        QLineEdit *edit = field->lineEdit();
        QWidget *frame = edit->parentWidget();
        // The suffix is mapped into the frame around the line edit, so that all positions below
        // are compared in the same coordinates.
        const QRect box(suffix->mapTo(frame, QPoint()), suffix->size());
        QVERIFY(frame->rect().contains(box));
        // QRect::right() is the last column inside the box, so a suffix touching the edge gives 1,
        // not 0. With a frame 200 wide and a suffix 20 wide at x 170, right() is 189 and the gap
        // of 11 passes.
        QVERIFY2(frame->width() - box.right() <= 12, qPrintable(QString::number(frame->width() - box.right())));
        // The line edit must end where the suffix starts, otherwise a long text would run under
        // the unit.
        QVERIFY(edit->mapTo(frame, QPoint(edit->width(), 0)).x() <= box.left());
        // The unit is decoration: it must not get into the text that is read as a price.
        QVERIFY(!field->text().contains(unit));
    }
    static QStringList labels(QWidget *card) {
        QStringList out;
        // isVisibleTo(card) asks whether a label is hidden within the card, so the answer does not
        // change when the card itself is not on screen.
        for (AppLabel *label : card->findChildren<AppLabel *>())
            if (label->isVisibleTo(card) && !label->text().isEmpty()) out << label->text();
        return out;
    }

private slots:
    void init() { m_h = std::make_unique<Harness>(); }
    void cleanup() {
        // The screen works on what the harness set up, so it goes first.
        m_screen.reset();
        m_h.reset();
    }

    void servicesAndCustomItems() {
        QuoteOptionsPanel *panel = openPanel();
        // Options are locked while the catalog loads, so the test waits for the end of that before
        // it touches them.
        QTRY_VERIFY(!state().catalogLoading && !state().busy);
        QCOMPARE(panel->sectionSwitch()->accessibleName(), QStringLiteral("启用可选及配套"));
        QVERIFY(panel->sectionSwitch()->isChecked());
        for (const QString &id : quote::fixedServiceIds()) {
            // Cards are looked up by the bare service id, insert switches by the id with "fixed-"
            // in front.
            QVERIFY2(panel->card(id) && panel->card(id)->isVisible(), qPrintable(id));
            QVERIFY(panel->insertSwitch(QStringLiteral("fixed-") + id)->isChecked());
        }
        QCOMPARE(panel->insertSwitch(QStringLiteral("fixed-service"))->accessibleName(),
                 QStringLiteral("插入技术服务"));
        testing::shot(m_screen.get(), QStringLiteral("quote"), QStringLiteral("options-fresh"));

        // Typing a price edits the state; leaving the field checks it.
        QLineEdit *price = testing::findByAccessibleName<QLineEdit>(panel->card(QStringLiteral("shipping")),
                                                                    QStringLiteral("车旅运输单价，单位元"));
        QVERIFY(price);
        // Picks the field by its visible label, since a card has several. Without a match it
        // returns null, which verifyUnitInside reports.
        const auto priceField = [panel](const QString &id) {
            for (AppTextField *field : panel->card(id)->findChildren<AppTextField *>())
                if (field->formLabel()->label() == QStringLiteral("单价")) return field;
            return static_cast<AppTextField *>(nullptr);
        };
        // The two services differ in how they are priced: one per square metre, the other as a
        // plain amount.
        verifyUnitInside(priceField(QStringLiteral("service")), QStringLiteral("元/㎡"));
        verifyUnitInside(priceField(QStringLiteral("shipping")), QStringLiteral("元"));
        price->setFocus();
        QTest::keyClicks(price, QStringLiteral("1.001"));
        // The text reaches the state as typed, though it is not a valid price; the refusal comes
        // when the focus leaves.
        QCOMPARE(state().serviceFields[QStringLiteral("shipping")].unitPrice, QStringLiteral("1.001"));
        QVERIFY(state().edited);
        price->clearFocus();
        // The message turns up as another label in the card, so it is looked for among the visible
        // texts.
        QTRY_VERIFY(labels(panel->card(QStringLiteral("shipping"))).contains(QStringLiteral("单价格式无效。")));

        // A custom item's card, its remove button, and its insert switch.
        state().applyCustomItem(
            QuoteScreenState::customItemFrom({QStringLiteral("吊装"), false, QStringLiteral("2"), QStringLiteral("台"),
                                              QStringLiteral("含吊车"), QStringLiteral("300")},
                                             QStringLiteral("c1")));
        // The form above is filled in member order: name, area mode, quantity, unit, notes, price.
        // Applying it skips the dialog, and the panel may build the card a little later, hence the
        // wait.
        QTRY_VERIFY(panel->card(QStringLiteral("c1")));
        QWidget *card = panel->card(QStringLiteral("c1"));
        QTRY_VERIFY(card->isVisible());
        const QStringList texts = labels(card);
        QVERIFY2(texts.contains(QStringLiteral("数量 2 台")), qPrintable(texts.join(QLatin1Char('|'))));
        // The stored 30000 fen are shown as yuan with two decimals, followed by the item's unit.
        QVERIFY(texts.contains(QStringLiteral("单价 ¥300.00 / 台")));
        QVERIFY(texts.contains(QStringLiteral("含吊车")));
        QVERIFY(panel->insertSwitch(QStringLiteral("c1"))->isChecked());
        QTest::qWait(50);  // laid out before it is scrolled to
        // Goes through all ancestors, so nested scroll areas would each be moved to show the card.
        for (QWidget *up = card->parentWidget(); up; up = up->parentWidget())
            if (auto *scroller = qobject_cast<QScrollArea *>(up)) scroller->ensureWidgetVisible(card);
        QTest::qWait(50);
        testing::shot(m_screen.get(), QStringLiteral("quote"), QStringLiteral("options-custom"));
        QTest::mouseClick(panel->insertSwitch(QStringLiteral("c1")), Qt::LeftButton);
        // No wait here: the state has to follow the click at once.
        QVERIFY(!state().isInserted(QStringLiteral("c1")));

        // The section switch hides the cards and keeps them.
        QTest::mouseClick(panel->sectionSwitch(), Qt::LeftButton);
        QVERIFY(!state().optionalServicesEnabled);
        // The card is still found after the switch, just hidden. A removed custom item differs:
        // its lookup gives null.
        QTRY_VERIFY(!panel->card(QStringLiteral("shipping"))->isVisible());
        QTest::mouseClick(panel->sectionSwitch(), Qt::LeftButton);
        // The card is looked up again instead of reusing the earlier pointer.
        QTRY_VERIFY(panel->card(QStringLiteral("c1")) && panel->card(QStringLiteral("c1"))->isVisible());
        // This is the line edit found before the section was hidden. It has to be the same widget
        // with its text, so hiding must not rebuild the service cards.
        QCOMPARE(price->text(), QStringLiteral("1.001"));
        // The item was switched off before the section was, and comes back switched off.
        QTRY_VERIFY(!panel->insertSwitch(QStringLiteral("c1"))->isChecked());

        // The button's accessible name includes the item's name, which tells the remove buttons of
        // several cards apart.
        auto *remove = testing::findByAccessibleName<AppIconButton>(panel->card(QStringLiteral("c1")),
                                                                    QStringLiteral("移除 吊装"));
        QVERIFY(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        // The state drops the item during the click, while the card may go later and is waited
        // for.
        QVERIFY(state().customItems.empty());
        QTRY_VERIFY(!panel->card(QStringLiteral("c1")));
    }

    // The first column picks the dialog to open, the second is the accessible name of the price
    // field in it. The dialog for missing prices has two rows, because its unit depends on the
    // line.
    void theDialogsPricesShowTheirUnitInside_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("unit");
        QTest::newRow("amount") << "amount" << "未税单价，单位元" << "元";
        QTest::newRow("missing spares") << "missing" << "备品备件（备品）" << "元/张";
        QTest::newRow("missing power") << "missing" << "开关电源" << "元/台";
        QTest::newRow("custom item") << "custom" << "未税基价，单位元" << "元";
    }
    void theDialogsPricesShowTheirUnitInside() {
        QFETCH(QString, dialog);
        QFETCH(QString, field);
        QFETCH(QString, unit);
        // A plain window is enough as a parent. It is declared before the dialog is opened, so it
        // outlives it.
        QWidget window;
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        // The price unit is built from the line's own unit: "张" gives "元/张" and "台" gives "元/台".
        const Json lines = Json::array({Json{{"lineKey", "spares"}, {"name", "备品备件"}, {"unit", "张"}},
                                        Json{{"lineKey", "power"}, {"name", "开关电源"}, {"unit", "台"}}});
        // Each branch has its run in a local variable. The lambda copies it, so the end of the
        // dialog can still be checked after the branch is left.
        std::function<bool()> done;
        if (dialog == QStringLiteral("amount")) {
            auto run = testing::start(
                quotedialogs::editAmount(&window, QStringLiteral("调整 LED模组 未税单价"), QStringLiteral("120.00")));
            done = [run] { return run->done; };
        } else if (dialog == QStringLiteral("missing")) {
            auto run = testing::start(quotedialogs::fillMissing(&window, lines));
            done = [run] { return run->done; };
        } else {
            auto run = testing::start(quotedialogs::editCustomItem(&window, std::nullopt));
            done = [run] { return run->done; };
        }
        AppDialog *shown = nullptr;
        // The assignment is repeated on each poll, so the pointer is set as soon as the dialog
        // exists.
        QTRY_VERIFY((shown = window.findChild<AppDialog *>()) && shown->isVisible());
        QTest::qWait(50);  // laid out
        QLineEdit *edit = testing::findByAccessibleName<QLineEdit>(shown, field);
        QVERIFY(edit);
        // The line edit sits in a frame and the frame in the field, hence two steps up. The cast
        // gives null if that nesting changes.
        auto *priceField = qobject_cast<AppTextField *>(edit->parentWidget()->parentWidget());
        verifyUnitInside(priceField, unit);
        if (dialog == QStringLiteral("missing")) QCOMPARE(priceField->width(), 500);  // the form's own width
        // A long price stays out of the unit's place.
        QWidget *frame = edit->parentWidget();
        const QRect box(priceField->suffixLabel()->mapTo(frame, QPoint()), priceField->suffixLabel()->size());
        // Three rows go from the top and three from the bottom: a suffix 20 high leaves 14 rows to
        // compare.
        const QRect inside = box.adjusted(0, 3, 0, -3);  // not the border, which turns primary with focus
        // Taken before the field gets focus and a long text. The same pixels are compared
        // afterwards, so any digit drawn over the unit makes the test fail.
        const QImage before = frame->grab().toImage().copy(inside);
        edit->setFocus();
        testing::commitText(edit, QStringLiteral("1234567890.12"));
        // Checks the end of the text, as the amount dialog was opened with 120.00 and the typed
        // digits may follow it.
        QVERIFY(priceField->text().endsWith(QStringLiteral("1234567890.12")));
        QCOMPARE(frame->grab().toImage().copy(inside), before);
        testing::shot(shown, QStringLiteral("quote"), QStringLiteral("unit-") + dialog);
        // Looks for the cancel button by its label, so its place among the actions does not
        // matter.
        for (QWidget *action : shown->config().actions)
            if (static_cast<AppButton *>(action)->config().label == QStringLiteral("取消"))
                static_cast<AppButton *>(action)->click();
        // A cancel has to finish the task too, or its caller would wait for good.
        QTRY_VERIFY(done());
    }

    // The dialog keeps the user's input on each refusal and edits in place.
    void theItemDialog() {
        QWidget window;
        window.resize(900, 700);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        auto added = testing::start(quotedialogs::editCustomItem(&window, std::nullopt));
        AppDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window.findChild<AppDialog *>()));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("添加配套"));
        // The confirming button is the last action. This pointer belongs to the first dialog; the
        // second one needs its own lookup.
        auto *confirm = static_cast<AppButton *>(dialog->config().actions.last());
        // Captures the dialog variable by reference, so the same helper works on the edit dialog
        // once the variable is set again.
        const auto line = [&dialog](const QString &name) {
            return testing::findByAccessibleName<QLineEdit>(dialog, name);
        };
        // Collects all visible error labels. Comparing the whole list below proves both that the
        // new message is there and that the previous one is gone.
        const auto error = [&dialog] {
            QStringList shown;
            for (AppLabel *label : dialog->findChildren<AppLabel *>())
                if (label->isVisible() && label->tone() == AppLabel::Tone::Error) shown << label->text();
            return shown;
        };
        QCOMPARE(line(QStringLiteral("数量"))->text(), QStringLiteral("1"));
        confirm->click();
        // The price is empty as well, yet a single message is shown: the dialog reports one
        // refusal at a time, the name first.
        QCOMPARE(error(), QStringList{QStringLiteral("请输入名称。")});
        // Typed with spaces around it; the result further down must be without them.
        testing::commitText(line(QStringLiteral("名称")), QStringLiteral(" 吊装 "));
        line(QStringLiteral("数量"))->setText(QStringLiteral("0"));
        confirm->click();
        QCOMPARE(error(), QStringList{QStringLiteral("数量须大于零。")});
        line(QStringLiteral("数量"))->setText(QStringLiteral("2"));
        line(QStringLiteral("未税基价，单位元"))->setText(QStringLiteral("12.345"));
        confirm->click();
        QCOMPARE(error(), QStringList{QStringLiteral("单价格式无效。")});
        QTest::qWait(50);  // the dialog grows to its new content
        testing::shot(dialog, QStringLiteral("quote"), QStringLiteral("options-dialog"));
        // The largest price allowed, so this confirm is accepted.
        line(QStringLiteral("未税基价，单位元"))->setText(QStringLiteral("1000000000"));
        // Area mode hides quantity and unit and stores "㎡".
        dialog->findChild<CheckRow *>()->click();
        QVERIFY(!line(QStringLiteral("数量"))->isVisible());
        confirm->click();
        QTRY_VERIFY(added->done);
        // Two levels of optional: the outer one says the task delivered a value, the inner one
        // that the dialog was confirmed and not cancelled.
        QVERIFY(added->value && *added->value);
        const Json item = **added->value;
        QCOMPARE_JSON(item["name"], Json("吊装"));
        // The quantity typed before area mode hid the field is still stored.
        QCOMPARE_JSON(item["quantity"], Json("2"));
        QCOMPARE_JSON(item["quantityMode"], Json("screen_area"));
        QCOMPARE_JSON(item["unit"], Json("㎡"));
        // 1000000000 yuan times 100, too large for a 32-bit integer.
        QCOMPARE_JSON(item["unitPriceFen"], Json(100000000000));

        auto edited = testing::start(quotedialogs::editCustomItem(&window, item));
        // The title is part of the condition because the first dialog may still be a child of the
        // window and would otherwise be found again.
        QTRY_VERIFY((dialog = window.findChild<AppDialog *>()) &&
                    dialog->titleLabel()->text() == QStringLiteral("编辑配套"));
        QCOMPARE(line(QStringLiteral("名称"))->text(), QStringLiteral("吊装"));
        // The stored fen are turned back into yuan with two decimals, and the dialog has to accept
        // its own text when confirmed unchanged.
        QCOMPARE(line(QStringLiteral("未税基价，单位元"))->text(), QStringLiteral("1000000000.00"));
        static_cast<AppButton *>(dialog->config().actions.last())->click();
        QTRY_VERIFY(edited->done);
        QVERIFY(edited->value && *edited->value);
        // An edit returns the id it was given; a new one would turn the edited item into a
        // different item.
        QCOMPARE_JSON((**edited->value)["id"], item["id"]);
    }
};

// Has to follow the class. The moc include after it is needed because the Q_OBJECT class lives in
// this .cpp.
REGISTER_TEST(QuoteOptionsPanelTest)
#include "test_options_panel.moc"
