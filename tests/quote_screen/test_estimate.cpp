// What the sheet shows before generation, and the reasons given for actions
// that are not available.
#include "quote_screen/quote_harness.h"
#include "support/test_registry.h"

using quotetest::Harness;
using Json = nlohmann::ordered_json;

// All tests start from the same fixture: signed out, with the catalog installed by hand and the
// default module, 320 × 160 mm, selected. They set fields of the state directly and read the
// estimate back; no quote is generated.
class QuoteEstimateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Harness> m_h;
    // Valid only after init() has called open(), which creates the state.
    QuoteScreenState &state() { return *m_h->state; }

private slots:
    void init() {
        m_h = std::make_unique<Harness>();
        // False asks the fake for its answer without account prices; the export tests, which sign
        // in first, pass true.
        m_h->open(false).installCatalog(m_h->catalog.answerFor(false));
    }
    void cleanup() { m_h.reset(); }

    void theDraftScreenOfTheDefaultModule() {
        // Ten columns of 320 mm make 3200 mm and ten rows of 160 mm make 1600 mm, so the area is
        // 3.2 × 1.6 = 5.12 m². With 1280 × 640 pixels in all, one module has 128 × 64.
        const Json screen = state().draftScreen();
        QCOMPARE_JSON(screen["cols"], Json(10));
        QCOMPARE_JSON(screen["rows"], Json(10));
        QCOMPARE_JSON(screen["modules"], Json(100));
        // Read as double because the number may be stored as an integer or a fraction, and
        // QCOMPARE then allows for rounding.
        QCOMPARE(screen["widthMm"].get<double>(), 3200.0);
        QCOMPARE(screen["heightMm"].get<double>(), 1600.0);
        QCOMPARE(screen["areaM2"].get<double>(), 5.12);
        QCOMPARE_JSON(screen["widthPx"], Json(1280));
        QCOMPARE_JSON(screen["heightPx"], Json(640));
    }

    void columnsRoundToTheNearestModule_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<int>("cols");  // 0: no estimate
        QTest::newRow("3.2 m") << QStringLiteral("3.2") << QStringLiteral("1.6") << 10;
        // 3360 / 320 = 10.5, and the exact half goes down to 10. Ordinary rounding would give 11.
        QTest::newRow("3.36 m, an exact half") << QStringLiteral("3.36") << QStringLiteral("1.6") << 10;
        // 3370 / 320 is about 10.53, just past the half, so it goes up.
        QTest::newRow("3.37 m") << QStringLiteral("3.37") << QStringLiteral("1.6") << 11;
        // 100 / 320 is about 0.31 and would round to no column at all; the estimate keeps at least
        // one.
        QTest::newRow("under half a module") << QStringLiteral("0.1") << QStringLiteral("1.6") << 1;
        // 320320 / 320 = 1001 columns, which is too many for an estimate.
        QTest::newRow("1001 columns") << QStringLiteral("320.32") << QStringLiteral("1.6") << 0;
        // 128000 / 320 = 400 and 48000 / 160 = 300. Neither side is too long alone, but the 120000
        // modules together are refused.
        QTest::newRow("400 × 300 modules") << QStringLiteral("128") << QStringLiteral("48") << 0;
        // A decimal comma is not read as a point, so there is no size to work with.
        QTest::newRow("bad size") << QStringLiteral("3,2") << QStringLiteral("1.6") << 0;
    }
    void columnsRoundToTheNearestModule() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(int, cols);
        state().widthText = width;
        state().heightText = height;
        // The draft is worked out from the texts at the time of the call, so nothing has to be
        // refreshed after setting them.
        const Json screen = state().draftScreen();
        if (cols == 0)
            QVERIFY(screen.empty());
        else
            QCOMPARE_JSON(screen["cols"], Json(cols));
    }

    void aDrawingGivesItsGridOrNothing() {
        // The grid comes from the drawing here, not from the width and height texts: 4 × 3 gives
        // the 12 modules expected below.
        state().drawing = Json{{"layout",
                                {{"mode", "locked_grid"},
                                 {"cols", 4},
                                 {"rows", 3},
                                 {"direction", "vertical"},
                                 {"moduleWidthMm", "160"},
                                 {"moduleHeightMm", "320"}}}};
        Json screen = state().draftScreen();
        QCOMPARE_JSON(screen["modules"], Json(12));
        QCOMPARE(screen["widthMm"].get<double>(), 640.0);  // upright: 160 wide
        // A module standing upright turns its pixels too: 64 wide instead of 128, so 4 columns
        // make 256.
        QCOMPARE_JSON(screen["widthPx"], Json(256));
        // 250 mm fits the selected module neither lying nor upright. A wrong estimate would be
        // worse than none, so the result is empty.
        state().drawing->at("layout")["moduleWidthMm"] = "250";
        QVERIFY(state().draftScreen().empty());
    }

    void draftMaterials() {
        // Reduces the lines to their keys, so that one comparison covers both which lines exist
        // and their order.
        const auto keys = [](const Json &lines) {
            QStringList out;
            for (const Json &line : lines)
                out << QString::fromStdString(line["lineKey"].get<std::string>());
            return out;
        };
        const Json screen = state().draftScreen();
        QCOMPARE(keys(state().draftMaterials(screen)),
                 QStringList({QStringLiteral("module"), QStringLiteral("spares"), QStringLiteral("power"),
                              QStringLiteral("receiver"), QStringLiteral("processor"),
                              QStringLiteral("accessory:magnet"), QStringLiteral("accessory:network")}));
        // Without a control brand the receiver and processor lines go, and without a power brand
        // the power line goes.
        state().controlBrandId = QString();
        state().powerBrandId = QString();
        state().accessories.insert(QStringLiteral("ribbon"), true);
        // The cabinet line appears once an item is chosen, and it takes its place after the
        // spares.
        state().equipmentItems.insert(QStringLiteral("cabinet"), QStringLiteral("item-cabinet"));
        state().equipmentSkus.insert(QStringLiteral("cabinet"), QStringLiteral("CAB-500"));
        const Json lines = state().draftMaterials(screen);
        // The ribbon was added last but stands between magnet and network: accessories keep a
        // fixed order, not the order of choosing.
        QCOMPARE(keys(lines), QStringList({QStringLiteral("module"), QStringLiteral("spares"),
                                           QStringLiteral("cabinet"), QStringLiteral("accessory:magnet"),
                                           QStringLiteral("accessory:ribbon"), QStringLiteral("accessory:network")}));
        QCOMPARE_JSON(lines[0]["quantity"], Json(100));
        QCOMPARE_JSON(lines[2]["itemId"], Json("item-cabinet"));
        // Index 4 is the ribbon line, after module, spares, cabinet and magnet. Its 100 is one for
        // each of the 100 modules.
        QCOMPARE_JSON(lines[4]["quantity"], Json(100));
        QCOMPARE_JSON(lines[4]["unit"], Json("条"));

        // A second harness with no catalog installed and an empty screen: the draft must still
        // work, and it lists five accessories.
        Harness bare;
        QuoteScreenState &empty = bare.open(false);
        QCOMPARE(keys(empty.draftMaterials(Json::object())).filter(QStringLiteral("accessory:")).size(), 5);
    }

    void blockedReasons_data() {
        QTest::addColumn<QString>("situation");
        // An empty expected text means the action is available. The first four situations block
        // preview and export alike; the later ones block the export only.
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("exportReason");
        QTest::newRow("busy wins") << QStringLiteral("busy") << QStringLiteral("报价正在处理，请稍候。")
                                   << QStringLiteral("报价正在处理，请稍候。");
        QTest::newRow("catalog loading") << QStringLiteral("loading") << QStringLiteral("正在加载报价目录，请稍候。")
                                         << QStringLiteral("正在加载报价目录，请稍候。");
        QTest::newRow("no catalog") << QStringLiteral("noCatalog")
                                    << QStringLiteral("报价目录尚未加载，请点击「刷新目录」。")
                                    << QStringLiteral("报价目录尚未加载，请点击「刷新目录」。");
        QTest::newRow("no result") << QStringLiteral("noResult") << QStringLiteral("请先生成报价。")
                                   << QStringLiteral("请先生成报价。");
        QTest::newRow("signed out") << QStringLiteral("signedOut") << QString()
                                    << QStringLiteral("请在设置中登录账号，再重新生成报价。");
        QTest::newRow("another account") << QStringLiteral("otherAccount") << QString()
                                         << QStringLiteral("请用当前账号重新生成报价。");
        QTest::newRow("hidden prices") << QStringLiteral("hidden") << QString()
                                       << QStringLiteral("当前账号没有查看报价价格的权限。");
        QTest::newRow("needs review") << QStringLiteral("review") << QString()
                                      << QStringLiteral("设备或规格未匹配，请检查屏体设置后重新生成报价。");
        QTest::newRow("missing prices") << QStringLiteral("missing") << QString()
                                        << QStringLiteral("请先点击「填写缺少的单价」，补全报价金额。");
        QTest::newRow("unpriced otherwise") << QStringLiteral("unpriced") << QString()
                                            << QStringLiteral("报价金额尚未完整，请检查数量和单价后重新生成报价。");
        QTest::newRow("priced") << QStringLiteral("priced") << QString() << QString();
    }
    void blockedReasons() {
        QFETCH(QString, situation);
        QFETCH(QString, preview);
        QFETCH(QString, exportReason);
        const QString user = m_h->addUser();
        // The one situation without a sign-in; the others need an account for the result to belong
        // to.
        if (situation != QStringLiteral("signedOut")) QVERIFY(m_h->signIn());
        QuoteScreenState &s = state();
        // Starts as a result that nothing blocks. Each situation then spoils one thing, so the
        // reason shown must come from that change.
        Json result = {{"status", "priced"},
                       {"priceVisibility", "visible"},
                       {"items", Json::array({{{"lineKey", "module"}, {"unitPriceFen", 1}, {"quantity", "1"}}})}};
        s.resultAccount = s.signedInUser();
        if (situation == QStringLiteral("otherAccount")) s.resultAccount = QStringLiteral("someone-else");
        if (situation == QStringLiteral("hidden")) result["priceVisibility"] = "hidden";
        if (situation == QStringLiteral("review")) result["status"] = "needs_review";
        // Both are unpriced. They differ in the line below: with a price missing the user is told
        // to fill it in, otherwise to check quantities and prices.
        if (situation == QStringLiteral("missing") || situation == QStringLiteral("unpriced"))
            result["status"] = "unpriced";
        if (situation == QStringLiteral("missing")) result["items"][0]["unitPriceFen"] = nullptr;
        // The state takes a copy, so this has to follow the changes to the local result.
        if (situation != QStringLiteral("noResult")) s.result = result;
        if (situation == QStringLiteral("busy")) s.busy = true;
        if (situation == QStringLiteral("loading")) s.catalogLoading = true;
        if (situation == QStringLiteral("noCatalog")) s.publicCatalog.reset();
        // No reason and an empty text compare as equal here, which lets the table use QString()
        // for "available".
        QCOMPARE(s.previewBlockedReason().value_or(QString()), preview);
        QCOMPARE(s.exportBlockedReason().value_or(QString()), exportReason);
        s.busy = false;
        Q_UNUSED(user)
    }

    void missingPricesAndPartitions() {
        // Line a has a quantity and no price, so it is missing one. Line b has no quantity either
        // and is left out, and c is priced.
        const Json lines = Json::array({{{"lineKey", "a"}, {"unitPriceFen", nullptr}, {"quantity", "2"}},
                                        {{"lineKey", "b"}, {"unitPriceFen", nullptr}, {"quantity", nullptr}},
                                        {{"lineKey", "c"}, {"unitPriceFen", 5}, {"quantity", "1"}}});
        const Json missing = QuoteScreenState::missingPrices(lines);
        QCOMPARE(missing.size(), size_t(1));
        QCOMPARE_JSON(missing[0]["lineKey"], Json("a"));
        // With no result there is nothing to look in, and the answer is an empty list, not a
        // failure.
        QVERIFY(state().partitions().empty());
        state().result = Json{{"equipment", {{"control", {{"partitions", Json::array({Json::object()})}}}}}};
        QCOMPARE(state().partitions().size(), size_t(1));
    }
};

REGISTER_TEST(QuoteEstimateTest)
#include "test_estimate.moc"
