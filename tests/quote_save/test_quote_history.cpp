// The history's rules without the workspace: the answers it accepts, its
// order and highlight, pins and deletes, and the texts of a refill.
#include "app/quote/screen/quote_history.h"
#include "app/services/cloud_error.h"
#include "quote_save/quote_save_test.h"
#include "support/test_registry.h"

#include <QtTest>

using namespace quote_history;

namespace {

// Passing nullptr for the pin gives a JSON null, so an unpinned row carries the pinnedAt key with
// no value instead of lacking it.
Json row(const char *id, qint64 createdAt, Json pinnedAt = nullptr) {
    return Json{{"id", id}, {"name", std::string("报价 ") + id}, {"createdAt", createdAt}, {"pinnedAt", pinnedAt}};
}

QStringList ids(const Json &rows) {
    QStringList out;
    for (const Json &r : rows)
        out << QString::fromStdString(r["id"].get<std::string>());
    return out;
}

// The refill input names its items "fixed-" plus one of these ids. It has no item for "install",
// which makes that id the case of a service without texts.
const QStringList kServices{QStringLiteral("service"), QStringLiteral("computer"), QStringLiteral("install")};

}  // namespace

class QuoteHistoryTest : public QObject {
    Q_OBJECT

private slots:
    // Each unusable answer breaks one thing in an otherwise plausible list, so a failing row names
    // the check that is gone.
    void listAnswer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("usable");
        // The second row carries an extra "number" key. listAnswer compares the whole list, so
        // unknown keys have to come back untouched.
        QTest::newRow("rows") << R"({"quotes":[{"id":"a","name":"甲","createdAt":1,"pinnedAt":null},
                                               {"id":"b","name":"乙","createdAt":2,"pinnedAt":5,"number":"Q1"}]})"
                              << true;
        QTest::newRow("no pin key") << R"({"quotes":[{"id":"a","name":"甲","createdAt":1}]})" << true;
        QTest::newRow("empty") << R"({"quotes":[]})" << true;
        QTest::newRow("no list") << R"({"rows":[]})" << false;
        QTest::newRow("number id") << R"({"quotes":[{"id":1,"name":"甲","createdAt":1}]})" << false;
        QTest::newRow("no name") << R"({"quotes":[{"id":"a","createdAt":1}]})" << false;
        QTest::newRow("text time") << R"({"quotes":[{"id":"a","name":"甲","createdAt":"1"}]})" << false;
        // 1.5 is a JSON number, so a check for "is a number" would let it through; the time has to
        // be an integer.
        QTest::newRow("real time") << R"({"quotes":[{"id":"a","name":"甲","createdAt":1.5}]})" << false;
        QTest::newRow("text pin") << R"({"quotes":[{"id":"a","name":"甲","createdAt":1,"pinnedAt":"x"}]})" << false;
        QTest::newRow("not a row") << R"({"quotes":["a"]})" << false;
    }
    void listAnswer() {
        QFETCH(QString, answer);
        QFETCH(bool, usable);
        const Json parsed = Json::parse(answer.toStdString());
        try {
            QCOMPARE_JSON(rowsFrom(parsed), parsed["quotes"]);
            // Reached when rowsFrom returned without throwing, so a bad answer that gets accepted
            // fails here. An exception of another type leaves the try block and fails the test as
            // well.
            QVERIFY(usable);
        } catch (const CloudFormatError &) {
            QVERIFY(!usable);
        }
    }

    // A null revision is accepted and handed back as it is.
    void openAnswer() {
        const Json good = Json::parse(R"({"quote":{"id":"q","name":"甲","input":{},"result":{},"revision":null}})");
        QCOMPARE_JSON(openedQuoteFrom(good), good["quote"]);
        // In turn: no result, an input that is an array, no id, a null quote, and an answer that
        // is not an object. Each has to end in CloudFormatError and not in an exception of the
        // JSON library.
        for (const char *bad : {R"({"quote":{"id":"q","name":"甲","input":{}}})",
                                R"({"quote":{"id":"q","name":"甲","input":[],"result":{}}})",
                                R"({"quote":{"name":"甲","input":{},"result":{}}})", R"({"quote":null})", "[]"}) {
            QVERIFY_THROWS_EXCEPTION(CloudFormatError, openedQuoteFrom(Json::parse(bad)));
        }
    }

    void order() {
        // c and d share their creation time and are older than b, so they can lead only through
        // their pins, 80 before 50. The three rows at 300 differ by id alone, and é (U+00E9) ranks
        // above e (U+0065).
        Json rows = Json::array(
            {row("a", 100), row("b", 300), row("c", 200, 50), row("d", 200, 80), row("e", 300), row("é", 300)});
        sortRows(rows);
        // Latest pin first; then newest; equal times by the higher id in code units.
        QCOMPARE(ids(rows), (QStringList{"d", "c", "é", "e", "b", "a"}));
        // applyPin has to sort the rows itself, since no sortRows follows. Without its pin, d
        // falls back to its creation time of 200, below the three rows at 300 and above a at 100.
        applyPin(rows, QStringLiteral("d"), nullptr);
        QCOMPARE(ids(rows), (QStringList{"c", "é", "e", "b", "d", "a"}));
        QVERIFY(rows[4]["pinnedAt"].is_null());
        // The oldest row moves to the top because its pin at 90 is later than c's at 50.
        applyPin(rows, QStringLiteral("a"), 90);
        QCOMPARE(ids(rows), (QStringList{"a", "c", "é", "e", "b", "d"}));
    }

    void highlight_data() {
        QTest::addColumn<QString>("selected");  // empty: none
        QTest::addColumn<bool>("deselected");
        QTest::addColumn<QString>("rows");  // ids, comma-separated
        QTest::addColumn<QString>("expected");
        QTest::newRow("kept") << "b" << false << "a,b" << "b";
        QTest::newRow("gone: first") << "x" << false << "a,b" << "a";
        QTest::newRow("none: first") << "" << false << "a,b" << "a";
        QTest::newRow("empty list") << "x" << false << "" << "";
        // Differs from "none: first" in the flag alone: with deselected set, a reload must not
        // highlight the first row although there are rows.
        QTest::newRow("after a new quote") << "" << true << "a,b" << "";
    }
    void highlight() {
        QFETCH(QString, selected);
        QFETCH(bool, deselected);
        QFETCH(QString, rows);
        QFETCH(QString, expected);
        Json list = Json::array();
        // SkipEmptyParts makes the empty text a list without rows; a plain split would give one
        // row with an empty id. The rows share one creation time, and sorting would put b before
        // a, so the expected "a" shows that the list's own order counts.
        for (const QString &id : rows.split(QLatin1Char(','), Qt::SkipEmptyParts))
            list.push_back(row(id.toUtf8().constData(), 1));
        // Empty text stands for "no id" on the way in and, through value_or, on the way out.
        const auto pick = selected.isEmpty() ? std::nullopt : std::optional<QString>(selected);
        QCOMPARE(highlightAfterLoad(list, pick, deselected).value_or(QString()), expected);
    }

    // The calls share one list, so each step starts from what the one before it left. The second
    // argument is the id to delete, the third the highlighted id; the result is the id to
    // highlight next.
    void deleting() {
        Json rows = Json::array({row("a", 3), row("b", 2), row("c", 1)});
        QCOMPARE(applyDelete(rows, QStringLiteral("b"), QStringLiteral("c")),
                 std::optional<QString>(QStringLiteral("c")));
        QCOMPARE(ids(rows), (QStringList{"a", "c"}));
        // The highlighted row itself goes, so the highlight moves to c, the one row left.
        QCOMPARE(applyDelete(rows, QStringLiteral("a"), QStringLiteral("a")),
                 std::optional<QString>(QStringLiteral("c")));
        QCOMPARE(applyDelete(rows, QStringLiteral("c"), QStringLiteral("c")), std::nullopt);
        QVERIFY(rows.empty());
    }

    void metres_data() {
        QTest::addColumn<QString>("millimetres");  // JSON text
        QTest::addColumn<QString>("metres");
        QTest::newRow("3200") << "\"3200\"" << "3.2";
        QTest::newRow("integer") << "1000" << "1";
        QTest::newRow("half") << "\"1600.5\"" << "1.6005";
        QTest::newRow("small") << "\"5\"" << "0.005";
        // The result holds at most nine decimals, so this is the smallest step it can show.
        QTest::newRow("nine decimals") << "\"0.000001\"" << "0.000000001";
        QTest::newRow("rounded down") << "\"0.0000004\"" << "0";
        // This is 0.0000000005 m, exactly half of the last decimal place, and a half rounds up.
        // The row before it lies just below the half and becomes a plain 0 without trailing zeros.
        QTest::newRow("rounded up") << "\"0.0000005\"" << "0.000000001";
        // Moved three places this is 0.9999999999995. Rounding at the ninth decimal carries
        // through every nine into the whole part and leaves 1.
        QTest::newRow("carried") << "\"999.9999999995\"" << "1";
        QTest::newRow("large") << "\"123456789012\"" << "123456789.012";
        // 0.1 + 0.2 style sums never appear: the digits are moved, not divided.
        QTest::newRow("no binary noise") << "\"300.3\"" << "0.3003";
        QTest::newRow("not a number") << "\"3,2\"" << "";
        QTest::newRow("empty") << "\"\"" << "";
        QTest::newRow("null") << "null" << "";
    }
    void metres() {
        QFETCH(QString, millimetres);
        QFETCH(QString, metres);
        QCOMPARE(metresText(Json::parse(millimetres.toStdString())), metres);
    }

    // Two digits move behind the point and trailing zeros go: 12340 becomes 123.40 and then 123.4,
    // while 5 is padded to 0.05.
    void yuan_data() {
        QTest::addColumn<QString>("fen");  // JSON text
        QTest::addColumn<QString>("yuan");
        QTest::newRow("whole") << "150000" << "1500";
        QTest::newRow("cents") << "12345" << "123.45";
        QTest::newRow("one decimal") << "12340" << "123.4";
        QTest::newRow("below a yuan") << "5" << "0.05";
        QTest::newRow("zero") << "0" << "0";
        QTest::newRow("limit") << "100000000000" << "1000000000";
        QTest::newRow("negative") << "-150" << "-1.5";
        // Unlike metresText, which takes digits in a string, yuanText accepts JSON integers and
        // answers anything else with empty text.
        QTest::newRow("text") << "\"12345\"" << "";
        QTest::newRow("real") << "123.45" << "";
        // The largest unsigned 64-bit value. It parses as an integer but does not fit a signed
        // one, so it must give empty text and not wrap to -1.
        QTest::newRow("too big") << "18446744073709551615" << "";
    }
    void yuan() {
        QFETCH(QString, fen);
        QFETCH(QString, yuan);
        QCOMPARE(yuanText(Json::parse(fen.toStdString())), yuan);
    }

    void refillServicesAndItems() {
        const Json input = Json::parse(R"({
            "optionalServicesEnabled": true,
            "optionalServiceIds": ["service", "computer"],
            "customItems": [
                {"id": "fixed-service", "name": "技术服务", "quantityMode": "screen_area", "unit": "㎡",
                 "unitPriceFen": 150000, "notes": "含调试"},
                {"id": "fixed-computer", "name": "控制电脑", "quantity": "2", "quantityMode": "fixed", "unit": "台",
                 "unitPriceFen": 12345, "notes": "i5"},
                {"id": "b1c2", "name": "吊装", "quantity": "1", "quantityMode": "fixed", "unit": "项",
                 "unitPriceFen": 80000, "notes": ""}
            ]})");
        const QMap<QString, ServiceTexts> texts = serviceTextsFrom(input, kServices);
        // An item measured by screen area has no quantity of its own, so that text stays empty
        // while the price and notes are filled.
        QCOMPARE(texts.value(QStringLiteral("service")),
                 (ServiceTexts{QString(), QStringLiteral("1500"), QStringLiteral("含调试")}));
        QCOMPARE(texts.value(QStringLiteral("computer")),
                 (ServiceTexts{QStringLiteral("2"), QStringLiteral("123.45"), QStringLiteral("i5")}));
        QCOMPARE(texts.value(QStringLiteral("install")), ServiceTexts{});
        // value() also returns empty texts for a key that is not in the map, so the size is what
        // shows that "install" has an entry.
        QCOMPARE(texts.size(), 3);

        // The inserted ids include the service items as well as the user's own one, whereas
        // customItemsFrom leaves out those that belong to a service.
        QCOMPARE(insertedIdsFrom(input), (QSet<QString>{"fixed-service", "fixed-computer", "b1c2"}));
        const Json own = customItemsFrom(input, kServices);
        QCOMPARE(own.size(), size_t(1));
        QCOMPARE_JSON(own[0], input["customItems"][2]);
        // An input without customItems gives an empty set, not an error.
        QCOMPARE(insertedIdsFrom(Json::object()), QSet<QString>());
    }
};

REGISTER_TEST(QuoteHistoryTest)
#include "test_quote_history.moc"
