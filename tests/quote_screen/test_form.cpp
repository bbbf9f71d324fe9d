// The screen-settings form through the state's API: the lists it offers,
// module matching (brand filter, drawing hand-over), what each change
// clears, equipment items with their variants, accessories and the
// structure border.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"

#include <QCoroTimer>

using quote::Choice;
using quotetest::Harness;
using Json = nlohmann::ordered_json;

namespace {

// A null pointer becomes an empty optional, while "" becomes an optional that holds an empty
// string. Expected values can thus tell "not set" from "set to nothing", a difference the device
// brand fields rely on.
std::optional<QString> text(const char *value) {
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

// Width and height go into the JSON as strings, so a test can pass "320.000" or an unreadable "x".
// The fixed numbers are expected back in loadTiers: 3 columns and 10 rows in the locked text, 12
// modules per supply as the shown tier.
Json drawingOf(const char *direction, const char *width, const char *height) {
    return {{"layout",
             {{"mode", "locked_grid"},
              {"cols", 3},
              {"rows", 10},
              {"direction", direction},
              {"borderMm", "0"},
              {"moduleWidthMm", width},
              {"moduleHeightMm", height},
              {"source", "drawing"}}},
            {"power", {{"modulesPerSupply", 12}}},
            {"projectId", nullptr}};
}

// Keeps the order of the choices, so comparing the result checks the order of the offered list as
// well as its content.
QStringList values(const QList<Choice> &choices) {
    QStringList out;
    for (const Choice &choice : choices)
        out << choice.value;
    return out;
}

// A variant chooser that records its calls and answers `answer`.
struct FakeChooser {
    // Gets one entry per call, so its size is the number of dialogs opened.
    QStringList titles;
    QList<QList<Choice>> offers;
    // Left empty, it stands for a dialog closed without a choice.
    std::optional<QString> answer;
    // Runs after the wait and just before the answer is returned, which lets a test change the
    // state while the dialog still counts as open.
    std::function<void()> whileOpen;
};

// The parameters are taken by value on purpose: a coroutine keeps its own copies across the
// suspension, whereas references could dangle once the caller has returned. The shared pointer
// keeps the fake alive for the same time.
QCoro::Task<std::optional<QString>> choose(std::shared_ptr<FakeChooser> chooser, QString title,
                                           QList<Choice> variants) {
    // Recorded before the wait, so the call is counted however the dialog ends.
    chooser->titles << title;
    chooser->offers << variants;
    // Forces a real suspension that only the event loop can end. Without it the choice could
    // finish inside the caller, and the busy phase could not be observed.
    co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    if (chooser->whileOpen) chooser->whileOpen();
    co_return chooser->answer;
}

}  // namespace

// Qt Test runs the private slots; a slot with a matching _data function runs once per row. Every
// run gets its own harness, so tests may write straight into the state's fields without cleaning
// up after themselves.
class QuoteFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Valid only between init() and cleanup(), because it dereferences the current harness.
    QuoteScreenState &state() { return *m_h->state; }

private slots:
    // Called by Qt Test before each test function and again before each data row. Every run
    // therefore starts from the form catalog with its default module already matched.
    void init() {
        m_h = std::make_unique<Harness>();
        m_h->open(false);
        state().installCatalog(quotetest::formCatalog());
    }
    // Also runs after a failed check, so a broken test does not hand its harness to the next one.
    void cleanup() { m_h.reset(); }

    void listsFollowTheCatalog() {
        QCOMPARE(values(state().moduleTypes()), QStringList({QStringLiteral("indoor"), QStringLiteral("outdoor")}));
        QCOMPARE(state().moduleBrands().first().label, QStringLiteral("全部品牌"));
        // The empty value in front is the entry labelled as all brands above; choosing it means no
        // brand filter.
        QCOMPARE(values(state().moduleBrands()),
                 QStringList({QString(), QStringLiteral("brand-a"), QStringLiteral("brand-b")}));
        // Two special values precede the real brands: "default" and the empty string. They mean
        // different things, see deviceBrandValuesStoreTheirConvention.
        QCOMPARE(values(state().controlBrands()),
                 QStringList({QStringLiteral("default"), QString(), QStringLiteral("brand-control")}));
        QCOMPARE(state().controlBrands().at(1).label, QStringLiteral("自备"));
        QCOMPARE(values(state().powerBrands()),
                 QStringList({QStringLiteral("default"), QString(), QStringLiteral("brand-power")}));
        QCOMPARE(state().modelChoices().first().label, QStringLiteral("甲系列 · A2"));
        QCOMPARE(values(state().modelChoices()), QStringList({QStringLiteral("model-a"), QStringLiteral("model-b")}));
        // The default module is a one-variant model: no variant select.
        QCOMPARE(state().moduleSku, text("B-320"));
        QCOMPARE(state().variantChoices().size(), 1);
        // Choosing a model also settles on one of its variants: model-a offers two, and A-320 is
        // selected without a further call.
        state().chooseModel(QStringLiteral("model-a"));
        QCOMPARE(state().variantChoices().size(), 2);
        QCOMPARE(state().moduleSku, text("A-320"));
    }

    // Empty cells carry meaning: an empty brand runs a fresh match instead of the brand filter, an
    // empty direction leaves the drawing out, and an empty model and sku expect that nothing is
    // selected.
    void moduleMatching_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("sku");
        QTest::newRow("default module") << QString() << QString() << QString() << QString() << QStringLiteral("model-b")
                                        << QStringLiteral("B-320");
        // The default module is not of brand-a, and the filter does not pick another module in its
        // place, so the selection ends up empty.
        QTest::newRow("brand filter hides the default")
            << QStringLiteral("brand-a") << QString() << QString() << QString() << QString() << QString();
        // Same 320 by 160 as in the next row, but the vertical direction has to lead to A-UP
        // instead of A-320.
        QTest::newRow("upright drawing: the turned variant")
            << QString() << QStringLiteral("vertical") << QStringLiteral("320") << QStringLiteral("160")
            << QStringLiteral("model-a") << QStringLiteral("A-UP");
        // "320.000" has to match a width of 320, so the comparison is by number and not by
        // spelling. With a drawing, catalog order wins: model-a comes before the default model-b.
        QTest::newRow("first fit before the later default")
            << QString() << QStringLiteral("horizontal") << QStringLiteral("320.000") << QStringLiteral("160")
            << QStringLiteral("model-a") << QStringLiteral("A-320");
        // With a drawing that nothing fits, there is no fallback to the default module.
        QTest::newRow("no variant fits") << QString() << QStringLiteral("horizontal") << QStringLiteral("500")
                                         << QStringLiteral("500") << QString() << QString();
    }
    void moduleMatching() {
        QFETCH(QString, brand);
        QFETCH(QString, direction);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, model);
        QFETCH(QString, sku);
        // The drawing has to be in place before the match below reads it. The temporary UTF-8
        // buffers live until the end of the statement, by which time the JSON holds its own
        // copies.
        if (!direction.isEmpty())
            state().drawing = drawingOf(direction.toUtf8().constData(), width.toUtf8().constData(),
                                        height.toUtf8().constData());
        if (brand.isEmpty()) {
            // Installing the catalog has already selected B-320; without the reset, a match that
            // did nothing would still pass the first row.
            state().moduleModelId.reset();  // a fresh match, as at a take-over
            state().moduleSku.reset();
            state().matchModule();
        } else
            state().chooseModuleBrand(brand);
        // An unset optional and an empty string compare alike here, so an empty cell only says
        // that no module is selected.
        QCOMPARE(state().moduleModelId.value_or(QString()), model);
        QCOMPARE(state().moduleSku.value_or(QString()), sku);
    }

    void drawingFitReadsNumbersThroughTheirText() {
        state().drawing = drawingOf("horizontal", "320", "160");
        // Accepts a JSON number as well as a string: 320 fits "320", and "160.0" fits "160".
        QVERIFY(state().matchesDrawing({{"spec", {{"widthMm", 320}, {"heightMm", "160.0"}}}}));
        QVERIFY(!state().matchesDrawing({{"spec", {{"widthMm", "320"}, {"heightMm", "161"}}}}));
        // Unreadable text counts as a missing value, and a missing value does not equal the
        // drawing's 160.
        QVERIFY(!state().matchesDrawing({{"spec", {{"widthMm", "320"}, {"heightMm", "abc"}}}}));
        state().drawing = drawingOf("horizontal", "320", "x");
        QVERIFY(state().matchesDrawing({{"spec", {{"widthMm", "320"}}}}));  // two missing values are equal
        state().drawing = Json{{"power", Json::object()}};
        QVERIFY(state().matchesDrawing({{"spec", Json::object()}}));  // no layout: everything fits
    }

    // The kept lists must be in alphabetical order: they are compared with the sorted keys of the
    // overrides, not with the order in which the test inserts them.
    void changesClearTheirOverrides_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("kept");
        const QStringList all = {QStringLiteral("module"), QStringLiteral("power"), QStringLiteral("processor"),
                                 QStringLiteral("receiver"), QStringLiteral("spares")};
        // The value is an index into the module types: 0 is indoor, the current one, and 1 is
        // outdoor.
        QTest::newRow("type") << QStringLiteral("type") << QStringLiteral("1") << QStringList();
        QTest::newRow("same type") << QStringLiteral("type") << QStringLiteral("0") << all;
        QTest::newRow("module brand") << QStringLiteral("brand") << QStringLiteral("brand-b") << QStringList();
        QTest::newRow("module model") << QStringLiteral("model") << QStringLiteral("model-a") << QStringList();
        // B-320 is already the selected variant, yet choosing it again still clears the overrides.
        // Only the type has a no-change case here.
        QTest::newRow("variant") << QStringLiteral("variant") << QStringLiteral("B-320") << QStringList();
        // Processor and receiver belong to the control side, so just these two overrides go. The
        // power brand below likewise drops only its own.
        QTest::newRow("control brand") << QStringLiteral("control") << QStringLiteral("brand-control")
                                       << QStringList({QStringLiteral("module"), QStringLiteral("power"),
                                                       QStringLiteral("spares")});
        QTest::newRow("power brand") << QStringLiteral("power") << QString()
                                     << QStringList({QStringLiteral("module"), QStringLiteral("processor"),
                                                     QStringLiteral("receiver"), QStringLiteral("spares")});
        // These last three rows keep every override but still discard the result, as the checks on
        // generation and result show.
        QTest::newRow("control mode") << QStringLiteral("mode") << QStringLiteral("dual") << all;
        QTest::newRow("load tier") << QStringLiteral("tier") << QStringLiteral("6") << all;
        QTest::newRow("width") << QStringLiteral("width") << QStringLiteral("5") << all;
    }
    void changesClearTheirOverrides() {
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(QStringList, kept);
        for (const char *key : {"module", "spares", "power", "receiver", "processor"})
            state().overrides.insert(QString::fromLatin1(key), 100);
        // Gives the change something to discard; otherwise the check for a cleared result would
        // pass without any work done.
        state().result = Json::object();
        const int generation = state().resultGeneration;
        // Exactly one of these conditions holds per row. A new row whose control is not handled
        // here makes no call and then fails on the unchanged generation.
        if (control == QStringLiteral("type")) state().chooseType(value.toInt());
        if (control == QStringLiteral("brand")) state().chooseModuleBrand(value);
        if (control == QStringLiteral("model")) state().chooseModel(value);
        if (control == QStringLiteral("variant")) state().chooseVariant(value);
        if (control == QStringLiteral("control")) state().chooseControlBrand(value);
        if (control == QStringLiteral("power")) state().choosePowerBrand(value);
        if (control == QStringLiteral("mode")) state().chooseControlMode(value);
        if (control == QStringLiteral("tier")) state().chooseLoadTier(value.toLongLong());
        if (control == QStringLiteral("width")) state().setWidthText(value);
        QCOMPARE(QStringList(state().overrides.keys()), kept);
        const bool unchanged = control == QStringLiteral("type") && value == QStringLiteral("0");
        // A change must raise the generation by exactly one, so a setter that invalidated twice
        // would fail here too.
        QCOMPARE(state().resultGeneration, unchanged ? generation : generation + 1);
        QCOMPARE(state().result.has_value(), unchanged);
        QCOMPARE(state().edited, !unchanged);
    }

    void typeChangeMatchesAModuleOfTheNewType() {
        // Sets a brand filter first, so that the check below proves the type change removes it.
        state().chooseModuleBrand(QStringLiteral("brand-a"));
        state().chooseType(1);
        QCOMPARE(state().moduleTypeId, text("outdoor"));
        QVERIFY(!state().moduleBrandId);
        QVERIFY(!state().moduleSku);  // the default module is indoor
        // The new type's model is offered but not selected: being the only entry in the list is
        // not enough to choose it.
        QCOMPARE(values(state().modelChoices()), QStringList({QStringLiteral("model-out")}));
    }

    // One optional holds three cases: "default" is stored as no value, the own-supply entry as an
    // empty string, and a brand as its id. Code that folds unset and empty together would lose the
    // difference.
    void deviceBrandValuesStoreTheirConvention_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("默认品牌") << QStringLiteral("default") << std::optional<QString>();
        QTest::newRow("自备") << QString() << std::optional<QString>(QString());
        QTest::newRow("a brand") << QStringLiteral("brand-power") << text("brand-power");
    }
    void deviceBrandValuesStoreTheirConvention() {
        QFETCH(QString, value);
        QFETCH(std::optional<QString>, stored);
        // A leftover value that no row expects, so the "default" row proves that the field is
        // really reset.
        state().powerBrandId = QStringLiteral("x");
        state().choosePowerBrand(value);
        QCOMPARE(state().powerBrandId, stored);
        state().controlBrandId = QStringLiteral("x");
        // The last row passes brand-power here too, although the control list offers
        // brand-control: the value is stored as given, without a lookup.
        state().chooseControlBrand(value);
        QCOMPARE(state().controlBrandId, stored);
    }

    void loadTiers() {
        // The catalog's tiers follow 4, 6, 8 and 10 in their own order, unsorted: 12, then 3. The
        // current tier 12 is already among them and is not added twice.
        m_h->setCustomCatalog({{"loadTiers", Json::array({12, 3})}});
        state().loadTier = 12;
        QCOMPARE(state().loadTierChoices(), QList<qint64>({4, 6, 8, 10, 12, 3}));
        QCOMPARE(state().shownLoadTier(), std::optional<qint64>(12));
        // A tier found in neither group is appended at the end, so the current value can still be
        // shown in the list.
        state().loadTier = 7;
        state().drawing = drawingOf("horizontal", "320", "160");
        QCOMPARE(state().loadTierChoices(), QList<qint64>({4, 6, 8, 10, 12, 3, 7}));
        QCOMPARE(state().shownLoadTier(), std::optional<qint64>(12));  // the drawing's
        QCOMPARE(state().lockedGridText(), text("锁定 3 列 × 10 行"));
    }

    // The rows fit a gap of 12 between columns: two columns of 210 need 210 + 12 + 210 = 432, so
    // 431 gives one. Three need 630 + 24 = 654, and two of 120 need 252. The maximum caps the
    // result, and a width below one column still gives 1.
    void gridColumns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<int>("columns");
        QTest::newRow("431") << 431 << 3 << 210 << 1;
        QTest::newRow("432") << 432 << 3 << 210 << 2;
        QTest::newRow("654, variant select") << 654 << 3 << 210 << 3;
        QTest::newRow("654, two columns at most") << 654 << 2 << 210 << 2;
        QTest::newRow("narrow") << 50 << 2 << 108 << 1;
        QTest::newRow("sizes at 252") << 252 << 2 << 120 << 2;
    }
    void gridColumns() {
        QFETCH(int, width);
        QFETCH(int, maxColumns);
        QFETCH(int, minWidth);
        QFETCH(int, columns);
        QCOMPARE(QuoteScreenState::gridColumns(width, maxColumns, minWidth), columns);
    }

    // The input counts hundredths of a percent: 1300 is 13 and 1234 is 12.34. Trailing zeros are
    // dropped, so 650 gives 6.5, while the zero after the point in 0.05 has to stay.
    void percentTexts_data() {
        QTest::addColumn<qint64>("bps");
        QTest::addColumn<QString>("text");
        QTest::newRow("1300") << qint64(1300) << QStringLiteral("13");
        QTest::newRow("650") << qint64(650) << QStringLiteral("6.5");
        QTest::newRow("5") << qint64(5) << QStringLiteral("0.05");
        QTest::newRow("0") << qint64(0) << QStringLiteral("0");
        QTest::newRow("1234") << qint64(1234) << QStringLiteral("12.34");
    }
    void percentTexts() {
        QFETCH(qint64, bps);
        // Hides the helper text() inside this function.
        QFETCH(QString, text);
        QCOMPARE(quote::percentText(bps), text);
    }

    // Covers the three ways a choice can go: a single variant is recorded without asking, several
    // open the dialog, and none gives a notice. A missing item is treated like one without
    // variants.
    void equipmentItems_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("answer");  // the dialog's answer; empty: closed
        QTest::addColumn<int>("dialogs");
        QTest::addColumn<QString>("sku");  // recorded; empty: nothing recorded
        QTest::addColumn<QString>("toast");
        QTest::newRow("one variant: no dialog") << QStringLiteral("cabinet") << QStringLiteral("box") << QString() << 0
                                                << QStringLiteral("CAB-1") << QString();
        QTest::newRow("several: the dialog's choice")
            << QStringLiteral("structure") << QStringLiteral("steel") << QStringLiteral("STR-55") << 1
            << QStringLiteral("STR-55") << QString();
        // Closing the dialog is not an error: nothing is recorded and no notice appears.
        QTest::newRow("several: dialog closed")
            << QStringLiteral("structure") << QStringLiteral("steel") << QString() << 1 << QString() << QString();
        QTest::newRow("no variant") << QStringLiteral("distribution") << QStringLiteral("dist") << QString() << 0
                                    << QString() << QStringLiteral("这个型号暂无可选规格。");
        QTest::newRow("missing item") << QStringLiteral("cabinet") << QStringLiteral("gone") << QString() << 0
                                      << QString() << QStringLiteral("这个型号暂无可选规格。");
    }
    void equipmentItems() {
        QFETCH(QString, kind);
        QFETCH(QString, item);
        QFETCH(QString, answer);
        QFETCH(int, dialogs);
        QFETCH(QString, sku);
        QFETCH(QString, toast);
        auto chooser = std::make_shared<FakeChooser>();
        if (!answer.isEmpty()) chooser->answer = answer;
        // The lambda only forwards to the free coroutine, which holds its own copies of the
        // arguments. A coroutine lambda would instead reach its captures through the lambda
        // object, which may be gone when it resumes.
        state().setVariantChooser(
            [chooser](QString title, QList<Choice> variants) { return choose(chooser, title, variants); });
        // Seeded to show that the override falls only when an item is really recorded; a closed
        // dialog or a missing variant must leave it alone.
        state().overrides.insert(kind, 5);
        state().selectEquipmentItem(kind, item);
        // Keeps the event loop running until the choice is finished, which the fake dialog's timer
        // needs.
        QTRY_VERIFY(!state().busy);
        QCOMPARE(chooser->titles.size(), dialogs);
        if (dialogs) {
            QCOMPARE(chooser->titles.first(), quote::equipmentLabel(kind));
            QCOMPARE(values(chooser->offers.first()),
                     QStringList({QStringLiteral("STR-40"), QStringLiteral("STR-55")}));
        }
        // Item, sku and choice are stored in separate maps under the same kind and must change
        // together; value() gives an empty string for an absent kind.
        QCOMPARE(state().equipmentSkus.value(kind), sku);
        QCOMPARE(state().equipmentItems.value(kind), sku.isEmpty() ? QString() : item);
        QCOMPARE(state().equipmentChoices.value(kind), sku.isEmpty() ? QString() : QStringLiteral("specific"));
        QCOMPARE(state().overrides.contains(kind), sku.isEmpty());
        QCOMPARE(m_h->notices.size(), toast.isEmpty() ? 0 : 1);
        if (!toast.isEmpty()) QCOMPARE(m_h->notices.first().message, toast);
        if (!sku.isEmpty()) {
            const QList<Choice> options = state().equipmentChoicesFor(kind);
            QCOMPARE(options.first(), (Choice{QString(), QStringLiteral("不选（自备）")}));
            // The label is taken from the option itself, so this checks only that the item's value
            // is paired with it. The next check covers how the label ends.
            QVERIFY(options.contains((Choice{item, options.at(1).label})));
            QVERIFY(options.at(1).label.endsWith(QStringLiteral(" · ") + sku));
            QCOMPARE(state().equipmentValue(kind), item);
        }
    }

    // Own supply is stored as the choice "own", while item, sku and override are removed outright
    // rather than blanked. No dialog is involved, so the state is not busy when the call returns.
    void ownEquipmentRemovesTheItem() {
        state().equipmentItems.insert(QStringLiteral("cabinet"), QStringLiteral("box"));
        state().equipmentSkus.insert(QStringLiteral("cabinet"), QStringLiteral("CAB-1"));
        state().overrides.insert(QStringLiteral("cabinet"), 5);
        state().selectEquipmentItem(QStringLiteral("cabinet"), QString());
        QVERIFY(!state().busy);
        QVERIFY(state().equipmentItems.isEmpty() && state().equipmentSkus.isEmpty() && state().overrides.isEmpty());
        QCOMPARE(state().equipmentChoices.value(QStringLiteral("cabinet")), QStringLiteral("own"));
        QCOMPARE(state().equipmentValue(QStringLiteral("cabinet")), QString());
    }

    void aVariantPickedAfterAnInvalidationIsDropped() {
        auto chooser = std::make_shared<FakeChooser>();
        chooser->answer = QStringLiteral("STR-40");
        // Invalidates the state between the opening of the dialog and its answer, the moment at
        // which a late answer could land in a changed form.
        chooser->whileOpen = [this] { state().invalidate(); };
        state().setVariantChooser(
            [chooser](QString title, QList<Choice> variants) { return choose(chooser, title, variants); });
        state().selectEquipmentItem(QStringLiteral("structure"), QStringLiteral("steel"));
        QVERIFY(state().busy);
        // On an idle state this single-variant item would be recorded without a dialog, so the
        // empty map below also proves that the call was ignored.
        state().selectEquipmentItem(QStringLiteral("cabinet"), QStringLiteral("box"));  // dropped while busy
        QTRY_VERIFY(!state().busy);
        QVERIFY(state().equipmentItems.isEmpty());
        // Both drops are silent.
        QVERIFY(m_h->notices.isEmpty());
    }

    void accessories() {
        QList<AccessoryOption> options = state().accessoryOptions();
        QCOMPARE(options.size(), 3);
        QCOMPARE(options.at(0).label, QStringLiteral("磁铁"));
        QVERIFY(options.at(0).selected && options.at(1).selected && !options.at(2).selected);
        state().overrides.insert(QStringLiteral("accessory:magnet"), 1);
        state().overrides.insert(QStringLiteral("accessory:power220v"), 1);
        // The list is the complete new selection, not a set of toggles. The magnet is missing and
        // gets switched off, power220v is switched on, and network was on already.
        state().setAccessorySelection({QStringLiteral("network"), QStringLiteral("power220v")});
        // The fallback is true, so a missing entry fails the check instead of passing as switched
        // off.
        QCOMPARE(state().accessories.value(QStringLiteral("magnet"), true), false);
        QCOMPARE(state().accessories.value(QStringLiteral("power220v")), true);
        QVERIFY(!state().accessories.contains(QStringLiteral("network")));  // unchanged: follows the catalog
        // Switching an accessory off drops its quantity override; switching one on keeps it.
        QVERIFY(!state().overrides.contains(QStringLiteral("accessory:magnet")));
        QVERIFY(state().overrides.contains(QStringLiteral("accessory:power220v")));
        QVERIFY(state().edited);

        Json document = quotetest::formCatalog();
        // Without this key in the catalog's defaults, no accessories are offered at all.
        document["defaults"].erase("accessories");
        state().installCatalog(document);
        QVERIFY(state().accessoryOptions().isEmpty());
    }

    // A border needs both an item and a sku that the item really has; with either missing, or an
    // unknown sku, there is none.
    void structureBorder() {
        QVERIFY(!state().selectedStructureBorder());
        state().equipmentItems.insert(QStringLiteral("structure"), QStringLiteral("steel"));
        QVERIFY(!state().selectedStructureBorder());
        state().equipmentSkus.insert(QStringLiteral("structure"), QStringLiteral("STR-40"));
        QCOMPARE(state().selectedStructureBorder(), text("40"));
        state().equipmentSkus.insert(QStringLiteral("structure"), QStringLiteral("STR-55"));
        // The 55.5 shows that the border is not read from the digits in the sku.
        QCOMPARE(state().selectedStructureBorder(), text("55.5"));
        state().equipmentSkus.insert(QStringLiteral("structure"), QStringLiteral("STR-GONE"));
        QVERIFY(!state().selectedStructureBorder());
    }
};

REGISTER_TEST(QuoteFormTest)
#include "test_form.moc"
