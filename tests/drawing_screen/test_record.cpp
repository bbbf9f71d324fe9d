// The drawing record (capture and open), the cloud association and the
// hand-over to the quotation tool.
#include "support/async_test.h"
#include "support/fake_cloud_client.h"
#include "support/fake_cloud_service.h"
#include "support/memory_secure_store.h"
#include "support/test_registry.h"

#include "app/drawing/screen/drawing_controller.h"
#include "app/drawing/drawing_error.h"
#include "app/services/cloud_projects.h"
#include "app/services/saved_session.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace drawing;
using Json = nlohmann::ordered_json;

namespace {

// The exact bytes a new controller captures, including the order of the members and the absence of
// spaces. Field values are texts, so "50.0" keeps its zero, and an empty vtubes is a valid value.
// Several bad records are built by replacing the text "led-drawing", with its quotes and comma; if
// that spelling changed, the replacement would find nothing and the record would stay valid.
const QByteArray kDefaultRecord =
    R"({"kind":"led-drawing","preset":"2","vertical":false,"fields":{"cols":"22","rows":"24","gap":"50.0",)"
    R"("moduleWatts":"15.0","supplyWatts":"200.0","voltage":"5.0","loadPercent":"80.0","modulesPerSupply":"6",)"
    R"("powerGroupColumns":"3","mw":"320.0","mh":"160.0","tubeW":"40.0","tubeH":"20.0","wt":"1.0","htubes":"2",)"
    R"("vtubes":"","frameW":"50.0","frameH":"100.0","wtFrame":"1.0"},"view":"combined","pngSize":"4800"})";

// Parses a new copy per call, so a test can edit its record freely. The ordered JSON type keeps
// the members in the order of the text.
Json defaultRecord() { return Json::parse(kDefaultRecord.toStdString()); }

// Compares the dumped texts, so a mismatch prints both sides and types count: "2" and 2 are
// different. Wrapping both sides in Json lets plain literals be passed.
#define JSON_COMPARE(actual, expected)                                                                                 \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

QByteArray bytesOf(const Json &json) { return QByteArray::fromStdString(json.dump()); }

// Returns the message of a FormatError, or an empty string when the action succeeds, which is why
// an empty message in the data tables means "no error". Other exceptions pass through and fail the
// test.
QString formatMessage(const std::function<void()> &action) {
    try {
        action();
    } catch (const FormatError &error) {
        return error.message();
    }
    return {};
}

// Everything the screen shows of its state, to compare before and after.
struct Snapshot {
    std::array<QString, kFieldCount> texts;
    QString preset;
    bool vertical;
    QString view;
    QString pngSize;
    int zoom;
    // Compared by address, so a drawing that was generated again with equal content counts as a
    // change. Holding the pointer keeps the old model alive, so its address cannot be reused by a
    // new one.
    std::shared_ptr<const DrawModel> model;
    DrawDocPtr doc;
    bool stale;
    QString error;
    bool powerOpen;

    explicit Snapshot(const DrawingController &c)
        : texts(c.fieldTexts()), preset(c.preset()), vertical(c.vertical()), view(c.view()), pngSize(c.pngSize()),
          zoom(c.zoom()), model(c.model()), doc(c.doc()), stale(c.stale()), error(c.error()), powerOpen(c.powerOpen()) {
    }
    // A member added to the struct joins this comparison by itself, but it has to be filled in the
    // constructor too.
    bool operator==(const Snapshot &) const = default;
};

}  // namespace

// The tests drive a DrawingController through the same calls the screen makes and examine what
// leaves it: the captured record, the hand-over for the quotation and the linked project. Failures
// are read with formatMessage, and Snapshot shows whether a call that should be read-only, or that
// failed, altered the screen. Just the last test uses a cloud account; the others pass a null
// pointer.
class DrawingRecordTest : public QObject {
    Q_OBJECT

private slots:
    void capturesTheDefaultsByteForByte() {
        DrawingController c(nullptr);
        // Compared as bytes and not as parsed JSON, so a change in member order or number spelling
        // shows up as well.
        QCOMPARE(c.captureDrawing(), kDefaultRecord);
    }

    void captureTrimsAndKeepsTypedTexts() {
        DrawingController c(nullptr);
        // 0x16 is 22 and 5e1 is 50, both accepted as numbers. The record must hold the typed
        // spelling without the outer spaces, not the converted value.
        c.editField("cols", "  0x16 ");
        c.editField("gap", "5e1");
        c.switchView("steel");
        c.setPngSize(QString("2400"));
        c.chooseMounting(1);
        const Json record = Json::parse(c.captureDrawing().toStdString());
        JSON_COMPARE(record["fields"]["cols"], "0x16");
        JSON_COMPARE(record["fields"]["gap"], "5e1");
        JSON_COMPARE(record["view"], "steel");
        JSON_COMPARE(record["pngSize"], "2400");
        JSON_COMPARE(record["vertical"], true);
        JSON_COMPARE(record["preset"], "2");
    }

    void captureChecksLengthThenValidity_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("message");
        // 62 zeros and "22" make 64 characters that still read as 22, so the rows built on it
        // differ in length and not in validity.
        const QString sixtyFour = QString(62, '0') + "22";
        // The raw text has 68 characters and passes, which shows that the spaces are removed
        // before the length is measured.
        QTest::newRow("64 after trimming") << "cols" << "  " + sixtyFour + "  " << "combined" << "";
        QTest::newRow("65 characters") << "cols" << "0" + sixtyFour << "combined" << "绘图参数过长。";
        // Breaks both rules; the length message wins, as that check comes first.
        QTest::newRow("long and invalid") << "gap" << QString(65, 'x') << "combined" << "绘图参数过长。";
        QTest::newRow("invalid structure") << "rows" << "" << "combined" << "请先修正绘图参数。";
        // The same bad voltage blocks the capture in the power view and is let through in the
        // combined view by the next row.
        QTest::newRow("invalid power in power view") << "voltage" << "0" << "power" << "请先修正绘图参数。";
        QTest::newRow("invalid power elsewhere") << "voltage" << "0" << "combined" << "";
    }
    void captureChecksLengthThenValidity() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, view);
        QFETCH(QString, message);
        DrawingController c(nullptr);
        c.switchView(view);
        c.editField(key, text);
        const Snapshot before(c);
        // The call's result is dropped on purpose, as the message alone tells success from
        // failure.
        QCOMPARE(formatMessage([&] { c.captureDrawing(); }), message);
        QVERIFY(Snapshot(c) == before);  // capture changes nothing
    }

    void roundTripRestoresEveryField() {
        DrawingController a(nullptr);
        // The 19 texts stand in the order of fieldKeys(), and the loop pairs them by index. A
        // field added or moved there needs the same change here.
        const QStringList texts{"12",    "9",    "60.5", "12.5", "300.0", "4.2", "75.0", "5",    "2",  "250.0",
                                "250.0", "30.0", "30.0", "1.5",  "3",     "13",  "60.0", "90.0", "2.0"};
        for (int i = 0; i < kFieldCount; ++i)
            a.editField(fieldKeys()[static_cast<std::size_t>(i)], texts[i]);
        a.selectPreset(QString("14"));
        a.chooseMounting(1);
        a.switchView("power");
        a.setPngSize(QString("8000"));
        QVERIFY(a.generate());
        const QByteArray bytes = a.captureDrawing();

        DrawingController b(nullptr);
        // Moves the zoom off its default first, since otherwise a reset by the opening would go
        // unnoticed.
        b.zoomIn();
        b.openCloudDrawing(bytes);
        // Compared with what the first controller holds and not with the list above, so the check
        // stays right even if choosing a preset rewrites some fields.
        QCOMPARE(b.fieldTexts(), a.fieldTexts());
        QCOMPARE(b.preset(), QString("14"));
        QVERIFY(b.vertical());
        QCOMPARE(b.view(), QString("power"));
        QCOMPARE(b.pngSize(), QString("8000"));
        QCOMPARE(b.zoom(), 125);  // opening keeps the zoom
        QVERIFY(b.powerOpen());
        QVERIFY(!b.stale());
        QVERIFY(b.model());
        QCOMPARE(b.model()->screenW, a.model()->screenW);
        // Capturing the opened drawing gives the same bytes again, so saving and opening
        // repeatedly does not let the record drift.
        QCOMPARE(b.captureDrawing(), bytes);
    }

    void opensTextsExactlyAsStored() {
        Json record = defaultRecord();
        // The outer spaces stay in the field although the model reads the number 10 from it.
        // Trimming belongs to the capture, not to the opening.
        record["fields"]["cols"] = " 10 ";
        record["fields"]["vtubes"] = "";
        // Unknown members are skipped at the top level and inside fields, where even a number is
        // tolerated under an unknown name.
        record["extra"] = {{"ignored", true}};
        record["fields"]["unknown"] = 5;
        DrawingController c(nullptr);
        c.openCloudDrawing(bytesOf(record));
        QCOMPARE(c.fieldText("cols"), QString(" 10 "));
        QCOMPARE(c.model()->params.cols, 10);
        // With vtubes blank the model works out the count itself, 11 for 10 columns.
        QCOMPARE(c.model()->vtubeCount, 11);
    }

    void openKeepsUnknownViewAndSize_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("pngSize");
        // The number 4800 is not taken for the text "4800", so the screen keeps the 2400 it had.
        QTest::newRow("size as number") << QByteArray("pngSize") << QByteArray("4800") << "combined" << "2400";
        QTest::newRow("unknown size") << QByteArray("pngSize") << QByteArray("\"1000\"") << "combined" << "2400";
        QTest::newRow("unknown view") << QByteArray("view") << QByteArray("\"isometric\"") << "steel" << "4800";
        // An empty value is the sign for removing the member altogether, as opposed to the JSON
        // null in the next row.
        QTest::newRow("view missing") << QByteArray("view") << QByteArray() << "steel" << "4800";
        QTest::newRow("view null") << QByteArray("view") << QByteArray("null") << "steel" << "4800";
    }
    void openKeepsUnknownViewAndSize() {
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, value);
        QFETCH(QString, view);
        QFETCH(QString, pngSize);
        Json record = defaultRecord();
        if (value.isEmpty())
            record.erase(member.toStdString());
        else
            record[member.toStdString()] = Json::parse(value.toStdString());
        DrawingController c(nullptr);
        // Both settings differ from the record's "combined" and "4800", so a kept value can be
        // told from one that was read.
        c.switchView("steel");
        c.setPngSize(QString("2400"));
        c.openCloudDrawing(bytesOf(record));
        QCOMPARE(c.view(), view);
        QCOMPARE(c.pngSize(), pngSize);
        QVERIFY(c.doc());
    }

    void badRecordsChangeNothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QString unreadable = "项目文件无法读取。";
        const QString format = "项目文件格式无效。";
        const QString preset = "项目中的模组规格无效。";
        const QString fields = "项目中的绘图参数无效。";
        // Sets one member by its JSON pointer in a new copy of the good record, so a row fails for
        // that single reason.
        auto with = [](const char *pointer, const Json &value) {
            Json record = defaultRecord();
            record[Json::json_pointer(pointer)] = value;
            return bytesOf(record);
        };
        // Removes a top-level member, or a member inside it when a field name is given.
        auto without = [](const char *key, const char *field = nullptr) {
            Json record = defaultRecord();
            if (field)
                record[key].erase(field);
            else
                record.erase(key);
            return bytesOf(record);
        };
        QTest::newRow("not JSON") << QByteArray("kind: led-drawing") << unreadable;
        QTest::newRow("empty") << QByteArray() << unreadable;
        // Dropping the last byte removes the closing brace.
        QTest::newRow("truncated") << kDefaultRecord.left(kDefaultRecord.size() - 1) << unreadable;
        // The JSON library skips a byte order mark on its own, so refusing one takes a check ahead
        // of the parser.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + kDefaultRecord << unreadable;
        // The extra member "x" would be ignored if it were well formed, so the refusal in this and
        // the following rows can come from its content alone. The byte 0xff does not occur in
        // UTF-8.
        QTest::newRow("invalid UTF-8")
            << QByteArray(kDefaultRecord).replace("\"led-drawing\",", "\"led-drawing\",\"x\":\"\xff\",") << unreadable;
        // C0 AF is a two-byte spelling of the slash, which UTF-8 forbids because one byte is
        // enough.
        QTest::newRow("overlong UTF-8")
            << QByteArray(kDefaultRecord).replace("\"led-drawing\",", "\"led-drawing\",\"x\":\"\xc0\xaf\",")
            << unreadable;
        // ED A0 80 would encode U+D800, a surrogate, which has no place in UTF-8.
        QTest::newRow("encoded surrogate")
            << QByteArray(kDefaultRecord).replace("\"led-drawing\",", "\"led-drawing\",\"x\":\"\xed\xa0\x80\",")
            << unreadable;
        // These bytes are plain ASCII, so a check of the encoding lets them pass; the fault
        // appears when the escape is decoded without its second half.
        QTest::newRow("lone surrogate escape")
            << QByteArray(kDefaultRecord).replace("\"led-drawing\",", "\"led-drawing\",\"x\":\"\\ud800\",")
            << unreadable;
        // Forty nested arrays are well-formed JSON in a member that is otherwise ignored, so a
        // limit on the depth has to refuse them.
        QTest::newRow("nested too deep") << QByteArray(kDefaultRecord)
                                                .replace("\"led-drawing\",",
                                                         "\"led-drawing\",\"x\":" + QByteArray(40, '[') +
                                                             QByteArray(40, ']') + ",")
                                         << unreadable;
        // A reader that called itself once per level could run out of stack here. The expected
        // message is the one for unreadable input, not the one for an array at the top.
        QTest::newRow("hundred thousand arrays") << QByteArray(100000, '[') + QByteArray(100000, ']') << unreadable;
        QTest::newRow("trailing garbage") << kDefaultRecord + "x" << unreadable;
        // From here on the text is valid JSON but has the wrong shape, which gives the format
        // message.
        QTest::newRow("array") << QByteArray("[]") << format;
        QTest::newRow("string") << QByteArray("\"led-drawing\"") << format;
        QTest::newRow("other kind") << with("/kind", "led-video") << format;
        QTest::newRow("kind missing") << without("kind") << format;
        QTest::newRow("vertical as text") << with("/vertical", "true") << format;
        QTest::newRow("vertical missing") << without("vertical") << format;
        QTest::newRow("fields as array") << with("/fields", Json::array()) << format;
        QTest::newRow("preset 16") << with("/preset", "16") << preset;
        // The preset must match a known text exactly: a leading zero, a number in place of a text
        // and a leading space are all refused.
        QTest::newRow("preset 05") << with("/preset", "05") << preset;
        QTest::newRow("preset number") << with("/preset", 2) << preset;
        QTest::newRow("preset spaced") << with("/preset", " 2") << preset;
        QTest::newRow("preset missing") << without("preset") << preset;
        QTest::newRow("letters in cols") << with("/fields/cols", "abc") << fields;
        QTest::newRow("field missing") << without("fields", "wtFrame") << fields;
        // The value would be right as a text; fields have to be strings.
        QTest::newRow("field as number") << with("/fields/rows", 24) << fields;
        // 63 zeros and "50" make 65 characters that still read as 50, so the length alone is
        // wrong.
        QTest::newRow("field of 65") << with("/fields/gap", std::string(63, '0') + "50") << fields;
        // A supply of 0 watts is refused because the record asks for the power view; the same
        // value in the combined view opens, as a later test shows.
        Json power = defaultRecord();
        power["view"] = "power";
        power["fields"]["supplyWatts"] = "0";
        QTest::newRow("invalid power in power view") << bytesOf(power) << fields;
    }
    void badRecordsChangeNothing() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        DrawingController c(nullptr);
        // Moves the screen's settings away from the defaults, so a record applied in part before
        // the failure would show in the snapshot.
        c.editField("cols", "12");
        c.chooseMounting(1);
        c.switchView("steel");
        c.selectPreset(QString("9"));
        c.setPngSize(QString("8000"));
        c.zoomIn();
        const Snapshot before(c);
        // Created after the setup, so it counts signals sent by the failed opening and not those
        // of the edits above.
        QSignalSpy changed(&c, &DrawingController::changed);
        QCOMPARE(formatMessage([&] { c.openCloudDrawing(bytes); }), message);
        QVERIFY(Snapshot(c) == before);
        QCOMPARE(changed.count(), 0);
    }

    void invalidPowerOpensInAStructureView() {
        Json record = defaultRecord();
        record["fields"]["supplyWatts"] = "0";
        DrawingController c(nullptr);
        c.openCloudDrawing(bytesOf(record));
        QCOMPARE(c.view(), QString("combined"));
        QVERIFY(c.model());
    }

    void handOverOfTheDefaults() {
        DrawingController c(nullptr);
        const Json handOver = c.quoteDrawing().toJson();
        // Lengths and electrical values are handed over as shortened texts, 50.0 becoming "50",
        // and counts as numbers. The load is in hundredths of a percent: 80.0 becomes 8000.
        // Without an account projectId is null.
        QCOMPARE(QString::fromStdString(handOver.dump()),
                 QString(R"({"layout":{"mode":"locked_grid","cols":22,"rows":24,"direction":"horizontal",)"
                         R"("borderMm":"50","moduleWidthMm":"320","moduleHeightMm":"160","source":"drawing"},)"
                         R"("power":{"moduleWatts":"15","supplyWatts":"200","voltage":"5","loadBps":8000,)"
                         R"("modulesPerSupply":6,"groupColumns":3},"projectId":null})"));
    }

    void handOverReadsTheFormAsItStands() {
        DrawingController c(nullptr);
        c.chooseMounting(1);
        // Lengths are rounded to six decimals, so 0.1234567 becomes 0.123457.
        c.editField("gap", "0.1234567");
        // 33.335 percent is 3333.5 hundredths, which is rounded up to 3334.
        c.editField("loadPercent", "33.335");
        c.editField("modulesPerSupply", "4");
        const Snapshot before(c);
        const DrawingHandOver h = c.quoteDrawing();
        JSON_COMPARE(h.layout["direction"], "vertical");
        // Vertical mounting turns the module, so its 320 by 160 mm are handed over as 160 by 320.
        JSON_COMPARE(h.layout["moduleWidthMm"], "160");
        JSON_COMPARE(h.layout["moduleHeightMm"], "320");
        JSON_COMPARE(h.layout["borderMm"], "0.123457");
        JSON_COMPARE(h.power["loadBps"], 3334);
        JSON_COMPARE(h.power["modulesPerSupply"], 4);
        QVERIFY(Snapshot(c) == before);  // nothing in the screen changes
        // The hand-over reads the new texts without generating, so the drawing stays stale.
        QVERIFY(c.stale());
    }

    void handOverFailsWithTheRule_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank cols") << "cols" << "" << "行数、列数和横管数应为 1–200 的整数。";
        // Unlike the capture, the hand-over checks the power fields in the default combined view
        // too, because its result contains them.
        QTest::newRow("power, whatever the view") << "moduleWatts" << "0" << "电源配置参数须大于 0。";
    }
    void handOverFailsWithTheRule() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, message);
        DrawingController c(nullptr);
        // An earlier valid model exists, so the expected failure proves that the texts are read
        // and not that model.
        QVERIFY(c.model());  // generated earlier from valid texts
        c.editField(key, text);
        QCOMPARE(formatMessage([&] { c.quoteDrawing(); }), message);
    }

    void associationFollowsTheSignedInAccount() {
        // The order of these objects matters: the controller, created last, is destroyed first and
        // so does not outlive the cloud object it points to, which in turn goes before the
        // service.
        testing::FakeCloudService service;
        QVERIFY(service.isListening());
        auto store = std::make_shared<testing::MemorySecureStore>();
        CloudProjects cloud(testing::fakeCloudOptions(service, store));
        const auto &alice = service.addUser("alice");
        // Copied out of the reference, so nothing below depends on it staying valid when a second
        // user is added.
        const QString aliceId = alice.id;
        const auto &bob = service.addUser("bob");
        const QString bobId = bob.id;
        // Signs in by storing a session that lasts another hour and restoring it, without a login
        // form. It also checks that the restored account is the requested one.
        auto signIn = [&](const QString &userId) {
            testing::saveSession(service, *store, userId, QDateTime::currentMSecsSinceEpoch() + 3600000);
            return testing::restoreSession(cloud, 5000) && cloud.userId() == userId;
        };
        // Uses qWaitFor because QTRY_VERIFY leaves with a plain return, which does not fit a
        // lambda that yields a bool.
        auto signOut = [&] {
            auto out = testing::start(cloud.signOut());
            return QTest::qWaitFor([&] { return out->done; }, 5000) && !cloud.userId();
        };

        DrawingController c(&cloud);
        QVERIFY(signIn(aliceId));
        // Asking for the id fixes one for this draft, which gives the later comparison something
        // to differ from.
        const QString draftId = c.draft().idFor(aliceId);
        CloudProject project;
        project.id = "rec-1";
        project.name = "大屏";
        c.associateProject(aliceId, project);
        QVERIFY(!c.draft().id.has_value());  // the next first save draws a new id
        QCOMPARE(c.draft().owner, std::optional<QString>(aliceId));
        QVERIFY(c.draft().idFor(aliceId) != draftId);
        // The link is handed over while the signed-in account is the one that owns it.
        QCOMPARE(c.quoteDrawing().projectId, std::optional<QString>("rec-1"));
        JSON_COMPARE(c.quoteDrawing().toJson()["projectId"], "rec-1");

        QVERIFY(signOut());
        QVERIFY(!c.quoteDrawing().projectId);
        QVERIFY(c.quoteDrawing().toJson()["projectId"].is_null());
        QVERIFY(signIn(bobId));
        // Another account must not see the project, although the controller still remembers it.
        QVERIFY(!c.quoteDrawing().projectId);
        QVERIFY(signOut());
        QVERIFY(signIn(aliceId));
        // Signing in again as the owner brings the link back, so signing out had hidden it and not
        // deleted it.
        QCOMPARE(c.quoteDrawing().projectId, std::optional<QString>("rec-1"));
    }
};

REGISTER_TEST(DrawingRecordTest)
#include "test_record.moc"
