/*
 * Checks the round trip between a typed entry form and the JSON of the custom quote catalog.
 * catalogEntries lists what can be edited, catalogEntryForm fills a form from such an entry, and
 * buildCatalogEntry turns a form into either a failure with a message or a whole new catalog;
 * catalogWithoutEntry removes an entry. The tests parse the same sample text afresh for each call,
 * so no state passes between them and a result can still be compared with the untouched sample.
 * Many checks compare dumped JSON, which makes key order part of what is tested.
 */
#include "app/settings/custom_catalog_entry.h"

#include "support/test_registry.h"

#include <QTest>

using Json = CustomQuoteCatalog::Json;

namespace {

// Five items: two modules of brands 甲 and 乙, a control brand 控 with a
// receiver and a processor, and a power supply that shares brand 乙.
const char *kCatalog = R"({
  "brands": [{"id": "b1", "name": "甲", "sortOrder": 5}, {"id": "b2", "name": "乙", "sortOrder": 6},
             {"id": "bc", "name": "控", "sortOrder": 7}, {"id": "ba", "name": "Acme", "sortOrder": 8}],
  "items": [
    {"id": "m1", "kind": "module", "brandId": "b1", "typeId": "outdoor", "name": "P2.5", "model": "P2.5",
     "active": false, "sortOrder": 3, "custom": 1},
    {"id": "m2", "kind": "module", "brandId": "b2", "typeId": "indoor", "name": "P3", "model": "P3", "active": true,
     "sortOrder": 4},
    {"id": "rc", "kind": "receiver", "brandId": "bc", "typeId": null, "name": "R1", "model": "R1", "active": true,
     "sortOrder": 5},
    {"id": "vp", "kind": "processor", "brandId": "bc", "typeId": null, "name": "V1", "model": "V1", "active": true,
     "sortOrder": 6},
    {"id": "ps", "kind": "power", "brandId": "b2", "typeId": null, "name": "PS-200", "model": "PS-200",
     "active": true, "sortOrder": 7}
  ],
  "variants": [
    {"sku": "m1-sku", "itemId": "m1", "name": "P2.5", "unit": "张", "note": "kept",
     "spec": {"widthMm": "320", "heightMm": "160", "widthPx": 128, "heightPx": 64, "watts": "25.5",
              "voltage": "5", "connector": "HUB75", "extra": "kept"}, "active": true, "sortOrder": 3},
    {"sku": "rc", "itemId": "rc", "name": "R1", "unit": "张",
     "spec": {"connector": "HUB75", "moduleCols": 16, "moduleRows": 16, "maxWidthPx": 512, "maxHeightPx": 512,
              "maxPixels": 262144}, "active": true, "sortOrder": 5},
    {"sku": "vp", "itemId": "vp", "name": "V1", "unit": "台",
     "spec": {"ports": 4, "pixelsPerPort": 650000, "maxWidthPx": 3840, "maxHeightPx": 1080,
              "maxPixels": 2300000, "controlModes": ["sync", "async"]}, "active": true, "sortOrder": 6}
  ],
  "loadTiers": [12, 20]
})";

// Parses anew on each call, so the catalog a test edits and the sample() it compares with
// afterwards share nothing.
CustomQuoteCatalog sample() { return CustomQuoteCatalog(Json::parse(kCatalog)); }

// Compact dump for comparisons. Two objects with the same values but another key order give
// different texts, so the expected literals below must list their keys in the stored order.
QByteArray text(const Json &value) { return QByteArray::fromStdString(value.dump()); }

// Ids "local-1", "local-2", … in the order asked for.
std::function<QString()> counter() {
    // The count lives behind a shared pointer because std::function may be copied on its way
    // through the code under test. With a plain int in the closure each copy would count for
    // itself and hand out "local-1" twice.
    auto next = std::make_shared<int>(0);
    return [next] { return QStringLiteral("local-%1").arg(++*next); };
}

// Fills the texts so that the form is accepted for its kind against the sample. A test then
// overwrites one field, and a refusal can be traced to that field alone. The product type and
// control mode keep the defaults of CatalogEntryForm.
CatalogEntryForm validForm(CatalogKind kind) {
    CatalogEntryForm form;
    // The visible label is the key of a text. A label that differs by one character, such as a
    // half-width bracket, would add a second text and leave the real field as it was.
    const auto set = [&form](const char *label, const char *value) {
        form.texts.insert(QString::fromUtf8(label), QString::fromUtf8(value));
    };
    switch (kind) {
    // 14 must stay clear of the tiers 12 and 20 in the sample and of the built-in ones, or the
    // form would be refused as a duplicate.
    case CatalogKind::Load: set("每台电源带载张数", "14"); break;
    case CatalogKind::Module:
        set("品牌名称", "新牌");
        set("型号", "P1.8");
        // 0.5 serves all four decimal fields; they take fractions, whereas the pixel counts below
        // must be whole numbers.
        for (const char *label : {"宽度（mm）", "高度（mm）", "功率（W）", "电压（V）"})
            set(label, "0.5");
        set("横向像素", "128");
        set("纵向像素", "64");
        set("接口类型", "HUB75");
        break;
    case CatalogKind::Control:
        set("品牌名称", "新控");
        set("接收卡型号", "R9");
        set("接口类型", "HUB75");
        set("处理器型号", "V9");
        // 8 lies inside the limits of these counts, for example 1–32 for the module rows and 1–128
        // for the ports.
        for (const char *label : {"接收卡最大模组列数", "接收卡最大模组行数", "网口数量"})
            set(label, "8");
        for (const char *label :
             {"接收卡最大宽度（像素）", "接收卡最大高度（像素）", "接收卡最大带载像素", "单网口带载像素",
              "处理器最大宽度（像素）", "处理器最大高度（像素）", "处理器最大带载像素"})
            set(label, "1000");
        break;
    case CatalogKind::Power:
        set("品牌名称", "新电");
        set("型号", "PS-9");
        set("功率（W）", "200");
        set("电压（V）", "5");
        break;
    }
    return form;
}

// Finds the entry by its displayed title: the model for a module, the brand name for a control
// pair, "带 12 张模组" for a tier. The entry comes from a different parse than the catalog it is later
// used with, so it has to identify its rows by content and not by address.
CatalogEntry entryOf(CatalogKind kind, const char *title) {
    for (const CatalogEntry &entry : catalogEntries(sample(), kind))
        if (entry.title == QString::fromUtf8(title)) return entry;
    // A missing title is a mistake in the test itself and there is no entry to return, so the
    // whole run stops here.
    qFatal("no entry %s", title);
}

// Unwraps a result that must be a success. QVERIFY cannot be used in a function that returns a
// value, as it leaves with a bare return; qFatal ends the run and prints the refusal instead.
CustomQuoteCatalog accepted(const CatalogEntryResult &result) {
    if (const auto *error = std::get_if<CatalogEntryFailure>(&result))
        qFatal("refused: %s", qPrintable(error->message));
    return std::get<CustomQuoteCatalog>(result);
}

// Gives the refusal message, or a null string for a success. QString compares null and empty as
// equal, so an empty expected text in a data row means accepted.
QString errorOf(const CatalogEntryResult &result) {
    const auto *error = std::get_if<CatalogEntryFailure>(&result);
    return error ? error->message : QString();
}

// Searches one of the lists by a string key; for variants the callers pass "variants" and "sku".
// The result points at a row and is null when nothing matches, so callers keep the catalog in a
// named variable while they use it.
const Json *itemById(const CustomQuoteCatalog &catalog, const char *id, const char *list = "items",
                     const char *key = "id") {
    for (const Json &row : catalog.data()[list])
        if (row.value(key, std::string()) == id) return &row;
    return nullptr;
}

// Keeps the stored order, which the renaming tests rely on to see a brand row move to the end.
QStringList brandIds(const CustomQuoteCatalog &catalog) {
    QStringList ids;
    for (const Json &brand : catalog.brands())
        ids << QString::fromStdString(brand.value("id", std::string()));
    return ids;
}

}  // namespace

// Lets the enum travel through QVariant, which addColumn and QFETCH need. The macro has to stand
// at global scope and ahead of its first use.
Q_DECLARE_METATYPE(CatalogKind)

class TestCustomCatalogEntry : public QObject {
    Q_OBJECT

private slots:
    // Each row puts one input into an otherwise valid form. Limits are tested in pairs, the last
    // accepted value and the first refused one, so that an off-by-one shows.
    void fieldRules_data() {
        QTest::addColumn<CatalogKind>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("error");  // empty: accepted
        const auto row = [](const char *name, CatalogKind kind, const char *label, const QString &input,
                            const char *error) {
            QTest::newRow(name) << kind << QString::fromUtf8(label) << input << QString::fromUtf8(error);
        };
        const auto tierRange = "每台电源带载张数须为 1–32 的整数。";
        // 8 is in range and absent from the sample's [12, 20], yet counts as existing: the
        // duplicate check also covers tiers that are not stored in the catalog.
        row("built-in tier", CatalogKind::Load, "每台电源带载张数", QStringLiteral("8"), "该带载数量已存在。");
        row("stored tier", CatalogKind::Load, "每台电源带载张数", QStringLiteral("12"), "该带载数量已存在。");
        row("tier 33", CatalogKind::Load, "每台电源带载张数", QStringLiteral("33"), tierRange);
        row("tier abc", CatalogKind::Load, "每台电源带载张数", QStringLiteral("abc"), tierRange);
        row("tier 0", CatalogKind::Load, "每台电源带载张数", QStringLiteral("0"), tierRange);
        row("tier negative", CatalogKind::Load, "每台电源带载张数", QStringLiteral("-3"), tierRange);
        // A whole value is not enough; text with a decimal point is refused for an integer field.
        row("tier decimal", CatalogKind::Load, "每台电源带载张数", QStringLiteral("3.0"), tierRange);
        // Text of spaces alone counts as missing and gets the message for an empty field, not the
        // one for the range.
        row("tier empty", CatalogKind::Load, "每台电源带载张数", QStringLiteral("  "),
            "请输入有效的每台电源带载张数。");
        // Integer fields read a sign and leading zeros, so this is 7. The decimal fields below
        // refuse both "+1" and "01".
        row("tier sign and zeros", CatalogKind::Load, "每台电源带载张数", QStringLiteral("+007"), "");
        // Hexadecimal is read as well: 0x1F is 31, just inside the limit of 32.
        row("tier hexadecimal", CatalogKind::Load, "每台电源带载张数", QStringLiteral("0x1F"), "");
        // A number too large for 64 bits must end in the range message; wrapping round could turn
        // it into an acceptable tier.
        row("tier beyond 64 bits", CatalogKind::Load, "每台电源带载张数", QStringLiteral("99999999999999999999999"),
            tierRange);
        // Full-width digits are not converted. The same number in ASCII digits, 14, is what
        // validForm uses and is accepted.
        row("tier full-width digits", CatalogKind::Load, "每台电源带载张数", QStringLiteral("１４"), tierRange);

        const auto width = "宽度（mm）须为大于零的数字，最多 6 位小数。";
        // Zero is refused in every spelling, so "0.000" fails on its value although its form is
        // allowed.
        row("width 0", CatalogKind::Module, "宽度（mm）", QStringLiteral("0"), width);
        row("width 0.000", CatalogKind::Module, "宽度（mm）", QStringLiteral("0.000"), width);
        row("width 7 decimals", CatalogKind::Module, "宽度（mm）", QStringLiteral("1.1234567"), width);
        // Eight digits before the point are one too many; 9999999.999999 below, with seven before
        // and six after, is the widest text accepted. The message is the same as for the other
        // faults.
        row("width 8 digits", CatalogKind::Module, "宽度（mm）", QStringLiteral("12345678"), width);
        row("width leading zero", CatalogKind::Module, "宽度（mm）", QStringLiteral("01"), width);
        row("width exponent", CatalogKind::Module, "宽度（mm）", QStringLiteral("1e3"), width);
        row("width sign", CatalogKind::Module, "宽度（mm）", QStringLiteral("+1"), width);
        row("width 0.5", CatalogKind::Module, "宽度（mm）", QStringLiteral("0.5"), "");
        row("width widest", CatalogKind::Module, "宽度（mm）", QStringLiteral("9999999.999999"), "");
        // The limit itself is allowed, and one more is refused in the next row.
        row("pixels at the limit", CatalogKind::Module, "横向像素", QStringLiteral("1000000000"), "");
        row("pixels past the limit", CatalogKind::Module, "横向像素", QStringLiteral("1000000001"),
            "横向像素须为 1–1000000000 的整数。");

        const QString model160(160, QLatin1Char('M'));
        row("model 161", CatalogKind::Module, "型号", model160 + QLatin1Char('M'), "请输入有效的型号。");
        row("model 160", CatalogKind::Module, "型号", model160, "");
        // The text has 164 characters, so it passes the limit of 160 only when trimming comes
        // before the length check. Trimming must also take off U+FEFF, which QString::trimmed()
        // does not treat as white space.
        row("model 160 with spaces around", CatalogKind::Module, "型号",
            QStringLiteral(" \u3000") + model160 + QStringLiteral("\uFEFF\t"), "");
        // An ideographic space alone trims to nothing, so the brand counts as missing.
        row("brand empty", CatalogKind::Power, "品牌名称", QStringLiteral("\u3000"), "请输入有效的品牌名称。");

        row("ports 129", CatalogKind::Control, "网口数量", QStringLiteral("129"), "网口数量须为 1–128 的整数。");
        row("ports 128", CatalogKind::Control, "网口数量", QStringLiteral("128"), "");
        row("rows 32", CatalogKind::Control, "接收卡最大模组行数", QStringLiteral("32"), "");
        row("rows 33", CatalogKind::Control, "接收卡最大模组行数", QStringLiteral("33"),
            "接收卡最大模组行数须为 1–32 的整数。");

        // A brand alone is no duplicate. For this label fieldRules() also sets the model to P2.5,
        // which together with 甲 is the stored item m1.
        row("module of an existing brand and model", CatalogKind::Module, "品牌名称", QStringLiteral("甲"),
            "该品牌或型号已存在。");
        // The brand stays 新电 from validForm, so PS-200 of brand 乙 does not clash. The case where
        // both agree is in duplicatesAreCheckedPerBrand().
        row("power of an existing brand and model", CatalogKind::Power, "型号", QStringLiteral("PS-200"), "");
    }

    void fieldRules() {
        QFETCH(CatalogKind, kind);
        QFETCH(QString, label);
        QFETCH(QString, input);
        QFETCH(QString, error);
        CatalogEntryForm form = validForm(kind);
        // Runs before the input goes in, so the row's own text wins should both touch the same
        // label.
        if (kind == CatalogKind::Module && label == QStringLiteral("品牌名称"))
            form.texts.insert(QStringLiteral("型号"), QStringLiteral("P2.5"));
        form.texts.insert(label, input);
        QCOMPARE(errorOf(buildCatalogEntry(sample(), kind, std::nullopt, form, counter())), error);
    }

    // Modules and power supplies are compared by brand and model together, a control entry by its
    // brand alone.
    void duplicatesAreCheckedPerBrand() {
        // The same model under another brand is accepted.
        CatalogEntryForm module = validForm(CatalogKind::Module);
        module.texts.insert(QStringLiteral("型号"), QStringLiteral("P2.5"));
        QCOMPARE(errorOf(buildCatalogEntry(sample(), CatalogKind::Module, std::nullopt, module, counter())), QString());

        CatalogEntryForm power = validForm(CatalogKind::Power);
        power.texts.insert(QStringLiteral("品牌名称"), QStringLiteral("乙"));
        power.texts.insert(QStringLiteral("型号"), QStringLiteral("PS-200"));
        QCOMPARE(errorOf(buildCatalogEntry(sample(), CatalogKind::Power, std::nullopt, power, counter())),
                 QStringLiteral("该品牌或型号已存在。"));

        // A brand whose receiver exists is refused before any processor field
        // is read.
        CatalogEntryForm control = validForm(CatalogKind::Control);
        // The receiver model R9 is new, so the refusal comes from the brand 控 itself. The
        // unreadable port count would give another message if it were checked first.
        control.texts.insert(QStringLiteral("品牌名称"), QStringLiteral("控"));
        control.texts.insert(QStringLiteral("网口数量"), QStringLiteral("abc"));
        QCOMPARE(errorOf(buildCatalogEntry(sample(), CatalogKind::Control, std::nullopt, control, counter())),
                 QStringLiteral("该品牌或型号已存在。"));
        // Editing that brand's own entry is no duplicate.
        const CatalogEntry own = entryOf(CatalogKind::Control, "控");
        // Every text now comes from the stored entry, which drops the "abc" left in the port
        // field.
        control = catalogEntryForm(sample(), own);
        QCOMPARE(errorOf(buildCatalogEntry(sample(), CatalogKind::Control, own, control, counter())), QString());
    }

    // Ids are drawn from the passed generator in a fixed order, so their numbers show which row
    // was made first.
    void newEntriesGetLocalIdsAndSortOrders() {
        const CustomQuoteCatalog module = accepted(
            buildCatalogEntry(sample(), CatalogKind::Module, std::nullopt, validForm(CatalogKind::Module), counter()));
        // Brand first, then the item: "local-1" is the brand, "local-2" the item.
        QCOMPARE(text(module.brands().back()),
                 text(Json::parse(R"({"id":"local-1","name":"新牌","sortOrder":10000})")));
        // The sample has five items and the new one gets 10005, which is 10000 plus that count;
        // the brand above gets 10000 although four brands exist. The type "indoor" comes from the
        // form's default.
        const Json *item = itemById(module, "local-2");
        QVERIFY(item);
        QCOMPARE(text(*item), text(Json::parse(R"({"id":"local-2","kind":"module","brandId":"local-1",
            "typeId":"indoor","name":"P1.8","model":"P1.8","active":true,"sortOrder":10005})")));
        // The variant takes the item's id as its sku, so no third id is drawn for it.
        const Json *variant = itemById(module, "local-2", "variants", "sku");
        QVERIFY(variant);
        // Decimal fields are stored as the typed text, "0.5", while pixel counts become JSON
        // numbers. Comparing the dump catches a change of type as well as of value.
        QCOMPARE(text(*variant), text(Json::parse(R"({"sku":"local-2","itemId":"local-2","name":"P1.8","unit":"张",
            "spec":{"widthMm":"0.5","heightMm":"0.5","widthPx":128,"heightPx":64,"watts":"0.5","voltage":"0.5",
                    "connector":"HUB75"},"active":true,"sortOrder":10005})")));

        CatalogEntryForm controlForm = validForm(CatalogKind::Control);
        // A single mode is stored as a list of one; compare twoModesOpenAsDualAndSaveAllThree()
        // for "dual".
        controlForm.controlMode = QStringLiteral("async");
        const CustomQuoteCatalog control = accepted(
            buildCatalogEntry(sample(), CatalogKind::Control, std::nullopt, controlForm, counter()));
        QCOMPARE(text((*itemById(control, "local-2"))["sortOrder"]), text(Json(10005)));
        QCOMPARE(text((*itemById(control, "local-2"))["kind"]), text(Json("receiver")));
        // A control form makes two items. The receiver is the sixth with 10005 and the processor
        // the seventh with 10006, so the second order counts the first item in.
        QCOMPARE(text((*itemById(control, "local-3"))["sortOrder"]), text(Json(10006)));
        const Json *processor = itemById(control, "local-3", "variants", "sku");
        QCOMPARE(text((*processor)["spec"]["controlModes"]), QByteArray(R"(["async"])"));
        QCOMPARE(text((*processor)["unit"]), text(Json("台")));
        QCOMPARE(control.items().size(), std::size_t(7));
    }

    // Editing 12 is tried three ways: unchanged, moved to a free value and moved onto another
    // stored tier.
    void tiersAreEditedInOrder() {
        const CatalogEntry twelve = entryOf(CatalogKind::Load, "带 12 张模组");
        CatalogEntryForm form = catalogEntryForm(sample(), twelve);
        QCOMPARE(form.texts.value(QStringLiteral("每台电源带载张数")), QStringLiteral("12"));
        // Saving 12 over itself must not hit the duplicate check, so the edited tier is left out
        // of the comparison.
        QCOMPARE(
            text(accepted(buildCatalogEntry(sample(), CatalogKind::Load, twelve, form, counter())).data()["loadTiers"]),
            QByteArray("[12,20]"));
        form.texts.insert(QStringLiteral("每台电源带载张数"), QStringLiteral("24"));
        // 24 replaces 12 and ends up behind 20; put in the old place it would give [24,20].
        QCOMPARE(
            text(accepted(buildCatalogEntry(sample(), CatalogKind::Load, twelve, form, counter())).data()["loadTiers"]),
            QByteArray("[20,24]"));
        form.texts.insert(QStringLiteral("每台电源带载张数"), QStringLiteral("20"));
        // 20 belongs to another entry, so it stays a duplicate even during an edit.
        QCOMPARE(errorOf(buildCatalogEntry(sample(), CatalogKind::Load, twelve, form, counter())),
                 QStringLiteral("该带载数量已存在。"));
    }

    // The sample has four brands. A match reuses "ba" and leaves four rows; a mismatch adds a
    // fifth with a fresh id. Acme has no items, so brands without any are matched too.
    void typedBrandNamesMatchExactly_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("brandId");
        QTest::addColumn<int>("brandRows");
        QTest::newRow("same name") << QStringLiteral("Acme") << QStringLiteral("ba") << 4;
        QTest::newRow("spaces around are trimmed") << QStringLiteral(" Acme ") << QStringLiteral("ba") << 4;
        QTest::newRow("other case") << QStringLiteral("acme") << QStringLiteral("local-1") << 5;
        QTest::newRow("inner space") << QStringLiteral("Ac me") << QStringLiteral("local-1") << 5;
    }

    void typedBrandNamesMatchExactly() {
        QFETCH(QString, name);
        QFETCH(QString, brandId);
        QFETCH(int, brandRows);
        CatalogEntryForm form = validForm(CatalogKind::Power);
        form.texts.insert(QStringLiteral("品牌名称"), name);
        const CustomQuoteCatalog result = accepted(
            buildCatalogEntry(sample(), CatalogKind::Power, std::nullopt, form, counter()));
        // The new item is appended, so the last row is the one to look at.
        QCOMPARE(QString::fromStdString(result.items().back()["brandId"].get<std::string>()), brandId);
        QCOMPARE(int(result.brands().size()), brandRows);
    }

    // Brand b1 serves m1 alone, so its row can be renamed without touching another item.
    void renamingABrandUsedOnlyByTheEntryKeepsItsId() {
        const CatalogEntry entry = entryOf(CatalogKind::Module, "P2.5");
        CatalogEntryForm form = catalogEntryForm(sample(), entry);
        form.texts.insert(QStringLiteral("品牌名称"), QStringLiteral("丙"));
        const CustomQuoteCatalog result = accepted(
            buildCatalogEntry(sample(), CatalogKind::Module, entry, form, counter()));
        // The renamed row leaves its first place and goes to the end, though its id and its sort
        // order 5 stay the same.
        QCOMPARE(brandIds(result),
                 (QStringList{QStringLiteral("b2"), QStringLiteral("bc"), QStringLiteral("ba"), QStringLiteral("b1")}));
        QCOMPARE(text(result.brands().back()), QByteArray(R"({"id":"b1","name":"丙","sortOrder":5})"));
        QCOMPARE(text((*itemById(result, "m1"))["brandId"]), text(Json("b1")));
    }

    void renamingASharedBrandMakesANewOne() {
        const CatalogEntry entry = entryOf(CatalogKind::Module, "P3");
        // P3 has no variant, so the form opens without its spec.
        CatalogEntryForm form = validForm(CatalogKind::Module);
        // Texts from the entry replace the valid ones, and the spec fields it lacks keep theirs.
        // Should the opened form hold empty texts for them, those would overwrite the valid values
        // here.
        form.texts.insert(catalogEntryForm(sample(), entry).texts);
        form.texts.insert(QStringLiteral("品牌名称"), QStringLiteral("丁"));
        const CustomQuoteCatalog result = accepted(
            buildCatalogEntry(sample(), CatalogKind::Module, entry, form, counter()));
        // Brand b2 also belongs to the power supply ps. Renaming it in place would rename that
        // item's brand too, so a new row is added and m2 alone moves to it.
        QCOMPARE(brandIds(result), (QStringList{QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("bc"),
                                                QStringLiteral("ba"), QStringLiteral("local-1")}));
        QCOMPARE(text(result.brands().back()["sortOrder"]), text(Json(10000)));
        QCOMPARE(text((*itemById(result, "m2"))["brandId"]), text(Json("local-1")));
        QCOMPARE(text((*itemById(result, "ps"))["brandId"]), text(Json("b2")));
        // The edited item keeps its place and sort order; it had no variant,
        // so it gets one under its own id.
        QCOMPARE(text(result.items()[1]["id"]), text(Json("m2")));
        // An edit keeps the item's own 4 and does not assign a number from 10000 up; the variant
        // made for it takes over the same 4.
        QCOMPARE(text((*itemById(result, "m2"))["sortOrder"]), text(Json(4)));
        QCOMPARE(text((*itemById(result, "m2", "variants", "sku"))["sortOrder"]), text(Json(4)));
    }

    void editingKeepsWhatTheFormDoesNotKnow() {
        const CatalogEntry entry = entryOf(CatalogKind::Module, "P2.5");
        CatalogEntryForm form = catalogEntryForm(sample(), entry);
        // The form is gathered from three rows: the type from the item, the pixels from the
        // variant's spec and the brand name from the brand.
        QCOMPARE(form.productType, QStringLiteral("outdoor"));
        QCOMPARE(form.texts.value(QStringLiteral("横向像素")), QStringLiteral("128"));
        QCOMPARE(form.texts.value(QStringLiteral("品牌名称")), QStringLiteral("甲"));
        // Saved unchanged, the catalog is the same.
        QCOMPARE(text(accepted(buildCatalogEntry(sample(), CatalogKind::Module, entry, form, counter())).data()),
                 text(sample().data()));

        form.texts.insert(QStringLiteral("宽度（mm）"), QStringLiteral("480"));
        form.texts.insert(QStringLiteral("型号"), QStringLiteral("P2.6"));
        const CustomQuoteCatalog result = accepted(
            buildCatalogEntry(sample(), CatalogKind::Module, entry, form, counter()));
        const Json &item = *itemById(result, "m1");
        QCOMPARE(text(item["custom"]), text(Json(1)));
        QCOMPARE(text(item["active"]), text(Json(false)));
        QCOMPARE(text(item["name"]), text(Json("P2.6")));
        // The variant is still found under m1-sku, a sku that differs from the item id: an edit
        // keeps the existing sku. The new model is also written to the names of item and variant.
        const Json &variant = *itemById(result, "m1-sku", "variants", "sku");
        QCOMPARE(text(variant["note"]), text(Json("kept")));
        QCOMPARE(text(variant["spec"]["extra"]), text(Json("kept")));
        QCOMPARE(text(variant["spec"]["widthMm"]), text(Json("480")));
        QCOMPARE(text(variant["name"]), text(Json("P2.6")));
    }

    // Unlike a module, a control entry can change when saved untouched: stored sync and async open
    // as "dual", and "dual" is written as three modes.
    void twoModesOpenAsDualAndSaveAllThree() {
        const CatalogEntry entry = entryOf(CatalogKind::Control, "控");
        const CatalogEntryForm form = catalogEntryForm(sample(), entry);
        QCOMPARE(form.controlMode, QStringLiteral("dual"));
        QCOMPARE(form.texts.value(QStringLiteral("接收卡型号")), QStringLiteral("R1"));
        QCOMPARE(form.texts.value(QStringLiteral("处理器型号")), QStringLiteral("V1"));
        QCOMPARE(form.texts.value(QStringLiteral("网口数量")), QStringLiteral("4"));
        const CustomQuoteCatalog result = accepted(
            buildCatalogEntry(sample(), CatalogKind::Control, entry, form, counter()));
        QCOMPARE(text((*itemById(result, "vp", "variants", "sku"))["spec"]["controlModes"]),
                 QByteArray(R"(["sync","async","dual"])"));
    }

    void entriesOfEachTab() {
        const CustomQuoteCatalog catalog = sample();
        const QList<CatalogEntry> modules = catalogEntries(catalog, CatalogKind::Module);
        QCOMPARE(modules.size(), 2);
        QCOMPARE(modules[0].detail, std::optional(QStringLiteral("甲")));
        // A receiver and a processor of one brand make a single entry, with both models joined in
        // its detail.
        const QList<CatalogEntry> control = catalogEntries(catalog, CatalogKind::Control);
        QCOMPARE(control.size(), 1);
        QCOMPARE(control[0].detail, std::optional(QStringLiteral("R1 · V1")));
        // The second entry is the second stored tier, so built-in tiers are not listed ahead of
        // the stored ones.
        QCOMPARE(catalogEntries(catalog, CatalogKind::Load)[1].title, QStringLiteral("带 20 张模组"));
        // A module without its brand row shows its model twice.
        Json data = catalog.data();
        // Only the brand rows are removed; the items still carry their brand ids. The entry
        // checked is the power supply, whose detail falls back to its model.
        data["brands"] = Json::array();
        QCOMPARE(catalogEntries(CustomQuoteCatalog(data), CatalogKind::Power)[0].detail,
                 std::optional(QStringLiteral("PS-200")));
    }

    void deletingAnEntry() {
        // The control brand's receiver and processor go with their variants;
        // the brand goes as no remaining item uses it.
        const CustomQuoteCatalog control = catalogWithoutEntry(sample(), entryOf(CatalogKind::Control, "控"));
        // Two of five items go, and with them two of three variants; m1-sku is what remains.
        QCOMPARE(control.items().size(), std::size_t(3));
        QCOMPARE(control.variants().size(), std::size_t(1));
        QVERIFY(!brandIds(control).contains(QStringLiteral("bc")));
        QVERIFY(brandIds(control).contains(QStringLiteral("ba")));  // unused brands of other entries stay

        // Brand 乙 stays while its power supply remains.
        const CustomQuoteCatalog module = catalogWithoutEntry(sample(), entryOf(CatalogKind::Module, "P3"));
        QVERIFY(brandIds(module).contains(QStringLiteral("b2")));
        // Brand b1 has no item left after P2.5 is gone, so its row goes too.
        QVERIFY(!brandIds(catalogWithoutEntry(sample(), entryOf(CatalogKind::Module, "P2.5")))
                     .contains(QStringLiteral("b1")));

        const CustomQuoteCatalog tier = catalogWithoutEntry(sample(), entryOf(CatalogKind::Load, "带 12 张模组"));
        // Removing a tier must leave items and brands alone, including Acme, which no item uses.
        QCOMPARE(text(tier.data()["loadTiers"]), QByteArray("[20]"));
        QCOMPARE(text(tier.writableData()["items"]), text(sample().writableData()["items"]));
        QCOMPARE(tier.brands().size(), sample().brands().size());
    }
};

REGISTER_TEST(TestCustomCatalogEntry)
TEST_MAIN(QCoreApplication)
#include "test_custom_catalog_entry.moc"
