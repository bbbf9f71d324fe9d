/*
 * Checks the catalog class in two parts: its in-memory work (reading lists of any shape, uniting
 * two catalogs, merging into the public one, picking a selection) and its file work, read() and
 * save(). The file tests start an operation with testing::start, wait until done is set, and look
 * at error or value after that. They share one folder on disk, which init() removes before each
 * test and each data row, so every run begins without a file. Failures are told apart by kind:
 * content that cannot be used against trouble with the file system.
 */
#include "app/quote/custom_quote_catalog.h"
#include "support/async_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include "support/test_registry.h"

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using Json = CustomQuoteCatalog::Json;

namespace {

// Invalid text throws, so a slip in a test's own literal ends that test instead of giving an empty
// catalog.
Json parse(const char *text) { return Json::parse(text); }
// A null QByteArray would reach the parser as empty text, which is not JSON. Callers with optional
// input check isNull() first.
Json parse(const QByteArray &text) { return Json::parse(text.constData()); }

// Compact text, so that a failed comparison shows both values.
QByteArray text(const Json &value) { return QByteArray::fromStdString(value.dump()); }

// The constructor takes any JSON value, so odd shapes can be passed in as they are.
CustomQuoteCatalog catalog(const char *text) { return CustomQuoteCatalog(parse(text)); }

// A control brand "local-c" with a receiver, a processor and their variants,
// a power brand "local-p" with one supply, and a module of brand "local-m".
const char *kSample = R"({
  "brands": [{"id": "local-m", "name": "M"}, {"id": "local-c", "name": "C"}, {"id": "local-p", "name": "P"}],
  "items": [
    {"id": "mod-1", "kind": "module", "brandId": "local-m"},
    {"id": "rc-1", "kind": "receiver", "brandId": "local-c"},
    {"id": "ps-1", "kind": "power", "brandId": "local-p"},
    {"id": "vp-1", "kind": "processor", "brandId": "local-c"}
  ],
  "variants": [
    {"sku": "vp-1", "itemId": "vp-1"},
    {"sku": "mod-1", "itemId": "mod-1"},
    {"sku": "rc-1", "itemId": "rc-1"},
    {"sku": "ps-1", "itemId": "ps-1"}
  ],
  "loadTiers": [12]
})";

// A row without the key shows up as "?", so that it fails a comparison visibly and does not
// shorten the list.
QStringList idsOf(const Json &rows, const char *key = "id") {
    QStringList ids;
    for (const Json &row : rows)
        ids << QString::fromStdString(row.value(key, std::string("?")));
    return ids;
}

// Keys come in iteration order, and the expected lists below are not alphabetical: the tests rely
// on a Json type that keeps the order of insertion.
QStringList keysOf(const Json &object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

QString appData() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

// The pattern has to match the whole name, so custom-quote-catalog.json and its damaged copies are
// not counted. A missing folder gives an empty list.
QStringList stagingFolders() {
    return QDir(appData()).entryList({QStringLiteral("quote-catalog-*")}, QDir::AllEntries | QDir::Hidden);
}

// The folder has to be made first, as init() has removed it. The bytes are on disk for the reader
// once the QFile closes at the end of the function. A failed QVERIFY leaves this helper but not
// the calling test.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

class TestCustomQuoteCatalog : public QObject {
    Q_OBJECT

private slots:
    // Removes the app data folder with all it holds, so a FIFO, folder or damaged file left by one
    // test cannot reach the next.
    void init() { QDir(appData()).removeRecursively(); }

    void isEmptyCountsItemsAndTiers_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("empty");
        QTest::newRow("nothing") << QByteArray("{}") << true;
        // A list that is explicitly null counts the same as one that is absent.
        QTest::newRow("null lists") << QByteArray(R"({"items": null, "loadTiers": null})") << true;
        // Brands and variants describe items; without an item or a tier the catalog still counts
        // as empty.
        QTest::newRow("only brands") << QByteArray(R"({"brands": [{"id": "b"}]})") << true;
        QTest::newRow("only variants") << QByteArray(R"({"variants": [{"sku": "s"}]})") << true;
        QTest::newRow("one item") << QByteArray(R"({"items": [{"id": "i"}]})") << false;
        QTest::newRow("one tier") << QByteArray(R"({"loadTiers": [12]})") << false;
        // The constructor accepts a JSON list and reads it as empty. The same content in the file
        // is a format failure, see unreadableContentIsAFormatFailure().
        QTest::newRow("not an object") << QByteArray("[1, 2]") << true;
    }

    void isEmptyCountsItemsAndTiers() {
        QFETCH(QByteArray, data);
        QFETCH(bool, empty);
        QCOMPARE(CustomQuoteCatalog(parse(data)).isEmpty(), empty);
    }

    void listsOfTheWrongShapeReadAsEmptyOrSkipRows() {
        // Each list is odd in its own way: a number, a list with rows that are not objects, an
        // object in place of a list, and tiers of mixed types. 18446744073709551615 is the largest
        // unsigned 64-bit value and does not fit the signed result.
        const auto odd = catalog(R"({"brands": 5, "items": [1, {"id": "i"}, "x", null],
                                     "variants": {"sku": "s"}, "loadTiers": [3, "4", 5.0, 7, -2, 18446744073709551615]})");
        QCOMPARE(text(odd.brands()), text(Json::array()));
        QCOMPARE(idsOf(odd.items()), QStringList{QStringLiteral("i")});
        QCOMPARE(text(odd.variants()), text(Json::array()));
        // "4" is text and 5.0 a real number, so both are skipped. The filter looks at the type and
        // not at the size, so -2 stays.
        QCOMPARE(odd.loadTiers(), (std::vector<std::int64_t>{3, 7, -2}));
        // Nothing of that shape escapes into what the account stores.
        QCOMPARE(text(odd.writableData()),
                 text(parse(R"({"brands": [], "items": [{"id": "i"}], "variants": [], "loadTiers": [3, 7, -2]})")));
        QCOMPARE(text(CustomQuoteCatalog::rows(Json())), text(Json::array()));
    }

    // The input has no brands or variants and an extra note. The output still has all four lists,
    // in an order of its own, and no note.
    void writableDataHoldsExactlyTheFourLists() {
        const auto withExtra = catalog(R"({"note": "kept locally", "loadTiers": [12], "items": [{"id": "i"}]})");
        const Json writable = withExtra.writableData();
        QCOMPARE(keysOf(writable), (QStringList{QStringLiteral("brands"), QStringLiteral("items"),
                                                QStringLiteral("variants"), QStringLiteral("loadTiers")}));
        // The extra key is dropped from the writable copy alone; data() keeps it, and so does
        // save().
        QVERIFY(withExtra.data().contains("note"));
    }

    void includingSortsAndDeduplicatesTiers_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QByteArray>("tiers");
        QTest::newRow("two lists") << QByteArray("[12, 2]") << QByteArray("[2, 20]") << QByteArray("[2, 12, 20]");
        // Repeats inside a single list are removed too, not just those between the two.
        QTest::newRow("repeats within one") << QByteArray("[7, 7, 3]") << QByteArray("[]") << QByteArray("[3, 7]");
        // Sorted as text the result would be [1, 10, 9].
        QTest::newRow("numeric, not text order")
            << QByteArray("[9]") << QByteArray("[10, 1]") << QByteArray("[1, 9, 10]");
        // A null byte array stands for a missing loadTiers key, which differs from the empty list
        // "[]" in the row above. The united catalog has the list even so.
        QTest::newRow("both missing") << QByteArray() << QByteArray() << QByteArray("[]");
    }

    void includingSortsAndDeduplicatesTiers() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, tiers);
        Json a = Json::object(), b = Json::object();
        // Leaves the key out altogether for a null input, as parsing it would throw.
        if (!first.isNull()) a["loadTiers"] = parse(first);
        if (!second.isNull()) b["loadTiers"] = parse(second);
        QCOMPARE(text(CustomQuoteCatalog(a).including(CustomQuoteCatalog(b)).data()["loadTiers"]), text(parse(tiers)));
    }

    // Rows are matched by id, or by sku for variants. A match keeps its place from the first
    // catalog and takes its whole content from the second.
    void includingKeepsFirstPlaceAndTakesTheLaterRow() {
        const auto first = catalog(R"({"note": 1, "items": [{"id": "a", "v": 1}, {"id": "b", "v": 1}],
                                       "brands": [{"id": "x", "v": 1}],
                                       "variants": [{"sku": "s1", "v": 1}, {"itemId": "nosku", "v": 1}]})");
        const auto second = catalog(R"({"other": 2, "items": [{"id": "c", "v": 2}, {"id": "a", "v": 2}],
                                        "brands": [{"id": "x", "v": 2}],
                                        "variants": [{"itemId": "nosku2", "v": 2}, {"sku": "s1", "v": 2}]})");
        const CustomQuoteCatalog united = first.including(second);
        // Neither note nor other survives: uniting builds a new object from the four lists, here
        // with loadTiers in front.
        QCOMPARE(keysOf(united.data()), (QStringList{QStringLiteral("loadTiers"), QStringLiteral("brands"),
                                                     QStringLiteral("items"), QStringLiteral("variants")}));
        // Item a stays first but now has v 2, b is untouched, and c is appended although it comes
        // first in the second catalog.
        QCOMPARE(text(united.items()),
                 text(parse(R"([{"id": "a", "v": 2}, {"id": "b", "v": 1}, {"id": "c", "v": 2}])")));
        QCOMPARE(text(united.brands()), text(parse(R"([{"id": "x", "v": 2}])")));
        // Rows without a key share one slot: the last of them is kept.
        QCOMPARE(text(united.variants()), text(parse(R"([{"sku": "s1", "v": 2}, {"itemId": "nosku2", "v": 2}])")));

        const auto sample = catalog(kSample);
        // Each row replaces itself, so uniting a catalog with itself must not double or move
        // anything.
        const CustomQuoteCatalog self = sample.including(sample);
        QCOMPARE(text(self.items()), text(sample.items()));
        QCOMPARE(text(self.variants()), text(sample.variants()));
        QCOMPARE(text(self.brands()), text(sample.brands()));
    }

    // A list already there keeps its place and content, missing ones are appended as empty lists,
    // and other keys such as version pass through.
    void mergeOfTheEmptyCatalogAddsTheThreeLists() {
        const Json publicCatalog = parse(R"({"options": [{"id": "o"}], "version": 3})");
        const Json merged = CustomQuoteCatalog().merge(publicCatalog);
        QCOMPARE(text(merged), text(parse(R"({"options": [{"id": "o"}], "version": 3, "brands": [], "models": []})")));
        QCOMPARE(keysOf(merged), (QStringList{QStringLiteral("options"), QStringLiteral("version"),
                                              QStringLiteral("brands"), QStringLiteral("models")}));
    }

    void mergeFilesItemsByKindWithTheirVariants() {
        // Item r carries a stale "variants" text and its two variants stand apart in the list,
        // which shows that they are gathered by itemId and in list order.
        const auto custom = catalog(R"({
          "brands": [{"id": "local-c"}],
          "items": [{"id": "m", "kind": "module"}, {"id": "r", "variants": "old", "kind": "receiver"},
                    {"id": "p", "kind": "power"}, {"id": "bare", "kind": "module"}],
          "variants": [{"sku": "r2", "itemId": "r"}, {"sku": "m1", "itemId": "m"}, {"sku": "r1", "itemId": "r"}]})");
        const Json merged = custom.merge(
            parse(R"({"brands": [{"id": "pub"}], "models": [{"id": "m"}], "options": []})"));
        // Public rows come first and custom ones follow.
        QCOMPARE(idsOf(merged["brands"]), (QStringList{QStringLiteral("pub"), QStringLiteral("local-c")}));
        // A custom id equal to a public one is listed as well.
        QCOMPARE(idsOf(merged["models"]),
                 (QStringList{QStringLiteral("m"), QStringLiteral("m"), QStringLiteral("bare")}));
        // Modules went to models above; the receiver and the power supply go to options.
        QCOMPARE(idsOf(merged["options"]), (QStringList{QStringLiteral("r"), QStringLiteral("p")}));
        // Index 1 is the custom m, index 0 the public one, so the variants are attached to the
        // custom row and not to its namesake.
        QCOMPARE(idsOf(merged["models"][1]["variants"], "sku"), QStringList{QStringLiteral("m1")});
        // An item without variants gets an empty list, so a reader of the merged catalog finds the
        // key on it as well.
        QCOMPARE(text(merged["models"][2]["variants"]), text(Json::array()));
        const Json &receiver = merged["options"][0];
        QCOMPARE(idsOf(receiver["variants"], "sku"), (QStringList{QStringLiteral("r2"), QStringLiteral("r1")}));
        // The stale "variants" was overwritten in its place, so the key stays second and does not
        // move to the end.
        QCOMPARE(keysOf(receiver),
                 (QStringList{QStringLiteral("id"), QStringLiteral("variants"), QStringLiteral("kind")}));
        // The receiver's own rows stay as they were.
        QCOMPARE(text(custom.items()[1]["variants"]), text(Json("old")));
    }

    // The module is chosen by the sku of a variant, control and power by a brand id. An id the
    // catalog does not know selects nothing and does not spoil the other choices.
    void forSelectionPicksTheSelectedRows_data() {
        QTest::addColumn<QString>("moduleSku");
        QTest::addColumn<QString>("controlBrand");
        QTest::addColumn<QString>("powerBrand");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("brands");
        QTest::addColumn<QStringList>("variants");
        const QString none;
        // One control brand brings in both its receiver and its processor. Each list keeps its
        // stored order, so the variants read vp-1, rc-1 while the items read rc-1, vp-1.
        QTest::newRow("public module, custom control brand")
            << QStringLiteral("public-sku") << QStringLiteral("local-c") << none
            << QStringList{QStringLiteral("rc-1"), QStringLiteral("vp-1")} << QStringList{QStringLiteral("local-c")}
            << QStringList{QStringLiteral("vp-1"), QStringLiteral("rc-1")};
        // The path for the module runs from the sku to the item and on to its brand local-m; the
        // supply is found from local-p directly.
        QTest::newRow("custom module and power")
            << QStringLiteral("mod-1") << QStringLiteral("public-brand") << QStringLiteral("local-p")
            << QStringList{QStringLiteral("mod-1"), QStringLiteral("ps-1")}
            << QStringList{QStringLiteral("local-m"), QStringLiteral("local-p")}
            << QStringList{QStringLiteral("mod-1"), QStringLiteral("ps-1")};
    }

    void forSelectionPicksTheSelectedRows() {
        QFETCH(QString, moduleSku);
        QFETCH(QString, controlBrand);
        QFETCH(QString, powerBrand);
        QFETCH(QStringList, items);
        QFETCH(QStringList, brands);
        QFETCH(QStringList, variants);
        // A null string stands for no choice at all. The test is isNull(), so an empty but
        // non-null string would be passed on as a choice.
        const auto optional = [](const QString &text) { return text.isNull() ? std::nullopt : std::optional(text); };
        const Json subset = catalog(kSample).forSelection(optional(moduleSku), optional(controlBrand),
                                                          optional(powerBrand));
        // Tiers are not part of a selection, although the sample has one.
        QCOMPARE(keysOf(subset),
                 (QStringList{QStringLiteral("items"), QStringLiteral("brands"), QStringLiteral("variants")}));
        QCOMPARE(idsOf(subset["items"]), items);
        QCOMPARE(idsOf(subset["brands"]), brands);
        QCOMPARE(idsOf(subset["variants"], "sku"), variants);
    }

    // Without a match the result is JSON null and not an object of three empty lists, so a caller
    // can test it with is_null().
    void forSelectionIsNullWithoutACustomRow() {
        const auto sample = catalog(kSample);
        QVERIFY(
            sample.forSelection(QStringLiteral("public-sku"), QStringLiteral("pub"), QStringLiteral("pub")).is_null());
        QVERIFY(sample.forSelection(std::nullopt, std::nullopt, std::nullopt).is_null());
        QVERIFY(CustomQuoteCatalog().forSelection(QStringLiteral("mod-1"), std::nullopt, std::nullopt).is_null());
    }

    void sameSelectionComparesByHash() {
        const Json subset = catalog(kSample).forSelection(QStringLiteral("mod-1"), std::nullopt, std::nullopt);
        // Naming the keys up front fixes their order as variants, items, brands; the assignments
        // below fill them without moving them.
        Json reordered = parse(R"({"variants": [], "items": [], "brands": []})");
        reordered["variants"] = subset["variants"];
        reordered["brands"] = subset["brands"];
        reordered["items"] = subset["items"];
        QVERIFY(CustomQuoteCatalog::sameSelection(subset, reordered));  // key order does not matter
        // Two absent selections count as the same, while an absent one differs from a present one.
        QVERIFY(CustomQuoteCatalog::sameSelection(Json(), Json()));
        QVERIFY(!CustomQuoteCatalog::sameSelection(subset, Json()));
        Json withReal = subset;
        withReal["items"][0]["watts"] = 2.5;
        // The same value is passed twice and still does not count as equal once it holds a real
        // number. A false result therefore does not prove that the two differ.
        QVERIFY(!CustomQuoteCatalog::sameSelection(withReal, withReal));
    }

    // Contained means that every item id and every tier of the other catalog is found in this one.
    void containsComparesItemIdsAndTiers_data() {
        QTest::addColumn<QByteArray>("other");
        QTest::addColumn<bool>("contained");
        // An empty catalog asks for nothing, so it is contained.
        QTest::newRow("empty catalog") << QByteArray("{}") << true;
        QTest::newRow("same items and tiers") << QByteArray(kSample) << true;
        QTest::newRow("brands and variants do not count")
            << QByteArray(R"({"brands": [{"id": "zz"}], "variants": [{"sku": "zz"}], "items": [{"id": "rc-1"}]})")
            << true;
        // The item and tier 12 are there and 14 is not: a single missing tier is enough for false.
        QTest::newRow("all items, one tier missing")
            << QByteArray(R"({"items": [{"id": "mod-1"}], "loadTiers": [12, 14]})") << false;
        QTest::newRow("one item missing") << QByteArray(R"({"items": [{"id": "mod-1"}, {"id": "new"}]})") << false;
    }

    void containsComparesItemIdsAndTiers() {
        QFETCH(QByteArray, other);
        QFETCH(bool, contained);
        QCOMPARE(catalog(kSample).contains(CustomQuoteCatalog(parse(other))), contained);
    }

    void readWithoutAFileIsTheEmptyCatalog() {
        // QTRY_VERIFY keeps the event loop running until done is set, which the operation needs to
        // finish. A missing file must come out as a value and not as an error.
        auto out = testing::start(CustomQuoteCatalog::read());
        QTRY_VERIFY(out->done);
        QVERIFY2(!out->error, testing::errorText(out->error).c_str());
        // The value is a pointer, so this checks for the very object that empty() returns and not
        // for one with equal content.
        QCOMPARE(*out->value, CustomQuoteCatalog::empty());
        QVERIFY((*out->value)->isEmpty());
        // Reading must not create the file as a side effect.
        QVERIFY(!QFileInfo::exists(CustomQuoteCatalog::filePath()));
    }

    void saveAndReadKeepEveryKey() {
        Json data = parse(kSample);
        data["note"] = "本地备注";
        auto saved = testing::start(CustomQuoteCatalog(data).save());
        QTRY_VERIFY(saved->done);
        QVERIFY2(!saved->error, testing::errorText(saved->error).c_str());

        QFile file(CustomQuoteCatalog::filePath());
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("custom-quote-catalog.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("\"note\":\"本地备注\""));  // compact, non-ASCII as it is
        QVERIFY(!stored.contains('\n'));

        auto read = testing::start(CustomQuoteCatalog::read());
        QTRY_VERIFY(read->done);
        QVERIFY2(!read->error, testing::errorText(read->error).c_str());
        // The dump is compared with the original data, so order and unknown keys must survive the
        // way through the file.
        QCOMPARE(text((*read->value)->data()), text(data));
        QVERIFY(!(*read->value)->writableData().contains("note"));
        QVERIFY(stagingFolders().isEmpty());
    }

    // The rows cover broken JSON as well as valid JSON whose top value is no object. A byte order
    // mark is refused even in front of a valid {}.
    void unreadableContentIsAFormatFailure_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not JSON") << QByteArray("{\"items\": [");
        QTest::newRow("a list") << QByteArray("[]");
        QTest::newRow("a number") << QByteArray("12");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{}");
        QTest::newRow("too deep") << QByteArray(200, '[') + QByteArray(200, ']');
    }

    void unreadableContentIsAFormatFailure() {
        QFETCH(QByteArray, bytes);
        writeFile(CustomQuoteCatalog::filePath(), bytes);
        auto out = testing::start(CustomQuoteCatalog::read());
        QTRY_VERIFY(out->done);
        // The error must be of the catalog's own type, otherwise the pointer is null; the kind
        // then separates bad content from a file that could not be read.
        const auto failure = testing::failureAs<CustomQuoteCatalogError>(out->error);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), CustomQuoteCatalogError::Kind::Format);
    }

    // Should the read wait for a writer, the test would hang here (and time out).
    void aFifoInPlaceOfTheFileIsAFileSystemFailureAtOnce() {
        // mkfifo does not create parent folders, and init() has just removed this one.
        QVERIFY(QDir().mkpath(appData()));
        QVERIFY(::mkfifo(QFile::encodeName(CustomQuoteCatalog::filePath()).constData(), 0600) == 0);
        auto read = testing::start(CustomQuoteCatalog::read());
        // Opening a FIFO for reading normally blocks until a writer comes, so the failure has to
        // arrive within two seconds without one.
        QTRY_VERIFY_WITH_TIMEOUT(read->done, 2000);
        const auto failure = testing::failureAs<CustomQuoteCatalogError>(read->error);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), CustomQuoteCatalogError::Kind::FileSystem);
    }

    void aFolderInPlaceOfTheFileIsAFileSystemFailure() {
        // Creates a folder under the name of the catalog file, with another folder inside so that
        // it is not empty.
        QVERIFY(QDir().mkpath(CustomQuoteCatalog::filePath() + QStringLiteral("/inside")));
        auto read = testing::start(CustomQuoteCatalog::read());
        QTRY_VERIFY(read->done);
        const auto readFailure = testing::failureAs<CustomQuoteCatalogError>(read->error);
        QVERIFY(readFailure);
        QCOMPARE(readFailure->kind(), CustomQuoteCatalogError::Kind::FileSystem);

        // The rename onto a non-empty folder fails: what was there stays and
        // no staging folder is left behind.
        auto saved = testing::start(catalog(kSample).save());
        QTRY_VERIFY(saved->done);
        const auto saveFailure = testing::failureAs<CustomQuoteCatalogError>(saved->error);
        QVERIFY(saveFailure);
        QCOMPARE(saveFailure->kind(), CustomQuoteCatalogError::Kind::FileSystem);
        QVERIFY(QFileInfo(CustomQuoteCatalog::filePath() + QStringLiteral("/inside")).isDir());
        QCOMPARE(stagingFolders(), QStringList());
    }

    // One row is broken JSON, the other valid JSON of the wrong shape; both may hold a user's
    // entries and must be kept.
    void aDamagedFileIsKeptAsideBeforeTheFirstSaveOverIt_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut short") << QByteArray(R"({"items": [{"id": "mine", "kind": "module")");
        QTest::newRow("a list") << QByteArray(R"([{"id": "mine"}])");
    }
    void aDamagedFileIsKeptAsideBeforeTheFirstSaveOverIt() {
        QFETCH(QByteArray, bytes);
        writeFile(CustomQuoteCatalog::filePath(), bytes);
        // Confirms that the content counts as damaged. The failed read has to leave the file where
        // it is, as the copy checked below is made by the save.
        auto read = testing::start(CustomQuoteCatalog::read());
        QTRY_VERIFY(read->done);
        QVERIFY(read->error);

        // Anchored at both ends, so the whole message must fit. The name carries a stamp of eight
        // digits, a T, six digits and a Z.
        const QRegularExpression told(QStringLiteral(
            R"(\AKept the damaged custom quote catalog aside as .*/custom-quote-catalog\.damaged-\d{8}T\d{6}Z\.json\z)"));
        // Has to be set before the save starts. It also makes the warning a requirement: the test
        // fails if the message never comes.
        QTest::ignoreMessage(QtWarningMsg, told);
        auto first = testing::start(catalog(kSample).save());
        QTRY_VERIFY(first->done);
        QVERIFY2(!first->error, testing::errorText(first->error).c_str());
        const QStringList kept = QDir(appData()).entryList({QStringLiteral("custom-quote-catalog.damaged-*.json")},
                                                           QDir::Files);
        QCOMPARE(kept.size(), 1);
        QFile aside(QDir(appData()).filePath(kept.first()));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        // The damaged content is kept byte for byte, so nothing is repaired or reformatted on the
        // way.
        QCOMPARE(aside.readAll(), bytes);

        // The file reads again: the next save keeps nothing more.
        auto second = testing::start(catalog(R"({"loadTiers": [12]})").save());
        QTRY_VERIFY(second->done);
        QVERIFY(!second->error);
        // The same single name must be listed: a readable file is overwritten without another
        // copy.
        QCOMPARE(QDir(appData()).entryList({QStringLiteral("custom-quote-catalog.damaged-*.json")}, QDir::Files), kept);
        QCOMPARE(stagingFolders(), QStringList());
    }

    void aFailedSaveKeepsThePreviousFile() {
        // Puts a good file in place first, which the failing save below must not touch.
        auto first = testing::start(catalog(R"({"loadTiers": [12]})").save());
        QTRY_VERIFY(first->done);
        QVERIFY(!first->error);
        // A folder that refuses new entries makes the staging step fail.
        QFile::setPermissions(appData(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        auto second = testing::start(catalog(kSample).save());
        QTRY_VERIFY(second->done);
        // Write access comes back before the first check. A failed check leaves the test at once,
        // and init() could then not clear the folder for the tests that follow.
        QFile::setPermissions(appData(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The super-user can write in spite of the permissions, so the second save would succeed
        // and the checks below would not apply.
        if (::geteuid() == 0) QSKIP("permissions do not bind the super-user");
        QVERIFY(testing::failureAs<CustomQuoteCatalogError>(second->error));
        QFile file(CustomQuoteCatalog::filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The old content is complete and exact. It also shows that save() writes the data as
        // given and does not add the lists that are missing.
        QCOMPARE(file.readAll(), QByteArray("{\"loadTiers\":[12]}"));
        QCOMPARE(stagingFolders(), QStringList());
    }
};

REGISTER_TEST(TestCustomQuoteCatalog)
TEST_MAIN(QCoreApplication)
#include "test_custom_quote_catalog.moc"
