// Reading integers and texts out of outside JSON: what counts as an int64 and
// what reads as absent.
#include "app/services/json_fields.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QTest>

using Json = nlohmann::ordered_json;

class JsonFieldsTest : public QObject {
    Q_OBJECT

private slots:
    void int64OfTakesOnlyIntegersThatFit_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << true << qint64(-5);
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << true
                                   << std::numeric_limits<qint64>::max();
        QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << true
                                   << std::numeric_limits<qint64>::min();
        QTest::newRow("2^63 would wrap") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("uint64 max") << QByteArray("18446744073709551615") << false << qint64(0);
        QTest::newRow("4.0 is a float") << QByteArray("4.0") << false << qint64(0);
        QTest::newRow("1e2 is a float") << QByteArray("1e2") << false << qint64(0);
        QTest::newRow("text") << QByteArray("\"4\"") << false << qint64(0);
        QTest::newRow("true") << QByteArray("true") << false << qint64(0);
        QTest::newRow("null") << QByteArray("null") << false << qint64(0);
    }
    void int64OfTakesOnlyIntegersThatFit() {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(qint64, value);
        const Json parsed = Json::parse(json.toStdString());
        const auto direct = jsonfields::int64Of(parsed);
        QCOMPARE(direct.has_value(), present);
        if (present) QCOMPARE(*direct, value);
        const auto member = jsonfields::int64At(Json{{"n", parsed}}, "n");
        QCOMPARE(member.has_value(), present);
        if (present) QCOMPARE(*member, value);
    }

    void membersOfWhatIsNoObjectAreAbsent() {
        for (const Json &holder : {Json(nullptr), Json::array({1, 2}), Json(3), Json("n"), Json::object()}) {
            QVERIFY(!jsonfields::int64At(holder, "n"));
            QVERIFY(!jsonfields::textAt(holder, "n"));
        }
    }

    void textAtTakesOnlyText() {
        const Json object = {{"name", "王工"}, {"empty", ""}, {"number", 4}, {"none", nullptr}};
        QCOMPARE(jsonfields::textAt(object, "name"), std::optional<QString>(QStringLiteral("王工")));
        QCOMPARE(jsonfields::textAt(object, "empty"), std::optional<QString>(QString()));
        QVERIFY(!jsonfields::textAt(object, "number"));
        QVERIFY(!jsonfields::textAt(object, "none"));
        QVERIFY(!jsonfields::textAt(object, "missing"));
    }
};

REGISTER_TEST(JsonFieldsTest)
TEST_MAIN(QCoreApplication)
#include "test_json_fields.moc"
