/*
 * Checks the JSON record of a video project in both directions: what VideoProject::encode writes,
 * byte for byte, and what VideoProject::decode accepts or refuses. Most tests start from
 * fullProject(), and fullDocument() keeps its encoded and parsed form for the whole run. The
 * table-driven tests copy that document, let edit() change one spot and hand the dumped bytes to
 * decode, while damage that a parsed document cannot hold is done to the encoded bytes directly.
 * The last tests cover how the writer clears and drops media references, and the helpers for media
 * names and ids. Rows address screens and media entries by position, so their order in
 * fullProject() matters.
 */
#include "effect/test_effect.h"

#include "app/effect/project.h"

#include <nlohmann/json.hpp>

#include <QtTest>

#include <cmath>

using namespace effect;
using Json = nlohmann::ordered_json;

namespace {

// The refusal rows spell this key out again in upper case, in braces and as a duplicate, so a
// change here has to be made there too.
const QString kKey1 = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kKey2 = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kKey3 = QStringLiteral("c9bf9e57-1685-4c89-bafb-ff5af830be8a");

// A project that uses every shape, a mesh, annotations, a background picture,
// picture and video screens and non-default values in every field. Screens:
// 0 plane (text), 1 circle (image 2), 2 curve (video 3), 3 fold (bars),
// 4 cylinder (text, upright), 5 free (image 2 again, corners and mesh).
VideoProject fullProject() {
    VideoProject p;
    Scene &scene = p.scene;
    scene.width = 2560.5;
    scene.height = 1440;
    scene.background = 1;
    scene.backgroundColor = 0x80112233;  // above 2^31
    scene.backgroundFit = Fit::Contain;
    scene.backgroundZoom = 1.25;
    scene.backgroundBrightness = 0.7;
    scene.screens.clear();
    const Shape shapes[] = {Shape::Plane, Shape::Circle, Shape::Curve, Shape::Fold, Shape::Cylinder, Shape::Free};
    const ContentKind contents[] = {ContentKind::Text, ContentKind::Image, ContentKind::Video,
                                    ContentKind::Bars, ContentKind::Text,  ContentKind::Image};
    // Ids are the index plus one, so screen 0 has id 1. The products also give awkward reals:
    // -12.5 * 0 is -0.0, and 0.1 * 3 is 0.30000000000000004, which needs all 17 digits to survive.
    for (int i = 0; i < 6; ++i) {
        ScreenConfig s = ScreenConfig::create(i + 1);
        s.shape = shapes[i];
        s.content = contents[i];
        s.rotation = -12.5 * i;
        s.bend = 0.1 * i;
        scene.screens.append(s);
    }
    // Only picture and video screens get a resource, as decode refuses one on a text or bars
    // screen. Screens 1 and 5 share entry 2, so the record has to list a used entry once.
    scene.screens[1].resource = 2;
    scene.screens[2].resource = 3;
    scene.screens[5].resource = 2;
    // Taken after the last append, because appending can move the list's storage and leave a
    // reference dangling.
    ScreenConfig &text = scene.screens[0];
    text.name = QStringLiteral("主屏 \"A\"\\ 😀");
    text.text = QStringLiteral("欢迎\n光临 😀\t");
    text.textColor = 0xfffefdfc;
    text.fontSizePercent = 33.3;
    text.textAlign = TextAlign::Justify;
    text.textVerticalAlign = TextVerticalAlign::Bottom;
    text.textScroll = TextScroll::Backward;
    text.textAngle = 12.25;
    text.textBackground = 0x00000000;
    text.textSpeed = 0.1;
    scene.screens[4].textFollowShape = false;
    scene.screens[4].textScroll = TextScroll::Forward;
    scene.screens[4].textAlign = TextAlign::Right;
    scene.screens[4].textVerticalAlign = TextVerticalAlign::Top;
    scene.screens[1].fit = Fit::Stretch;
    scene.screens[2].fit = Fit::Contain;
    ScreenConfig &free = scene.screens[5];
    free.cols = 200;
    free.rows = 1;
    // The second corner holds a negative zero and a value far below the others; the round trip
    // test looks at its sign separately.
    free.corners = {FaceOffset{0.1, -0.2}, FaceOffset{-0.0, 1e-17}, FaceOffset{3, 4},
                    FaceOffset{-1.5, 0.3333333333333333}};
    // Nodes are counted from 0 up to and including cols and rows, so {200, 1} is the last node of
    // this 200 x 1 grid.
    free.mesh.insert({200, 1}, {0.05, -0.05});
    free.mesh.insert({0, 0}, {1e-300, 2.5});
    free.mesh.insert({17, 1}, {0.1, 0.2});
    free.contentZoom = 2.75;
    free.opacity = 0.4;
    free.brightness = 1.6;
    free.border = 0;
    free.borderColor = 0xffffffff;
    free.shadow = false;
    free.dimensions = true;
    free.physicalWidth = 2999.9;
    free.physicalHeight = 1e20;
    free.annotationColor = 0x01020304;
    free.annotationSize = 30.5;
    free.x = -123.456;
    free.y = 1e-7;
    // A screen's box may be empty or negative and still be read back, whereas the scene's own
    // width and height are held to a range.
    free.width = 0;
    free.height = -40;
    scene.annotations.append({QPointF(10, 20), QPointF(300.5, 20), QStringLiteral("宽 3000 mm"), 0xffff5f5f, 24});
    // Start and end coincide and the label is empty; both are valid and must survive the round
    // trip.
    scene.annotations.append({QPointF(-5, 1e6), QPointF(-5, 1e6), QString(), 0x7fffffff, 0.5});
    p.media.insert({1, kKey1, MediaKind::Image, QStringLiteral("舞台背景.png")});
    // refusesBadBytes_data finds this name in the encoded bytes and replaces it. With another name
    // here those replacements would change nothing and decode would accept the rows.
    p.media.insert({2, kKey2, MediaKind::Image, QStringLiteral("logo (1).JPG")});
    p.media.insert({3, kKey3, MediaKind::Video, QStringLiteral("宣传片.mp4")});
    return p;
}

// The ordered Json type keeps the keys as the writer placed them, where the default type would
// sort them.
Json documentOf(const VideoProject &p) { return Json::parse(p.encode().toStdString()); }

const Json &fullDocument() {
    // Encoded and parsed on the first call only. Callers get a const reference and must copy it
    // before editing, or one row's edit would show in the next.
    static const Json doc = documentOf(fullProject());
    return doc;
}

// dump() is strict about UTF-8 and throws on invalid text, so the rows with broken encoding cannot
// come through here and work on raw bytes instead.
QByteArray bytesOf(const Json &doc) {
    const std::string s = doc.dump();
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Passes only for a ProjectFormatError with exactly this message. Another exception type, such as
// a parse error of the JSON library, is not caught and fails the test, so decode has to translate
// those.
void expectRefused(const QByteArray &bytes) {
    try {
        (void)VideoProject::decode(bytes);
        QFAIL("decode accepted the document");
    } catch (const ProjectFormatError &e) {
        QCOMPARE(e.message(), QStringLiteral("视频记录格式无效。"));
    }
}

// Applies one edit to the document of fullProject().
void edit(Json &doc, const QString &op, const QString &pointer, const QString &value) {
    // Splits into a container and a last step: "/scene/screens/0/textSpeed" has the parent
    // "/scene/screens/0" and the back "textSpeed". For "/kind" the parent is the whole document.
    const Json::json_pointer at(pointer.toStdString());
    if (op == "set") {
        // The value is JSON text, so a string needs its own quotes and 4, 4.0 and "4" stay
        // different types. A key that does not exist yet is created, which the row with the
        // unknown key relies on.
        doc[at] = Json::parse(value.toStdString());
    } else if (op == "remove") {
        doc[at.parent_pointer()].erase(at.back());
    } else if (op == "removeAt") {
        // Array elements are erased by number. The string overload used for "remove" works on
        // objects only and throws on an array.
        doc[at.parent_pointer()].erase(std::stoul(at.back()));
    } else if (op == "append") {
        doc[at].push_back(Json::parse(value.toStdString()));
    } else if (op == "noBackground") {  // and its media entry, the first
        // Both go together, since an entry that nothing refers to is itself a reason for refusal.
        doc["scene"].erase("background");
        doc["media"].erase(0);
    } else if (op == "screens") {  // that many screens, copies of the first with fresh ids
        Json &screens = doc["scene"]["screens"];
        // A copy, not a reference, because the array it comes from is replaced on the next line.
        const Json first = screens[0];
        screens = Json::array();
        for (int i = 0; i < value.toInt(); ++i) {
            Json s = first;
            s["id"] = 100 + i;
            screens.push_back(s);
        }
        // The copied screen shows text and has no resource, so with the background gone no entry
        // is in use. Emptying the list leaves the number of screens as the only thing under test.
        doc["scene"]["background"] = nullptr;
        doc["media"] = Json::array();
    } else {
        QFAIL("unknown edit");
    }
}

}  // namespace

// Each listed size and duration appears in one row; the combinations are not crossed. All three
// values are text, and a duration written as a number is refused.
void EffectProjectTest::roundTripOfEveryFeature_data() {
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("format");
    QTest::newRow("scene 5 mp4") << "scene" << "5" << "mp4";
    QTest::newRow("1280 10 webm") << "1280" << "10" << "webm";
    QTest::newRow("1920 15 mp4") << "1920" << "15" << "mp4";
    QTest::newRow("2560 30 webm") << "2560" << "30" << "webm";
}

void EffectProjectTest::roundTripOfEveryFeature() {
    QFETCH(QString, size);
    QFETCH(QString, duration);
    QFETCH(QString, format);
    VideoProject p = fullProject();
    p.size = size;
    p.duration = duration;
    p.format = format;
    const QByteArray bytes = p.encode();
    // The kind has to be the very first key, ahead of the scene.
    QVERIFY(bytes.startsWith(R"({"kind":"led-video",)"));

    const VideoProject back = VideoProject::decode(bytes);
    QCOMPARE(back.scene, p.scene);
    QCOMPARE(back.media, p.media);
    QCOMPARE(back.size, size);
    QCOMPARE(back.duration, duration);
    QCOMPARE(back.format, format);
    // Signed zeros and tiny reals survive exactly.
    QVERIFY(std::signbit(back.scene.screens[5].corners[1].du));
    QCOMPARE(back.scene.screens[5].mesh.value({0, 0}).du, 1e-300);
    // And writing again gives the same bytes.
    QCOMPARE(back.encode(), bytes);
}

void EffectProjectTest::writesCompactOrderedJsonWithRealsAndColours() {
    VideoProject p;
    // One moved node is enough to show the form of a mesh entry: the key is "column,row" and the
    // whole number 0 is still written as 0.0.
    p.scene.screens[0].mesh.insert({4, 2}, {0.5, 0});
    const QByteArray bytes = p.encode();
    QVERIFY(!bytes.contains('\n'));
    // Reals keep a decimal point even when whole, and colours are unsigned decimal ARGB:
    // 0xff253248 is 4278190080 for the alpha plus 2437704, giving 4280627784.
    QVERIFY(bytes.startsWith(R"({"kind":"led-video","scene":{"width":1920.0,"height":1080.0,"background":null,)"
                             R"("backgroundColor":4280627784,"backgroundFit":"cover","backgroundZoom":1.0,)"
                             R"("backgroundBrightness":1.0,"screens":[{"id":1,"name":"屏体 1","x":410.0,"y":340.0,)"));
    // A screen without media gets an explicit null instead of losing the key.
    QVERIFY(bytes.contains(R"("cols":4,"rows":2,"corners":[[0.0,0.0],[0.0,0.0],[0.0,0.0],[0.0,0.0]],)"
                           R"("mesh":{"4,2":[0.5,0.0]},"content":"text","resource":null,"text":"欢迎光临",)"
                           R"("textColor":4294916923,)"));
    QVERIFY(bytes.endsWith(R"("annotationColor":4294926175,"annotationSize":24.0}],"annotations":[]},)"
                           R"("media":[],"export":{"size":"1920","duration":"15","format":"mp4"}})"));
}

// Each row makes one edit to a document that decode accepts, so the refusal comes from that edit.
// The value stays empty for operations that do not read it.
void EffectProjectTest::refusesWhatTheWriterCannotProduce_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("value");
    auto row = [](const char *name, const char *op, const char *pointer, QString value = {}) {
        QTest::newRow(name) << QString::fromLatin1(op) << QString::fromLatin1(pointer) << value;
    };
    row("kind led-drawing", "set", "/kind", R"("led-drawing")");
    row("kind missing", "remove", "/kind");
    row("scene not an object", "set", "/scene", "[]");
    // Values just outside the range; acceptsTheLimits_data has the other side, with widths of 320
    // and 3840 and a height of 240.
    row("width 319", "set", "/scene/width", "319");
    row("width 319.99", "set", "/scene/width", "319.99");
    row("height 3841", "set", "/scene/height", "3841");
    row("width as text", "set", "/scene/width", R"("1920")");
    row("nine screens", "screens", "", "9");
    // Screen 0 already has id 1, so the second screen now repeats it.
    row("duplicate screen ids", "set", "/scene/screens/1/id", "1");
    row("screen id 0", "set", "/scene/screens/0/id", "0");
    // One more than the largest 32-bit int, which the limits test accepts as an id.
    row("screen id 2^31", "set", "/scene/screens/0/id", "2147483648");
    row("screen id 2^64-1", "set", "/scene/screens/0/id", "18446744073709551615");
    row("cols 0", "set", "/scene/screens/0/cols", "0");
    row("cols 201", "set", "/scene/screens/0/cols", "201");
    // Counts must be written as integers. A real is refused even when it is whole, and the 1e0 of
    // the next row reaches decode as 1.0 after parsing and dumping.
    row("cols 4.0", "set", "/scene/screens/0/cols", "4.0");
    row("rows 1e0", "set", "/scene/screens/0/rows", "1e0");
    // Screen 0 has the default 4 x 2 grid, with node columns 0 to 4 and rows 0 to 2, so this key
    // and the next are each one step outside.
    row("mesh column 5 on 4 x 2", "set", "/scene/screens/0/mesh", R"({"5,0":[0,0]})");
    row("mesh row 3 on 4 x 2", "set", "/scene/screens/0/mesh", R"({"0,3":[0,0]})");
    row("mesh semicolon", "set", "/scene/screens/0/mesh", R"({"4;2":[0,0]})");
    // A key must be spelled exactly as the writer does it. Otherwise "04,2" and "4,2" could stand
    // side by side for the same node.
    row("mesh leading zero", "set", "/scene/screens/0/mesh", R"({"04,2":[0,0]})");
    row("mesh blank", "set", "/scene/screens/0/mesh", R"({"4, 2":[0,0]})");
    row("mesh value of three", "set", "/scene/screens/0/mesh", R"({"4,2":[0,0,0]})");
    row("mesh value null", "set", "/scene/screens/0/mesh", R"({"4,2":null})");
    row("mesh as list", "set", "/scene/screens/0/mesh", "[]");
    row("three corners", "set", "/scene/screens/0/corners", "[[0,0],[0,0],[0,0]]");
    row("corner with null", "set", "/scene/screens/0/corners/1", "[0,null]");
    row("corner as text", "set", "/scene/screens/0/corners/1", R"(["0","0"])");
    row("missing textSpeed", "remove", "/scene/screens/0/textSpeed");
    row("missing annotations", "remove", "/scene/annotations");
    row("missing backgroundZoom", "remove", "/scene/backgroundZoom");
    row("x as boolean", "set", "/scene/screens/0/x", "true");
    row("shape Plane", "set", "/scene/screens/0/shape", R"("Plane")");
    row("shape unknown", "set", "/scene/screens/0/shape", R"("sphere")");
    row("content unknown", "set", "/scene/screens/0/content", R"("html")");
    row("fit unknown", "set", "/scene/backgroundFit", R"("fill")");
    row("align unknown", "set", "/scene/screens/0/textAlign", R"("centre")");
    row("textFollowShape as 1", "set", "/scene/screens/0/textFollowShape", "1");
    row("name as number", "set", "/scene/screens/0/name", "7");
    row("colour 2^32", "set", "/scene/screens/0/textColor", "4294967296");
    row("colour -1", "set", "/scene/screens/0/textColor", "-1");
    // In range and whole, yet refused: a colour has to be an integer.
    row("colour as real", "set", "/scene/backgroundColor", "4294967295.0");
    row("annotation point of three", "set", "/scene/annotations/0/start", "[1,2,3]");
    row("annotation without label", "remove", "/scene/annotations/0/label");
    row("text screen with a resource", "set", "/scene/screens/0/resource", "2");
    row("bars screen with a resource", "set", "/scene/screens/3/resource", "3");
    // The entry exists, but its kind has to match the screen's content, and entry 2 is a picture.
    row("video screen on a picture", "set", "/scene/screens/2/resource", "2");
    row("picture screen on a video", "set", "/scene/screens/1/resource", "3");
    row("resource 0", "set", "/scene/screens/1/resource", "0");
    row("resource as text", "set", "/scene/screens/1/resource", R"("2")");
    row("background on a video", "set", "/scene/background", "3");
    row("background without entry", "set", "/scene/background", "9");
    // The same key in another spelling. Only lower case without braces is accepted.
    row("media key upper case", "set", "/media/0/key", R"("0F8FAD5B-D9CB-469F-A165-70867728950E")");
    row("media key with braces", "set", "/media/0/key", R"("{0f8fad5b-d9cb-469f-a165-70867728950e}")");
    row("media key repeated", "set", "/media/1/key", R"("0f8fad5b-d9cb-469f-a165-70867728950e")");
    row("media id repeated", "set", "/media/1/id", "1");
    row("media id as real", "set", "/media/0/id", "1.0");
    row("media name with slash", "set", "/media/0/name", R"("a/b.png")");
    row("media name with backslash", "set", "/media/0/name", R"("a\\b.png")");
    row("media name with line break", "set", "/media/0/name", R"("a\nb.png")");
    row("media name with DEL", "set", "/media/0/name", R"("a\u007fb.png")");
    row("media name empty", "set", "/media/0/name", R"("")");
    // One unit over the limit of 255, which is counted in UTF-16 units.
    row("media name of 256", "set", "/media/0/name", QStringLiteral("\"%1\"").arg(QString(256, u'n')));
    row("media kind audio", "set", "/media/0/kind", R"("audio")");
    row("media entry not an object", "set", "/media/0", "1");
    row("media as object", "set", "/media", "{}");
    // Well formed in itself, but nothing in the scene refers to id 9, and the writer leaves such
    // entries out.
    row("extra media entry", "append", "/media",
        R"({"id":9,"key":"e3b0c442-98fc-4c14-9afb-f4c8996fb924","name":"x.png","kind":"image"})");
    // Removes the video's entry while screen 2 still refers to id 3.
    row("missing media entry", "removeAt", "/media/2");
    row("export size 3840", "set", "/export/size", R"("3840")");
    row("export duration as number", "set", "/export/duration", "10");
    row("export format avi", "set", "/export/format", R"("avi")");
    row("export missing", "remove", "/export");
}

void EffectProjectTest::refusesWhatTheWriterCannotProduce() {
    QFETCH(QString, op);
    QFETCH(QString, pointer);
    QFETCH(QString, value);
    // A copy keeps the shared document intact. Decoding it before the edit, outside
    // expectRefused(), makes a broken fixture fail the test instead of passing as the expected
    // refusal.
    Json doc = fullDocument();
    (void)VideoProject::decode(bytesOf(doc));  // the fixture itself is fine
    edit(doc, op, pointer, value);
    expectRefused(bytesOf(doc));
}

void EffectProjectTest::acceptsTheLimits_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("value");
    auto row = [](const char *name, const char *op, const char *pointer, QString value = {}) {
        QTest::newRow(name) << QString::fromLatin1(op) << QString::fromLatin1(pointer) << value;
    };
    row("width 3840", "set", "/scene/width", "3840");
    row("height 240", "set", "/scene/height", "240");
    // Reading is wider than writing here: the writer puts 320.0, but a real may also come as an
    // integer.
    row("width 320 as integer", "set", "/scene/width", "320");
    row("eight screens", "screens", "", "8");
    row("no screens", "screens", "", "0");
    row("mesh last node 4,2 on 4 x 2", "set", "/scene/screens/0/mesh", R"({"4,2":[0.25,-1],"0,0":[0,0]})");
    row("real as integer and exponent", "set", "/scene/screens/0/x", "-12");
    row("real in exponent form", "set", "/scene/screens/0/bend", "1e-5");
    row("minus zero integer", "set", "/scene/screens/0/rotation", "-0");
    row("colour 2^32-1", "set", "/scene/screens/0/textColor", "4294967295");
    row("colour 0", "set", "/scene/screens/0/borderColor", "0");
    row("media name of 255", "set", "/media/0/name", QStringLiteral("\"%1\"").arg(QString(255, u'n')));
    // The emoji is a surrogate pair of two units, so 253 + 2 is exactly 255.
    row("media name of 255 units with a pair", "set", "/media/0/name",
        QStringLiteral("\"%1😀\"").arg(QString(253, u'n')));
    row("background absent", "noBackground", "/scene/background");
    // A missing resource counts as null, unlike most screen fields tested above, where a missing
    // key is refused.
    row("resource absent on a text screen", "remove", "/scene/screens/0/resource");
    row("unknown keys are ignored", "set", "/scene/screens/0/future", R"({"a":[1,2]})");
    row("screen id 2^31-1", "set", "/scene/screens/0/id", "2147483647");
}

void EffectProjectTest::acceptsTheLimits() {
    QFETCH(QString, op);
    QFETCH(QString, pointer);
    QFETCH(QString, value);
    Json doc = fullDocument();
    edit(doc, op, pointer, value);
    // Only acceptance is checked, not the values read. The catch turns a refusal into a plain
    // message for the row.
    try {
        const VideoProject p = VideoProject::decode(bytesOf(doc));
        QVERIFY(p.scene.screens.size() <= kMaxScreens);
    } catch (const ProjectFormatError &) {
        QFAIL("refused a document the format allows");
    }
}

void EffectProjectTest::refusesBadBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = fullProject().encode();
    QVERIFY(!good.isEmpty());
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + good;
    QByteArray badByte = good;
    // The hex escape ends at the dot, so this inserts the single byte FF, which cannot occur in
    // UTF-8.
    badByte.replace("logo (1).JPG", "logo \xff.JPG");
    QTest::newRow("invalid UTF-8") << badByte;
    QByteArray overlong = good;
    // C0 AF is a two-byte spelling of 0x2F, the slash. A lenient decoder would let a character
    // into the name that is refused when written plainly.
    overlong.replace("logo (1).JPG", "logo \xc0\xaf.JPG");
    QTest::newRow("overlong UTF-8") << overlong;
    QByteArray surrogate = good;
    // ED A0 80 carries the bits of U+D800, half of a surrogate pair, which UTF-8 may not encode.
    surrogate.replace("logo (1).JPG", "logo \xed\xa0\x80.JPG");
    QTest::newRow("encoded surrogate") << surrogate;
    QByteArray loneEscape = good;
    // The doubled backslash puts the six characters of a JSON escape into the document. The bytes
    // are plain ASCII, but no low surrogate follows the high one.
    loneEscape.replace("logo (1).JPG", "logo \\ud800.JPG");
    QTest::newRow("lone surrogate escape") << loneEscape;
    QByteArray deep = good;
    // The 200 brackets are balanced, so the syntax is fine and only the depth can be the reason
    // for refusal.
    deep.replace(R"({"kind":"led-video",)",
                 R"({"kind":"led-video","deep":)" + QByteArray(200, '[') + QByteArray(200, ']') + ",");
    QTest::newRow("nesting too deep, even in an ignored key") << deep;
    QByteArray infinite = good;
    // The largest double is about 1.8e308, so this literal has no finite value.
    infinite.replace(R"("backgroundZoom":1.25)", R"("backgroundZoom":1e400)");
    QTest::newRow("number beyond double") << infinite;
    // A leading U+FEFF is part of the key: dropping it would take another point.
    QByteArray markedKey = good;
    // Makes sure the text to replace is there, as a replacement without a match would silently
    // leave a good document.
    QVERIFY(markedKey.contains(R"("17,1":)"));
    // The literal is split because a hex escape takes every hex digit after it: joined up, the 1
    // and 7 would become part of the last escape.
    markedKey.replace(R"("17,1":)", "\"\xEF\xBB\xBF"
                                    "17,1\":");
    QTest::newRow("mesh key behind a byte order mark") << markedKey;
    QTest::newRow("truncated") << good.left(good.size() - 1);
    QTest::newRow("trailing garbage") << good + "x";
    QTest::newRow("two documents") << good + good;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("an array") << QByteArray("[]");
    QTest::newRow("not JSON") << QByteArray("kind=led-video");
    // Two UTF-16 units make four bytes. fromRawData does not copy them, which works because a
    // string literal lives as long as the program.
    QTest::newRow("UTF-16") << QByteArray::fromRawData(reinterpret_cast<const char *>(u"{}"), 4);
}

void EffectProjectTest::refusesBadBytes() {
    QFETCH(QByteArray, bytes);
    expectRefused(bytes);
}

void EffectProjectTest::writerRefusesNonFiniteNumbers() {
    // JSON has no notation for these values, so the writer must stop instead of putting something
    // else in their place. They are tried in a screen field, a mesh node and an annotation's end
    // point.
    const double bad[] = {INFINITY, -INFINITY, NAN};
    for (double v : bad) {
        VideoProject p;
        p.scene.screens[0].x = v;
        QVERIFY_THROWS_EXCEPTION(ProjectFormatError, p.encode());
        try {
            (void)p.encode();
        } catch (const ProjectFormatError &e) {
            // The writer has its own messages: this one for numbers, and another below for content
            // that breaks the format's rules.
            QCOMPARE(e.message(), QStringLiteral("视频记录包含无效数值，无法保存。"));
        }
        VideoProject q;
        q.scene.screens[0].mesh.insert({1, 1}, {0, v});
        QVERIFY_THROWS_EXCEPTION(ProjectFormatError, q.encode());
        VideoProject r;
        r.scene.annotations.append({QPointF(0, 0), QPointF(v, 0), QString(), 0xffff5f5f, 24});
        QVERIFY_THROWS_EXCEPTION(ProjectFormatError, r.encode());
    }
    // Anything else the reader would refuse is not written either.
    VideoProject tooMany;
    // A new project already has one screen with id 1. Adding ids 2 to 9 makes nine, one over the
    // limit, with no id repeated.
    for (int i = 2; i <= 9; ++i)
        tooMany.scene.screens.append(ScreenConfig::create(i));
    try {
        (void)tooMany.encode();
        QFAIL("wrote nine screens");
    } catch (const ProjectFormatError &e) {
        QCOMPARE(e.message(), QStringLiteral("视频记录内容无效，无法保存。"));
    }
    VideoProject outside;
    outside.scene.screens[0].mesh.insert({5, 0}, {0.1, 0});  // beyond the 4 x 2 grid
    QVERIFY_THROWS_EXCEPTION(ProjectFormatError, outside.encode());
}

void EffectProjectTest::writerKeepsRecordReadableWithDanglingMedia() {
    // Three ways for a reference to go wrong. decode would refuse each of them in a record, so the
    // writer must put null in their place for the saved project to open again.
    VideoProject p = fullProject();
    p.media.remove(3);                                // the video screen's entry is gone
    p.scene.screens[1].resource = 7;                  // no entry at all
    p.scene.screens[5].content = ContentKind::Video;  // resource 2 is a picture
    const QByteArray bytes = p.encode();
    const VideoProject back = VideoProject::decode(bytes);
    QCOMPARE(back.scene.screens[1].resource, std::nullopt);
    QCOMPARE(back.scene.screens[2].resource, std::nullopt);
    QCOMPARE(back.scene.screens[5].resource, std::nullopt);
    QCOMPARE(back.scene.background, std::optional<int>(1));
    // Entry 3 was removed and entry 2 lost both its users, screen 1 to id 7 and screen 5 to a
    // content of the wrong kind. Only the background's entry is left.
    QCOMPARE(back.media.size(), 1);
    // The model itself is left alone.
    QCOMPARE(p.scene.screens[1].resource, std::optional<int>(7));

    // The same repair for the background: a reference of the wrong kind is written as null, so the
    // record reads back with no background.
    VideoProject videoBackground = fullProject();
    videoBackground.scene.background = 3;  // a video cannot be the background
    QCOMPARE(VideoProject::decode(videoBackground.encode()).scene.background, std::nullopt);
}

void EffectProjectTest::writerDropsUnusedEntries() {
    VideoProject p = fullProject();
    // Nothing in the scene refers to id 42, so it must not reach the record, where decode would
    // refuse it.
    p.media.insert(
        {42, QStringLiteral("e3b0c442-98fc-4c14-9afb-f4c8996fb924"), MediaKind::Video, QStringLiteral("old.mov")});
    // The model keeps resource 3 on this screen, but bars use no media. The record gets null and
    // entry 3 is left out, leaving entries 1 and 2.
    p.scene.screens[2].content = ContentKind::Bars;  // video 3 no longer used
    const VideoProject back = VideoProject::decode(p.encode());
    QCOMPARE(back.media.size(), 2);
    QVERIFY(back.media.contains(1));
    QVERIFY(back.media.contains(2));
    QCOMPARE(back.scene.screens[2].resource, std::nullopt);
    QCOMPARE(back.media.entries()[0].id, 1);  // in the order the scene uses them
}

void EffectProjectTest::mediaNamesFromFileNames() {
    QCOMPARE(mediaNameFromFileName(QStringLiteral("宣传片.mp4")), QStringLiteral("宣传片.mp4"));
    // The backslash, the line break and the DEL character each become one underscore, so the
    // length stays the same.
    QCOMPARE(mediaNameFromFileName(QStringLiteral("a\\b\nc\x7f.png")), QStringLiteral("a_b_c_.png"));
    // An empty name would be refused in a record, so a fixed one takes its place.
    QCOMPARE(mediaNameFromFileName(QString()), QStringLiteral("素材"));
    // 254 units, then a pair that would straddle the limit: cut before the pair.
    const QString straddling = QString(254, u'a') + QStringLiteral("😀") + QStringLiteral("tail");
    const QString cut = mediaNameFromFileName(straddling);
    QCOMPARE(cut, QString(254, u'a'));
    QVERIFY(isValidMediaName(cut));
    // 253 units and the pair fill the 255 exactly; only the x after them is cut off.
    const QString exact = mediaNameFromFileName(QString(253, u'a') + QStringLiteral("😀") + QStringLiteral("x"));
    QCOMPARE(exact.size(), 255);
    QVERIFY(exact.endsWith(QStringLiteral("😀")));
    QVERIFY(isValidMediaName(mediaNameFromFileName(QString(1000, u'z'))));
}

void EffectProjectTest::sceneMediaIdsInOrderWithoutRepeats() {
    Scene scene = fullProject().scene;
    // The background comes first, then the screens in order: 2 from screen 1, 3 from screen 2, and
    // the second 2 from screen 5 is skipped.
    QCOMPARE(sceneMediaIds(scene), (QList<int>{1, 2, 3}));
    scene.background.reset();
    scene.screens[0].resource = 9;  // a text screen's resource does not count
    // With the video screen now ahead of the picture screen, 3 comes before 2, which shows that
    // the order follows the scene and not the ids.
    std::swap(scene.screens[1], scene.screens[2]);
    QCOMPARE(sceneMediaIds(scene), (QList<int>{3, 2}));
}
