// The optional services and the user's custom items through the state: the
// item dialog's checks and the map it gives, edits in place, removal with its
// price override, the section switch, and which changes regenerate at once.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"

#include <QCoroTimer>
#include <QRegularExpression>

using quotetest::Harness;
using Json = nlohmann::ordered_json;

namespace {

using Form = QuoteScreenState::CustomItemForm;

// Only four fields are set. Unit and notes keep the defaults of the form type, which is why the
// fixed rows below expect "项" and empty notes.
Form form(const QString &name, bool byArea, const QString &quantity, const QString &price) {
    Form out;
    out.name = name;
    out.byArea = byArea;
    out.quantity = quantity;
    out.price = price;
    return out;
}

// The item dialog as a test answers it: the form it is confirmed with, or a cancel.
struct Dialog {
    // Left empty, it stands for a cancelled dialog.
    std::optional<Form> confirm;
    // Gets one entry per opening: nullopt for a new item, the stored map for an edit. An empty
    // list therefore proves that no dialog was asked for.
    QList<std::optional<Json>> asked;
};

// The dialog is taken by value, so the coroutine frame keeps it alive over the wait even when the
// test drops its own pointer. The item is recorded before the wait, the answer read after it. An
// edited item passes its id on; a new one passes none, and customItemFrom then makes one.
QCoro::Task<std::optional<Json>> askItem(std::shared_ptr<Dialog> dialog, std::optional<Json> item) {
    dialog->asked.append(item);
    // The pause makes the caller really suspend, as it would with a user in front of it, and gives
    // a test time to act while the dialog is open.
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    if (!dialog->confirm) co_return std::nullopt;
    const std::optional<QString> id = item ? quote::textAt(*item, "id") : std::nullopt;
    co_return QuoteScreenState::customItemFrom(*dialog->confirm, id);
}

}  // namespace

// Lets QTest::addColumn and QFETCH carry a form through QMetaType. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QuoteScreenState::CustomItemForm)

class QuoteOptionsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Shared with the asker that ready() installs. Changing its answer here reaches a state that
    // already holds the asker.
    std::shared_ptr<Dialog> m_dialog;
    // Number of busy periods that began since ready() attached its observer, which tests read as
    // the number of regenerations.
    int m_previews = 0;
    // Busy flag at the previous change signal. Several signals within one busy period then count
    // once, because only the step from false to true adds.
    bool m_wasBusy = false;
    QuoteScreenState &state() { return *m_h->state; }
    bool idle() {
        // Spins the event loop for up to ten seconds. A timeout comes back as false, so callers
        // have to check the result.
        return QTest::qWaitFor([this] { return !state().busy; }, 10000);
    }

    // Signed in with the fixture's catalog; generated when asked.
    QuoteScreenState &ready(bool generate) {
        // The steps depend on one another: the user exists before the sign-in, and the catalog is
        // in place before an item is selected from it. Failures use qFatal because QVERIFY
        // contains a bare return, which does not compile in a function that returns a reference.
        m_h->addUser();
        if (!m_h->signIn()) qFatal("sign-in failed");
        QuoteScreenState &s = m_h->open(false);
        s.installCatalog(m_h->catalog.answerFor(true));
        s.selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("item-structure"));
        if (!idle()) qFatal("structure");
        if (generate) {
            s.generateQuote();
            if (!idle() || !s.result) qFatal("no result");
        }
        // Attached after the setup has gone idle, so the selection and the optional first quote
        // above are not counted. A quote that a test generates afterwards is counted.
        QObject::connect(&s, &QuoteScreenState::changed, &s, [this, &s] {
            if (s.busy && !m_wasBusy) ++m_previews;
            m_wasBusy = s.busy;
        });
        m_dialog = std::make_shared<Dialog>();
        // The asker captures this copy and not the test object, so it does not depend on m_dialog,
        // which cleanup() clears.
        const auto dialog = m_dialog;
        s.setCustomItemAsker([dialog](std::optional<Json> item) { return askItem(dialog, std::move(item)); });
        return s;
    }
    // "添加自定义项" (or a card's edit button) answered with `confirm`.
    void addCustom(const std::optional<Form> &confirm, const std::optional<Json> &item = std::nullopt) {
        // Has to be set before the start, since askItem reads the answer a few milliseconds into
        // the run.
        m_dialog->confirm = confirm;
        auto run = testing::start(state().addCustom(item));
        // A failed check leaves just this helper: the test is marked as failed, but the calling
        // function goes on.
        QVERIFY(QTest::qWaitFor([&] { return run->done; }, 5000));
        // Applying an item can start a regeneration, so the helper returns once that has ended
        // too.
        QVERIFY(idle());
    }
    // Needs at least one custom item; at(0) throws on an empty array.
    QString firstCustomId() { return quote::textAt(state().customItems.at(0), "id").value_or(QString()); }

private slots:
    // Qt Test calls init() and cleanup() around each data row as well, so rows do not share a
    // state.
    void init() { m_h = std::make_unique<Harness>(); }
    void cleanup() {
        // One test object serves all the functions, so what a test leaves in the members has to be
        // cleared by hand, the counters included.
        m_h.reset();
        m_dialog.reset();
        m_previews = 0;
        m_wasBusy = false;
    }

    // The two error columns are independent, as they come from separate checks. The last column
    // stays empty when either of them refuses the form.
    void itemDialog_data() {
        QTest::addColumn<Form>("typed");
        QTest::addColumn<QString>("error");       // the error line
        QTest::addColumn<QString>("priceError");  // under the price field
        QTest::addColumn<QString>("item");        // the map as JSON, when both pass
        // Name and quantity lose their outer spaces. The quantity stays text, while the price
        // becomes whole fen: 300 yuan gives 30000.
        QTest::newRow("fixed") << form(QStringLiteral(" 吊装 "), false, QStringLiteral(" 2.5 "), QStringLiteral("300"))
                               << QString() << QString()
                               << QStringLiteral(R"({"name":"吊装","notes":"","quantity":"2.5","quantityMode":"fixed",)"
                                                 R"("unit":"项","unitPriceFen":30000})");
        // The upper limit itself passes: 1000000000 yuan is 100000000000 fen, which no longer fits
        // in 32 bits.
        QTest::newRow("largest price")
            << form(QStringLiteral("钢架"), false, QStringLiteral("1"), QStringLiteral("1000000000")) << QString()
            << QString()
            << QStringLiteral(R"({"name":"钢架","notes":"","quantity":"1","quantityMode":"fixed","unit":"项",)"
                              R"("unitPriceFen":100000000000})");
        // The hidden quantity field's text is stored all the same, unchecked.
        QTest::newRow("area mode") << form(QStringLiteral("包边"), true, QStringLiteral("1"), QStringLiteral("12.3"))
                                   << QString() << QString()
                                   << QStringLiteral(
                                          R"({"name":"包边","notes":"","quantity":"1",)"
                                          R"("quantityMode":"screen_area","unit":"㎡","unitPriceFen":1230})");
        // A quantity of 0 would be refused in fixed mode. Here it passes and is stored as typed.
        QTest::newRow("area mode, hidden quantity not read")
            << form(QStringLiteral("包边"), true, QStringLiteral("0"), QStringLiteral("1")) << QString() << QString()
            << QStringLiteral(R"({"name":"包边","notes":"","quantity":"0","quantityMode":"screen_area","unit":"㎡",)"
                              R"("unitPriceFen":100})");
        // Both messages are expected from one form, which shows that a bad name does not keep the
        // price from being checked.
        QTest::newRow("blank name") << form(QStringLiteral("  "), false, QStringLiteral("1"), QStringLiteral("x"))
                                    << QStringLiteral("请输入名称。") << QStringLiteral("单价格式无效。") << QString();
        // "0.00" is a readable number, so it fails on its value and not on its format.
        QTest::newRow("zero quantity") << form(QStringLiteral("a"), false, QStringLiteral("0.00"), QStringLiteral("1"))
                                       << QStringLiteral("数量须大于零。") << QString() << QString();
        // Two decimals pass in other rows; a third makes the quantity unreadable instead of being
        // rounded.
        QTest::newRow("unreadable quantity")
            << form(QStringLiteral("a"), false, QStringLiteral("1.234"), QStringLiteral("1"))
            << QStringLiteral("数量格式无效。") << QString() << QString();
        // Readable and above zero, yet refused for its size: the third way a quantity can fail,
        // with its own message.
        QTest::newRow("quantity out of range")
            << form(QStringLiteral("a"), false, QStringLiteral("1000000001"), QStringLiteral("1"))
            << QStringLiteral("数量超出范围。") << QString() << QString();
        // Refused, not rounded to 12.35 or cut to 12.34.
        QTest::newRow("three decimals") << form(QStringLiteral("a"), false, QStringLiteral("1"),
                                                QStringLiteral("12.345"))
                                        << QString() << QStringLiteral("单价格式无效。") << QString();
        // One fen above the largest price that passes, 100000000001 against 100000000000.
        QTest::newRow("price out of range")
            << form(QStringLiteral("a"), false, QStringLiteral("1"), QStringLiteral("1000000000.01")) << QString()
            << QStringLiteral("单价超出范围。") << QString();
        // A lone space counts as no price at all, so the user is asked for one instead of being
        // told the format is wrong. This message has no closing "。".
        QTest::newRow("no price") << form(QStringLiteral("a"), false, QStringLiteral("1"), QStringLiteral(" "))
                                  << QString() << QStringLiteral("请输入单价") << QString();
    }
    void itemDialog() {
        QFETCH(Form, typed);
        QFETCH(QString, error);
        QFETCH(QString, priceError);
        QFETCH(QString, item);
        // A check that passes returns nullopt, which is turned into an empty string to match the
        // empty column.
        QCOMPARE(QuoteScreenState::customItemError(typed).value_or(QString()), error);
        QCOMPARE(QuoteScreenState::customPriceError(typed.price).value_or(QString()), priceError);
        // The map is built only from forms that both checks accept.
        if (item.isEmpty()) return;
        Json made = QuoteScreenState::customItemFrom(typed, std::nullopt);
        const QString id = QString::fromStdString(made["id"].get<std::string>());
        // Without a given id a random one is made, so its shape is tested: a version 4 UUID, with
        // 4 leading the third group and 8, 9, a or b leading the fourth.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                     .match(id)
                     .hasMatch(),
                 qPrintable(id));
        QCOMPARE(made.begin().key(), std::string("id"));  // the key order of the stored map
        // The random id cannot be part of the row's expected text, so it goes before the
        // comparison.
        made.erase("id");
        QCOMPARE_JSON(made, Json::parse(item.toStdString()));
        // The dialog's preset reads the stored item back.
        const Form preset = QuoteScreenState::customItemForm(
            QuoteScreenState::customItemFrom(typed, QStringLiteral("x")));
        QCOMPARE(preset.name, typed.name.trimmed());
        QCOMPARE(preset.byArea, typed.byArea);
        QCOMPARE(preset.quantity, typed.quantity.trimmed());
        QCOMPARE(preset.unit, typed.byArea ? QStringLiteral("㎡") : typed.unit);
        // The price is not compared as text, because the preset writes it with two decimals
        // whatever was typed. It has to pass the dialog's own check, or an unchanged edit could
        // not be confirmed.
        QVERIFY(!QuoteScreenState::customPriceError(preset.price));
    }

    void aNewDialogsPreset() {
        const Form preset = QuoteScreenState::customItemForm(std::nullopt);
        QVERIFY(preset.name.isEmpty() && !preset.byArea && preset.notes.isEmpty() && preset.price.isEmpty());
        QCOMPARE(preset.quantity, QStringLiteral("1"));
        QCOMPARE(preset.unit, QStringLiteral("项"));
        QCOMPARE(QuoteScreenState::customUnits().size(), 7);
        // A service card's price: empty passes, otherwise the amount rule.
        QVERIFY(!QuoteScreenState::servicePriceError(QStringLiteral("  ")));
        // Unlike a custom item's price, a blank service price is no error; what is typed must
        // still have at most two decimals.
        QCOMPARE(QuoteScreenState::servicePriceError(QStringLiteral("1.001")).value_or(QString()),
                 QStringLiteral("单价格式无效。"));
    }

    void editingKeepsIdAndInsertStateAndRemovingDropsTheOverride() {
        QuoteScreenState &s = ready(false);
        // Two items are needed to tell an edit in place from a removal followed by an append.
        addCustom(form(QStringLiteral("吊装"), false, QStringLiteral("2"), QStringLiteral("300")));
        addCustom(form(QStringLiteral("钢架"), false, QStringLiteral("1"), QStringLiteral("50")));
        QCOMPARE(s.customItems.size(), size_t(2));
        const QString first = firstCustomId();
        QVERIFY(s.isInserted(first));  // a new item is inserted at once

        // Switched off before the edit: if the edit were handled like a new item, it would be
        // inserted again and the check below would fail.
        s.setInserted(first, false);
        addCustom(form(QStringLiteral("吊装服务"), true, QStringLiteral("2"), QStringLiteral("320")), s.customItems[0]);
        // The dialog was handed the item as it stood before the edit, hence the old name.
        QCOMPARE_JSON(m_dialog->asked.last()->at("name"), Json("吊装"));
        QCOMPARE(s.customItems.size(), size_t(2));
        QCOMPARE(firstCustomId(), first);  // in place, same id
        QCOMPARE_JSON(s.customItems[0]["name"], Json("吊装服务"));
        QCOMPARE_JSON(s.customItems[0]["unitPriceFen"], Json(32000));
        QVERIFY(!s.isInserted(first));

        // A cancelled dialog changes nothing.
        s.edited = false;
        // The flag was cleared just above, so any trace of the cancelled edit would set it again.
        addCustom(std::nullopt, s.customItems[1]);
        QVERIFY(!s.edited);

        // Inserted again so that the removal has both a selection and a price override to drop.
        s.setInserted(first, true);
        // Overrides of custom items are keyed by "custom:" and the item's id.
        const QString key = QStringLiteral("custom:") + first;
        s.overrides.insert(key, 100);
        // An override that belongs to something else, which has to survive the removal.
        s.overrides.insert(QStringLiteral("module"), 7);
        QCOMPARE_JSON(s.input()["overrides"], (Json{{"custom:" + first.toStdString(), 100}, {"module", 7}}));
        s.removeCustomItem(first);
        QCOMPARE(s.customItems.size(), size_t(1));
        QVERIFY(!s.isInserted(first) && !s.overrides.contains(key));
        QCOMPARE(s.overrides.value(QStringLiteral("module")), qint64(7));
        QVERIFY(s.edited);
        QCOMPARE(m_previews, 0);  // nothing was shown, nothing regenerates
    }

    // With a quote on the paper, the switches and the dialog regenerate at
    // once; typing in a service field and removing an item only drop it.
    void whatRegenerates_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("regenerates");
        // Each change runs with and without a quote on the paper. Where nothing is shown, no row
        // expects a regeneration.
        for (const bool shown : {true, false}) {
            const QByteArray suffix = shown ? " (shown)" : " (not shown)";
            QTest::newRow("section off" + suffix) << QStringLiteral("section") << shown << shown;
            QTest::newRow("insert off" + suffix) << QStringLiteral("insert") << shown << shown;
            QTest::newRow("dialog" + suffix) << QStringLiteral("dialog") << shown << shown;
            // The expectation is false even with a quote shown: the old quote goes and no new one
            // is made.
            QTest::newRow("service price" + suffix) << QStringLiteral("price") << shown << false;
            QTest::newRow("service notes" + suffix) << QStringLiteral("notes") << shown << false;
            QTest::newRow("remove item" + suffix) << QStringLiteral("remove") << shown << false;
        }
    }
    void whatRegenerates() {
        QFETCH(QString, change);
        QFETCH(bool, shown);
        QFETCH(bool, regenerates);
        QuoteScreenState &s = ready(false);
        // Item and selection are written straight into the state, bypassing the setters, so that
        // the change under test is the first one they handle.
        s.customItems = Json::array({QuoteScreenState::customItemFrom(
            form(QStringLiteral("吊装"), false, QStringLiteral("1"), QStringLiteral("10")), QStringLiteral("c1"))});
        // Without this the item would not be inserted, and switching it off would change nothing.
        s.selectedOptionalIds.insert(QStringLiteral("c1"));
        if (shown) {
            s.generateQuote();
            QVERIFY(idle() && s.result);
            // The observer was already attached and has counted the quote generated just above.
            m_previews = 0;
        }
        const int generation = s.resultGeneration;
        s.edited = false;
        if (change == QStringLiteral("section")) s.setOptionalServicesEnabled(false);
        if (change == QStringLiteral("insert")) s.setInserted(QStringLiteral("c1"), false);
        if (change == QStringLiteral("dialog"))
            addCustom(form(QStringLiteral("钢架"), false, QStringLiteral("1"), QStringLiteral("5")));
        if (change == QStringLiteral("price")) s.setServicePrice(QStringLiteral("shipping"), QStringLiteral("3"));
        if (change == QStringLiteral("notes")) s.setServiceNotes(QStringLiteral("shipping"), QStringLiteral("x"));
        if (change == QStringLiteral("remove")) s.removeCustomItem(QStringLiteral("c1"));
        QVERIFY(idle());
        QVERIFY(s.edited);
        // The generation has to move in all rows, including those where no quote was shown or none
        // is made again.
        QVERIFY(s.resultGeneration != generation);
        QCOMPARE(m_previews, regenerates ? 1 : 0);
        // For a dropping change this also proves that the quote shown before is gone.
        QCOMPARE(s.result.has_value(), regenerates);
        if (regenerates) {
            // The new quote must come from the options as they are after the change. The recorded
            // input differs from the current one by the manualPricing flag alone.
            Json expected = s.input();
            expected["manualPricing"] = true;
            QCOMPARE_JSON(*s.resultInput, expected);
        }
    }

    void theSectionSwitchKeepsTheCards() {
        QuoteScreenState &s = ready(false);
        // A fresh workspace: section on, the seven services inserted, no custom item.
        QVERIFY(s.optionalServicesEnabled);
        // Services are selected under "fixed-" plus their id, in the same set that holds the ids
        // of inserted custom items.
        QCOMPARE(s.selectedOptionalIds.size(), 7);
        for (const QString &id : quote::fixedServiceIds())
            QVERIFY(s.isInserted(QStringLiteral("fixed-") + id));
        QVERIFY(s.customItems.empty());

        s.setServiceQuantity(QStringLiteral("shipping"), QStringLiteral("2"));
        s.setServicePrice(QStringLiteral("shipping"), QStringLiteral("300"));
        s.setServiceNotes(QStringLiteral("shipping"), QStringLiteral("两趟"));
        addCustom(form(QStringLiteral("吊装"), false, QStringLiteral("1"), QStringLiteral("10")));
        // With one service off, switching the section back on must restore this exact selection;
        // turning everything on would show up as a difference.
        s.setInserted(QStringLiteral("fixed-computer"), false);
        const Json before = s.input();
        // The state holds one custom item but the input lists two: the shipping service, which has
        // been given a price, travels in the same list.
        QCOMPARE(before["customItems"].size(), size_t(2));

        s.setOptionalServicesEnabled(false);
        // The switch empties what the input reports. The fields, items and selection in the state
        // stay, as the next comparison shows.
        QVERIFY(s.input()["customItems"].empty() && s.input()["optionalServiceIds"].empty());
        s.setOptionalServicesEnabled(true);
        QCOMPARE_JSON(s.input(), before);
        QCOMPARE(s.serviceFields[QStringLiteral("shipping")].notes, QStringLiteral("两趟"));
    }

    void lockedOptionsIgnoreChanges() {
        QuoteScreenState &s = ready(false);
        // Put in directly, because the ordinary way to add an item is what gets locked.
        s.customItems = Json::array({QuoteScreenState::customItemFrom(
            form(QStringLiteral("吊装"), false, QStringLiteral("1"), QStringLiteral("10")), QStringLiteral("c1"))});
        // Set by hand: a loading catalog is enough to lock the options, without the state being
        // busy.
        s.catalogLoading = true;
        QVERIFY(s.optionsLocked());
        s.edited = false;
        s.setOptionalServicesEnabled(false);
        s.setInserted(QStringLiteral("fixed-service"), false);
        s.removeCustomItem(QStringLiteral("c1"));
        // The helper still expects its run to finish, so a locked addCustom has to return, and to
        // do so before it asks the dialog.
        addCustom(form(QStringLiteral("钢架"), false, QStringLiteral("1"), QStringLiteral("5")));
        QVERIFY(m_dialog->asked.isEmpty());
        QVERIFY(!s.edited && s.optionalServicesEnabled && s.isInserted(QStringLiteral("fixed-service")));
        QCOMPARE(s.customItems.size(), size_t(1));
        // Only busy locks a service card's texts.
        s.setServicePrice(QStringLiteral("service"), QStringLiteral("1"));
        QVERIFY(s.edited);
    }

    void aDialogOpenWhenTheWorkspaceGoesChangesNothing() {
        ready(false);
        m_dialog->confirm = form(QStringLiteral("吊装"), false, QStringLiteral("1"), QStringLiteral("10"));
        // Started directly, since the addCustom helper would wait for the end and leave no moment
        // to destroy the state.
        auto run = testing::start(state().addCustom(std::nullopt));
        // Makes sure the run has reached the open dialog before its state is taken away.
        QTRY_COMPARE(m_dialog->asked.size(), 1);
        // The dialog still answers with a valid form after this. The waiting coroutine must then
        // end without touching the destroyed state.
        m_h->state.reset();
        QTRY_VERIFY(run->done);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included after it.
REGISTER_TEST(QuoteOptionsTest)
#include "test_options.moc"
