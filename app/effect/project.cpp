/*
 * Turns a scene, its media table and the export choices into JSON bytes and back. Reading runs
 * from bytes through a UTF-8 check and a depth-limited parse to small typed readers, which throw
 * Refused on the first mismatch; decode turns that into the single public error. Writing first
 * drops media references that cannot be resolved, builds an ordered JSON tree, and then decodes
 * its own output before returning it. The two directions share no field list, so a key added to an
 * encoder needs its counterpart in the matching decoder, and the self-check in encode depends on
 * both agreeing. The media table and the name and key checks serve the reader and are also
 * callable from outside.
 */
#include "app/effect/project.h"

#include "app/services/json_fields.h"

#include <nlohmann/json.hpp>

#include <QSet>

#include <cmath>
#include <cstdint>
#include <limits>

namespace effect {

namespace {

using Json = nlohmann::ordered_json;

// A project nests six levels (document, scene, screens, screen, mesh, point).
constexpr int kMaxDepth = 16;
// The largest 32-bit int, so the casts to int after integerIn lose nothing.
constexpr std::int64_t kMaxId = 2147483647;
// 0xffffffff in decimal; any value up to it fits the 32-bit Argb without wrapping.
constexpr std::int64_t kMaxArgb = 4294967295LL;

// Thrown inside the reader; every refusal becomes the one message.
struct Refused {};

// Being noreturn, it lets callers use a value straight after the test that guards it, with no else
// branch.
[[noreturn]] void refuse() { throw Refused{}; }

// The lead byte gives the sequence length and the first bits of the code point, and each
// continuation byte adds six more. For E4 BD 93, cp goes 0x4, 0x13d, 0x4f53 and i advances by 3.
// Empty input is valid.
bool isValidUtf8(const QByteArray &bytes) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        char32_t cp;
        // Starting at 0xc2 shuts out 0xc0 and 0xc1, which could only spell values below 0x80 in
        // two bytes. That is why the range test further down has no case for len 2.
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop below, which reads up to s[i + len - 1]; a sequence cut off by
        // the end of the data is refused here.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // Refuses overlong forms, values past U+10FFFF and surrogates. E0 80 AF gives 0x2f, too
        // small for three bytes; F4 90 80 80 gives 0x110000; ED A0 80 gives 0xd800.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

// For required keys: a missing one is a refusal, not a default. The result refers into the parsed
// document, so it must not outlive it.
const Json &member(const Json &object, const char *key) {
    if (!object.is_object()) refuse();
    const auto it = object.find(key);
    if (it == object.end()) refuse();
    return *it;
}

// A JSON integer (not 4.0, not 1e2) within [lo, hi].
std::int64_t integerIn(const Json &value, std::int64_t lo, std::int64_t hi) {
    if (!value.is_number_integer()) refuse();
    // nlohmann keeps non-negative integers as unsigned, so they are compared before the conversion
    // to signed. Without that, 18446744073709551615 would turn into -1 and could pass a range that
    // allows negatives.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max())) refuse();
        const auto v = std::int64_t(u);
        if (v < lo || v > hi) refuse();
        return v;
    }
    const auto v = value.get<std::int64_t>();
    if (v < lo || v > hi) refuse();
    return v;
}

// Any finite JSON number.
double real(const Json &value) {
    // Integers count as numbers too, so a width written as 1920 reads the same as 1920.0.
    if (!value.is_number()) refuse();
    const double v = value.get<double>();
    if (!std::isfinite(v)) refuse();
    return v;
}

QString text(const Json &value) {
    if (!value.is_string()) refuse();
    return jsonfields::textOf(value.get_ref<const std::string &>());
}

bool boolean(const Json &value) {
    if (!value.is_boolean()) refuse();
    return value.get<bool>();
}

// Colours are plain decimal numbers in the file: 4278190080 is 0xff000000, opaque black.
Argb color(const Json &value) { return Argb(integerIn(value, 0, kMaxArgb)); }

// E appears only in the return type, so callers have to name it, as in word<Shape>. A value that
// is not a string is refused by text() before the vocabulary is consulted.
template <typename E>
E word(const Json &value) {
    const auto parsed = parseKey<E>(text(value));
    if (!parsed) refuse();
    return *parsed;
}

// Used for corner offsets, mesh offsets and annotation points; a third element is refused, not
// ignored.
std::pair<double, double> pair(const Json &value) {
    if (!value.is_array() || value.size() != 2) refuse();
    return {real(value[0]), real(value[1])};
}

// A media id, or nothing when the key is missing or null.
std::optional<int> optionalId(const Json &object, const char *key) {
    // Only absence and null mean "no media". A present value still has to be an integer from 1 up,
    // so 0 or a string is refused.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return int(integerIn(*it, 1, kMaxId));
}

// Starts from a default screen, but each stored field is then assigned or the whole read is
// refused, so no default shows through. Real fields are only required to be finite here; no range
// is applied to them.
ScreenConfig decodeScreen(const Json &j) {
    if (!j.is_object()) refuse();
    ScreenConfig s;
    // Read before the mesh because the node check below compares against these two values.
    s.cols = int(integerIn(member(j, "cols"), kMinGrid, kMaxGrid));
    s.rows = int(integerIn(member(j, "rows"), kMinGrid, kMaxGrid));
    const Json &corners = member(j, "corners");
    if (!corners.is_array() || corners.size() != 4) refuse();
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [du, dv] = pair(corners[i]);
        s.corners[i] = {du, dv};
    }
    const Json &mesh = member(j, "mesh");
    if (!mesh.is_object()) refuse();
    for (auto it = mesh.begin(); it != mesh.end(); ++it) {
        const auto node = parseMeshKey(jsonfields::textOf(it.key()));
        // The bounds are inclusive because a grid of n cells has n + 1 node lines. With 4 columns
        // and 2 rows, "4,2" is the last node and "5,0" is refused.
        if (!node || node->ix > s.cols || node->iy > s.rows) refuse();
        const auto [du, dv] = pair(it.value());
        s.mesh.insert(*node, {du, dv});
    }
    s.id = int(integerIn(member(j, "id"), 1, kMaxId));
    s.name = text(member(j, "name"));
    s.x = real(member(j, "x"));
    s.y = real(member(j, "y"));
    s.width = real(member(j, "width"));
    s.height = real(member(j, "height"));
    s.rotation = real(member(j, "rotation"));
    s.shape = word<Shape>(member(j, "shape"));
    s.bend = real(member(j, "bend"));
    s.content = word<ContentKind>(member(j, "content"));
    // Read whatever the content kind is; checkTableMatchesScene later decides whether a reference
    // is allowed on this screen.
    s.resource = optionalId(j, "resource");
    s.text = text(member(j, "text"));
    s.textColor = color(member(j, "textColor"));
    s.fontSizePercent = real(member(j, "fontSizePercent"));
    s.textAlign = word<TextAlign>(member(j, "textAlign"));
    s.textVerticalAlign = word<TextVerticalAlign>(member(j, "textVerticalAlign"));
    s.textScroll = word<TextScroll>(member(j, "textScroll"));
    s.textAngle = real(member(j, "textAngle"));
    s.textFollowShape = boolean(member(j, "textFollowShape"));
    s.textBackground = color(member(j, "textBackground"));
    s.textSpeed = real(member(j, "textSpeed"));
    s.fit = word<Fit>(member(j, "fit"));
    s.contentZoom = real(member(j, "contentZoom"));
    s.opacity = real(member(j, "opacity"));
    s.brightness = real(member(j, "brightness"));
    s.border = real(member(j, "border"));
    s.borderColor = color(member(j, "borderColor"));
    s.shadow = boolean(member(j, "shadow"));
    s.dimensions = boolean(member(j, "dimensions"));
    s.physicalWidth = real(member(j, "physicalWidth"));
    s.physicalHeight = real(member(j, "physicalHeight"));
    s.annotationColor = color(member(j, "annotationColor"));
    s.annotationSize = real(member(j, "annotationSize"));
    return s;
}

SceneAnnotation decodeAnnotation(const Json &j) {
    if (!j.is_object()) refuse();
    SceneAnnotation a;
    const auto [sx, sy] = pair(member(j, "start"));
    const auto [ex, ey] = pair(member(j, "end"));
    a.start = QPointF(sx, sy);
    a.end = QPointF(ex, ey);
    a.label = text(member(j, "label"));
    a.color = color(member(j, "color"));
    a.size = real(member(j, "size"));
    return a;
}

Scene decodeScene(const Json &j) {
    if (!j.is_object()) refuse();
    Scene scene;
    scene.width = real(member(j, "width"));
    scene.height = real(member(j, "height"));
    scene.background = optionalId(j, "background");
    scene.backgroundColor = color(member(j, "backgroundColor"));
    scene.backgroundFit = word<Fit>(member(j, "backgroundFit"));
    scene.backgroundZoom = real(member(j, "backgroundZoom"));
    scene.backgroundBrightness = real(member(j, "backgroundBrightness"));
    const Json &screens = member(j, "screens");
    const Json &annotations = member(j, "annotations");
    if (!screens.is_array() || !annotations.is_array()) refuse();
    // A default Scene already holds one screen. Without this clear, the file's screens would be
    // appended after it.
    scene.screens.clear();
    for (const Json &s : screens)
        scene.screens.append(decodeScreen(s));
    for (const Json &a : annotations)
        scene.annotations.append(decodeAnnotation(a));

    // Both ends are allowed, so 320 x 240 and 3840 x 3840 pass. As a negated "inside" test it
    // would turn away NaN as well.
    if (!(scene.width >= kMinCanvasWidth && scene.width <= kMaxCanvasWidth && scene.height >= kMinCanvasHeight &&
          scene.height <= kMaxCanvasHeight))
        refuse();
    // Only the upper limit is checked; a scene with no screens is accepted.
    if (scene.screens.size() > kMaxScreens) refuse();
    // Scene::screenById returns the first match, so a second screen with the same id could not be
    // reached through it.
    QSet<int> ids;
    for (const auto &s : scene.screens) {
        if (ids.contains(s.id)) refuse();
        ids.insert(s.id);
    }
    return scene;
}

MediaTable decodeMedia(const Json &j) {
    if (!j.is_array()) refuse();
    MediaTable table;
    // MediaTable looks entries up by id only, so repeated keys are tracked separately.
    QSet<QString> keys;
    for (const Json &e : j) {
        if (!e.is_object()) refuse();
        MediaEntry entry;
        entry.id = int(integerIn(member(e, "id"), 1, kMaxId));
        entry.key = text(member(e, "key"));
        entry.name = text(member(e, "name"));
        const auto kind = parseMediaKind(text(member(e, "kind")));
        // The duplicate tests have to run before insert, which would silently replace an earlier
        // entry with the same id instead of reporting it.
        if (table.contains(entry.id) || keys.contains(entry.key) || !isValidMediaKey(entry.key) ||
            !isValidMediaName(entry.name) || !kind)
            refuse();
        entry.kind = *kind;
        keys.insert(entry.key);
        table.insert(entry);
    }
    return table;
}

// Ids are unique on both sides, so equal counts plus a successful lookup of each reference mean
// the table holds exactly the media in use. If the scene uses 3 and 7, a table of 3, 7, 9 fails
// the count and a table of 3, 9 fails the lookup of 7.
void checkTableMatchesScene(const Scene &scene, const MediaTable &media) {
    if (media.size() != sceneMediaIds(scene).size()) refuse();
    if (scene.background) {
        const MediaEntry *e = media.find(*scene.background);
        if (!e || e->kind != MediaKind::Image) refuse();
    }
    for (const auto &s : scene.screens) {
        if (!s.resource) continue;
        const MediaEntry *e = media.find(*s.resource);
        if (!e) refuse();
        // Neither pairing matches for text or bars content, so a screen of those kinds carrying
        // any resource is refused.
        const bool fits = (s.content == ContentKind::Image && e->kind == MediaKind::Image) ||
                          (s.content == ContentKind::Video && e->kind == MediaKind::Video);
        if (!fits) refuse();
    }
}

// --- writer ---

struct NonFinite {};

// Throws its own type so that encode can report a bad number with a different message from other
// failures.
Json realValue(double v) {
    if (!std::isfinite(v)) throw NonFinite{};
    return Json(v);
}

Json point(double a, double b) { return Json::array({realValue(a), realValue(b)}); }

// Writes an explicit null, so the key is present even without media; optionalId reads it back as
// nothing.
Json idOrNull(std::optional<int> id) { return id ? Json(*id) : Json(nullptr); }

std::string utf8(const QString &s) { return s.toStdString(); }

// The ordered JSON type keeps insertion order, so the sequence of assignments here is the key
// order in the file. decodeScreen looks keys up by name and does not depend on it.
Json encodeScreen(const ScreenConfig &s) {
    Json j = Json::object();
    j["id"] = s.id;
    j["name"] = utf8(s.name);
    j["x"] = realValue(s.x);
    j["y"] = realValue(s.y);
    j["width"] = realValue(s.width);
    j["height"] = realValue(s.height);
    j["rotation"] = realValue(s.rotation);
    j["shape"] = utf8(keyOf(s.shape));
    j["bend"] = realValue(s.bend);
    j["cols"] = s.cols;
    j["rows"] = s.rows;
    Json corners = Json::array();
    for (const auto &c : s.corners)
        corners.push_back(point(c.du, c.dv));
    j["corners"] = std::move(corners);
    Json mesh = Json::object();
    // QMap iterates in MeshNode order, column first and then row, so "0,2" comes before "1,0" and
    // equal meshes give the same text.
    for (auto it = s.mesh.cbegin(); it != s.mesh.cend(); ++it)
        mesh[utf8(meshKeyText(it.key()))] = point(it->du, it->dv);
    j["mesh"] = std::move(mesh);
    j["content"] = utf8(keyOf(s.content));
    // The model may still hold a resource on a text or bars screen. It is written as null because
    // the reader refuses one there, so it does not survive a save and reload.
    const bool media = s.content == ContentKind::Image || s.content == ContentKind::Video;
    j["resource"] = media ? idOrNull(s.resource) : Json(nullptr);
    j["text"] = utf8(s.text);
    j["textColor"] = s.textColor;
    j["fontSizePercent"] = realValue(s.fontSizePercent);
    j["textAlign"] = utf8(keyOf(s.textAlign));
    j["textVerticalAlign"] = utf8(keyOf(s.textVerticalAlign));
    j["textScroll"] = utf8(keyOf(s.textScroll));
    j["textAngle"] = realValue(s.textAngle);
    j["textFollowShape"] = s.textFollowShape;
    j["textBackground"] = s.textBackground;
    j["textSpeed"] = realValue(s.textSpeed);
    j["fit"] = utf8(keyOf(s.fit));
    j["contentZoom"] = realValue(s.contentZoom);
    j["opacity"] = realValue(s.opacity);
    j["brightness"] = realValue(s.brightness);
    j["border"] = realValue(s.border);
    j["borderColor"] = s.borderColor;
    j["shadow"] = s.shadow;
    j["dimensions"] = s.dimensions;
    j["physicalWidth"] = realValue(s.physicalWidth);
    j["physicalHeight"] = realValue(s.physicalHeight);
    j["annotationColor"] = s.annotationColor;
    j["annotationSize"] = realValue(s.annotationSize);
    return j;
}

Json encodeScene(const Scene &scene) {
    Json j = Json::object();
    j["width"] = realValue(scene.width);
    j["height"] = realValue(scene.height);
    j["background"] = idOrNull(scene.background);
    j["backgroundColor"] = scene.backgroundColor;
    j["backgroundFit"] = utf8(keyOf(scene.backgroundFit));
    j["backgroundZoom"] = realValue(scene.backgroundZoom);
    j["backgroundBrightness"] = realValue(scene.backgroundBrightness);
    Json screens = Json::array();
    for (const auto &s : scene.screens)
        screens.push_back(encodeScreen(s));
    j["screens"] = std::move(screens);
    Json annotations = Json::array();
    for (const auto &a : scene.annotations) {
        Json o = Json::object();
        o["start"] = point(a.start.x(), a.start.y());
        o["end"] = point(a.end.x(), a.end.y());
        o["label"] = utf8(a.label);
        o["color"] = a.color;
        o["size"] = realValue(a.size);
        annotations.push_back(std::move(o));
    }
    j["annotations"] = std::move(annotations);
    return j;
}

// The scene as the file can hold it: a reference without a fitting entry can
// never be resolved (no key, so no local link), and writing it would make the
// whole record unreadable, so it goes out as null.
Scene withResolvableReferences(const Scene &scene, const MediaTable &media) {
    // Works on a copy, so the caller's scene keeps its references; only the written form loses
    // them.
    Scene out = scene;
    if (out.background) {
        const MediaEntry *e = media.find(*out.background);
        if (!e || e->kind != MediaKind::Image) out.background.reset();
    }
    for (auto &s : out.screens) {
        if (!s.resource) continue;
        const MediaEntry *e = media.find(*s.resource);
        const bool fits = e && ((s.content == ContentKind::Image && e->kind == MediaKind::Image) ||
                                (s.content == ContentKind::Video && e->kind == MediaKind::Video));
        // Resources on text and bars screens are left alone here because encodeScreen writes null
        // for them anyway.
        if (!fits && (s.content == ContentKind::Image || s.content == ContentKind::Video)) s.resource.reset();
    }
    return out;
}

}  // namespace

QString invalidProjectMessage() { return QStringLiteral("视频记录格式无效。"); }

void MediaTable::insert(const MediaEntry &entry) {
    for (auto &e : m_entries) {
        if (e.id == entry.id) {
            e = entry;
            return;
        }
    }
    m_entries.append(entry);
}

bool MediaTable::remove(int id) {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id) {
            m_entries.removeAt(i);
            return true;
        }
    }
    return false;
}

// The pointer leads into the table's own list, so do not keep it across a call that changes the
// table.
const MediaEntry *MediaTable::find(int id) const {
    for (const auto &e : m_entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

namespace {
bool forbiddenInName(QChar c) { return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f; }
}  // namespace

QString mediaNameFromFileName(const QString &fileName) {
    QString name = fileName;
    // Replacement is one unit for one unit, so it does not alter the length tested below.
    for (QChar &c : name) {
        if (forbiddenInName(c)) c = u'_';
    }
    constexpr qsizetype kMax = 255;
    if (name.size() > kMax) {
        qsizetype cut = kMax;
        // A cut between units 254 and 255 could split a surrogate pair. If one sits exactly there,
        // the cut moves back and the name ends up with 254 units. Reading name[cut] is in range
        // because the size is over 255.
        if (name[cut - 1].isHighSurrogate() && name[cut].isLowSurrogate()) --cut;
        name.truncate(cut);
    }
    if (name.isEmpty()) name = QStringLiteral("素材");
    return name;
}

bool isValidMediaName(const QString &name) {
    if (name.isEmpty() || name.size() > 255) return false;
    for (QChar c : name) {
        if (forbiddenInName(c)) return false;
    }
    return true;
}

bool isValidMediaKey(QStringView key) {
    // ^[a-f0-9]{8}(?:-[a-f0-9]{4}){3}-[a-f0-9]{12}$
    if (key.size() != 36) return false;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        // The hyphens follow groups of 8, 4, 4 and 4 digits, which puts them at 8, 13, 18 and 23
        // and leaves 12 digits at the end. Upper-case hex is refused.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

bool isExportSize(QStringView size) {
    return size == u"scene" || size == u"1280" || size == u"1920" || size == u"2560";
}
bool isExportDuration(QStringView d) { return d == u"5" || d == u"10" || d == u"15" || d == u"30"; }
bool isExportFormat(QStringView f) { return f == u"mp4" || f == u"webm"; }

// The order found here is the order of the media list in the file. A background 7 with image
// screens using 3 and 7 gives 7, 3.
QList<int> sceneMediaIds(const Scene &scene) {
    QList<int> ids;
    auto add = [&](int id) {
        if (!ids.contains(id)) ids.append(id);
    };
    if (scene.background) add(*scene.background);
    for (const auto &s : scene.screens) {
        if ((s.content == ContentKind::Image || s.content == ContentKind::Video) && s.resource) add(*s.resource);
    }
    return ids;
}

QByteArray VideoProject::encode() const {
    // Has to come before sceneMediaIds, so that the media list and the references in the scene are
    // taken from the same cleaned copy.
    const Scene written = withResolvableReferences(scene, media);
    QByteArray bytes;
    try {
        Json doc = Json::object();
        doc["kind"] = "led-video";
        doc["scene"] = encodeScene(written);
        Json list = Json::array();
        for (int id : sceneMediaIds(written)) {
            const MediaEntry *e = media.find(id);
            // References without an entry were already removed from the written scene, so this
            // only guards the dereference below.
            if (!e) continue;
            Json o = Json::object();
            o["id"] = e->id;
            o["key"] = utf8(e->key);
            o["name"] = utf8(e->name);
            o["kind"] = utf8(keyOf(e->kind));
            list.push_back(std::move(o));
        }
        doc["media"] = std::move(list);
        Json exportChoices = Json::object();
        exportChoices["size"] = utf8(size);
        exportChoices["duration"] = utf8(duration);
        exportChoices["format"] = utf8(format);
        doc["export"] = std::move(exportChoices);
        // nlohmann's dump throws on strings that are not valid UTF-8; the handler for its
        // exceptions below turns that into a save error.
        const std::string text = doc.dump();
        bytes = QByteArray(text.data(), qsizetype(text.size()));
    } catch (const NonFinite &) {
        // JSON has no such numbers; nlohmann would write null and the record
        // could never be opened again.
        throw ProjectFormatError(QStringLiteral("视频记录包含无效数值，无法保存。"));
    } catch (const nlohmann::json::exception &) {
        throw ProjectFormatError(QStringLiteral("视频记录内容无效，无法保存。"));
    }
    // Never hand out a record that this program could not open again.
    try {
        (void)decode(bytes);
    } catch (const ProjectFormatError &) {
        // Catches what the encoders do not test themselves, such as nine screens, two screens with
        // one id or an unknown export size. The reader's message is replaced by one about saving.
        throw ProjectFormatError(QStringLiteral("视频记录内容无效，无法保存。"));
    }
    return bytes;
}

VideoProject VideoProject::decode(const QByteArray &bytes) {
    try {
        // nlohmann skips a BOM silently; the format has none.
        if (!isValidUtf8(bytes)) refuse();
        // The references returned by member point into doc, which therefore stays alive until the
        // project is filled.
        const Json doc = jsonfields::parseCapped(bytes, kMaxDepth);
        if (!doc.is_object()) refuse();
        const Json &kind = member(doc, "kind");
        // Checked first so that a different kind of document is turned away before its scene is
        // looked at.
        if (!kind.is_string() || kind.get_ref<const std::string &>() != "led-video") refuse();
        VideoProject project;
        project.scene = decodeScene(member(doc, "scene"));
        project.media = decodeMedia(member(doc, "media"));
        // Needs both halves decoded: each is valid alone by now, and this tests that they belong
        // together.
        checkTableMatchesScene(project.scene, project.media);
        const Json &choices = member(doc, "export");
        project.size = text(member(choices, "size"));
        project.duration = text(member(choices, "duration"));
        project.format = text(member(choices, "format"));
        if (!isExportSize(project.size) || !isExportDuration(project.duration) || !isExportFormat(project.format))
            refuse();
        return project;
    } catch (const Refused &) {
    } catch (const std::exception &) {
        // nlohmann's parse and type errors, allocation failures
    }
    // Both handlers above are empty and fall through to here. The project being filled is local to
    // the try block, so a caller gets a complete one or this exception.
    throw ProjectFormatError(invalidProjectMessage());
}

}  // namespace effect
