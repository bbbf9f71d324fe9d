// Reading outside JSON: the shared reader's nesting cap and speed, what
// counts as an int64, what reads as absent, and texts kept as they were sent.
#include "app/services/cloud_project.h"
#include "app/services/cloud_projects.h"
#include "app/services/json_fields.h"
#include "app/services/saved_session.h"
#include "support/test_registry.h"

#include <QCoreApplication>

#include <QElapsedTimer>
#include <QTest>

using Json = nlohmann::ordered_json;

// A slot ending in _data fills the rows for the slot of the same name, which Qt Test then runs
// once per row. The slots share no state, so they can run alone or in another order.
class JsonFieldsTest : public QObject {
    Q_OBJECT

private slots:
    void int64OfTakesOnlyIntegersThatFit_data() {
        // Column names and types must match the QFETCH lines of the test; a mismatch shows only at
        // run time.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << true << qint64(-5);
        QTest::newRow("int64 max") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
        // One above the int64 maximum, so the parser keeps it as an unsigned number; a plain cast
        // would turn it into -9223372036854775808. In rows that are not present the value is a
        // filler that is not compared.
        QTest::newRow("2^63 would wrap") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("uint64 max") << QByteArray("18446744073709551615") << false << qint64(0);
        // A fraction or an exponent makes nlohmann store a float, so 4.0 and 1e2 are refused
        // although their values are whole.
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
        // Parsed from text, not built from a C++ number, so that the parser itself picks signed,
        // unsigned or float.
        const Json parsed = Json::parse(json.toStdString());
        const auto direct = jsonfields::int64Of(parsed);
        QCOMPARE(direct.has_value(), present);
        if (present) QCOMPARE(*direct, value);
        // The same value again as a member of an object: both ways of asking must agree on each
        // row.
        const auto member = jsonfields::int64At(Json{{"n", parsed}}, "n");
        QCOMPARE(member.has_value(), present);
        if (present) QCOMPARE(*member, value);
    }

    void membersOfWhatIsNoObjectAreAbsent() {
        // The first four are no objects, the last is one without the key. The calls must answer
        // with an empty optional; an exception, as nlohmann's own at() throws here, would fail the
        // test.
        for (const Json &holder : {Json(nullptr), Json::array({1, 2}), Json(3), Json("n"), Json::object()}) {
            QVERIFY(!jsonfields::int64At(holder, "n"));
            QVERIFY(!jsonfields::textAt(holder, "n"));
        }
    }

    void aLongFlatListParsesInLinearTime() {
        // 200,000 empty objects side by side (600 KB): a reader that checks
        // the nesting through nlohmann's callback took minutes for this,
        // while the same list of empty arrays took as long as any parse. An
        // optimised build parses either in about 20 ms, the sanitizer build
        // in under a second; compared with each other, the bound holds on a
        // loaded machine too.
        const auto listOf = [](const char *element) {
            QByteArray list = "{\"projects\":[";
            for (int i = 0; i < 200000; ++i) {
                // A comma goes before each element but the first, since JSON allows none after the
                // last.
                if (i) list += ',';
                list += element;
            }
            return list + "]}";
        };
        // Returns the element count with the time, so that a reader which stops early cannot pass
        // as a fast one. The list is built before the clock starts.
        const auto timed = [](const QByteArray &bytes) {
            QElapsedTimer clock;
            clock.start();
            const Json answer = CloudProjects::parseObject(bytes);
            const qint64 elapsed = clock.elapsed();
            return std::pair(answer.at("projects").size(), elapsed);
        };
        const auto [arrays, arrayMs] = timed(listOf("[]"));
        const auto [objects, objectMs] = timed(listOf("{}"));
        QCOMPARE(arrays, size_t(200000));
        QCOMPARE(objects, size_t(200000));
        // The factor scales with the machine, and the 500 ms keep a tiny array time from making
        // the bound too tight: 20 ms for arrays allow just under 600 ms for objects.
        QVERIFY2(objectMs < 5 * arrayMs + 500,
                 qPrintable(QStringLiteral("%1 ms for objects, %2 ms for arrays").arg(objectMs).arg(arrayMs)));
    }

    void nestingIsCappedOutsideStrings_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");  // at a cap of 2
        // Both kinds of bracket count towards one depth: the brace is level 1, the square bracket
        // level 2.
        QTest::newRow("two levels") << QByteArray(R"({"a":[1,2]})") << true;
        QTest::newRow("three levels") << QByteArray(R"({"a":[[1]]})") << false;
        QTest::newRow("three levels, empty inside") << QByteArray(R"([[[]]])") << false;
        // Four containers are opened, but no more than two are open at once, so closing one has to
        // lower the depth again.
        QTest::newRow("siblings are no deeper") << QByteArray(R"([[1],[2],{"x":3}])") << true;
        QTest::newRow("brackets inside a string") << QByteArray("[\"[[[{{{\"]") << true;
        // The text is ["\"[[[", 1]: the escaped quote does not end the string, so the three
        // brackets are not counted.
        QTest::newRow("escaped quote stays in the string") << QByteArray("[\"\\\"[[[\", 1]") << true;
        // The text is ["\\", [[1]]]: the first backslash escapes the second, the next quote ends
        // the string, and the brackets after it reach depth 3.
        QTest::newRow("escaped backslash ends before the quote") << QByteArray("[\"\\\\\", [[1]]]") << false;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[1]") << false;
        // This row and the next stay within the cap and are refused for their syntax: one is cut
        // short, the other goes on after its first value.
        QTest::newRow("not JSON") << QByteArray("[1,") << false;
        QTest::newRow("two documents") << QByteArray("[1][2]") << false;
    }
    void nestingIsCappedOutsideStrings() {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        // Only Unreadable turns this to false; an exception of another type leaves the slot and
        // fails the test.
        bool parsed = true;
        try {
            (void)jsonfields::parseCapped(json, 2);
        } catch (const jsonfields::Unreadable &) {
            parsed = false;
        }
        QCOMPARE(parsed, accepted);
    }

    void aLeadingByteOrderMarkInATextIsKept() {
        // Qt's UTF-8 conversions drop it; the id would name another record
        // and a saved token would lose one mark per save and restore.
        const QString marked = QStringLiteral("\uFEFFabc");
        const Json record =
            Json{{"id", marked.toStdString()}, {"name", "\xEF\xBB\xBF"}, {"formatVersion", 1}, {"fileVersion", 1}};
        QCOMPARE(jsonfields::textAt(record, "id"), std::optional<QString>(marked));
        const CloudProject project = CloudProject::fromJson(record);
        QCOMPARE(project.id, marked);
        // The three bytes EF BB BF are U+FEFF in UTF-8, so the name is one character long and must
        // not come out empty.
        QCOMPARE(project.name, QStringLiteral("\uFEFF"));
        SessionRecord session{marked + marked, 5};
        // The second round starts from a restored token, so a loss that repeats with each save
        // would show as well.
        for (int round = 0; round < 2; ++round)
            session = SessionRecord::fromText(session.toText());
        QCOMPARE(session.token, marked + marked);
    }

    void textAtTakesOnlyText() {
        const Json object = {{"name", "王工"}, {"empty", ""}, {"number", 4}, {"none", nullptr}};
        QCOMPARE(jsonfields::textAt(object, "name"), std::optional<QString>(QStringLiteral("王工")));
        // Present but empty differs from absent: an empty optional would fail here. QString
        // compares null and empty as equal, so either passes.
        QCOMPARE(jsonfields::textAt(object, "empty"), std::optional<QString>(QString()));
        // The number 4 is not turned into "4", and a null member reads like a missing one.
        QVERIFY(!jsonfields::textAt(object, "number"));
        QVERIFY(!jsonfields::textAt(object, "none"));
        QVERIFY(!jsonfields::textAt(object, "missing"));
    }
};

REGISTER_TEST(JsonFieldsTest)
TEST_MAIN(QCoreApplication)
#include "test_json_fields.moc"
