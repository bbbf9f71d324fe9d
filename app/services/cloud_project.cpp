/*
 * Converts project records between JSON and CloudProject, and makes the random ids. Reading is
 * strict: fields are checked one after another into a local record, and the first bad one throws,
 * so a caller never gets a half-filled project. Writing emits a null that reading accepts again as
 * an unknown time.
 */
#include "app/services/cloud_project.h"

#include "app/services/cloud_error.h"
#include "app/services/json_fields.h"

#include <QRandomGenerator>

using Json = nlohmann::ordered_json;

namespace {

using jsonfields::int64Of;

// Null means the key is absent; a key holding JSON null still gives a pointer. The pointer refers
// into the object and must not outlive it.
const Json *member(const Json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

QString projectKindName(ProjectKind kind) {
    return kind == ProjectKind::video ? QStringLiteral("video") : QStringLiteral("drawing");
}

// The match is exact and case-sensitive: "Video" gives none.
std::optional<ProjectKind> projectKindFromName(const QString &name) {
    if (name == QLatin1String("drawing")) return ProjectKind::drawing;
    if (name == QLatin1String("video")) return ProjectKind::video;
    return std::nullopt;
}

CloudProject CloudProject::fromJson(const Json &object) {
    if (!object.is_object()) throw CloudFormatError("project record is not an object");
    CloudProject project;
    const Json *id = member(object, "id");
    const Json *name = member(object, "name");
    if (!id || !id->is_string()) throw CloudFormatError("project record lacks a text \"id\"");
    if (!name || !name->is_string()) throw CloudFormatError("project record lacks a text \"name\"");
    project.id = jsonfields::textOf(id->get_ref<const std::string &>());
    project.name = jsonfields::textOf(name->get_ref<const std::string &>());

    const Json *format = member(object, "formatVersion");
    const Json *file = member(object, "fileVersion");
    // A missing field and one int64Of cannot read both end up empty, so the check below rejects
    // them alike.
    auto formatVersion = format ? int64Of(*format) : std::nullopt;
    auto fileVersion = file ? int64Of(*file) : std::nullopt;
    // Versions count up from zero; a negative one is no version of ours.
    if (!formatVersion || *formatVersion < 0)
        throw CloudFormatError("project record lacks a non-negative integer \"formatVersion\"");
    if (!fileVersion || *fileVersion < 0)
        throw CloudFormatError("project record lacks a non-negative integer \"fileVersion\"");
    project.formatVersion = *formatVersion;
    project.fileVersion = *fileVersion;

    // Only an absent kind keeps the default drawing; null, a number or an unknown name throws.
    if (const Json *kind = member(object, "kind")) {
        std::optional<ProjectKind> parsed;
        if (kind->is_string()) parsed = projectKindFromName(jsonfields::textOf(kind->get_ref<const std::string &>()));
        if (!parsed) throw CloudFormatError("project record has an unknown \"kind\"");
        project.kind = *parsed;
    }
    if (const Json *updated = member(object, "updatedAt"); updated && !updated->is_null()) {
        auto value = int64Of(*updated);
        if (!value) throw CloudFormatError("project record has a non-integer \"updatedAt\"");
        project.updatedAt = value;
    }
    return project;
}

Json CloudProject::toJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["formatVersion"] = formatVersion;
    out["fileVersion"] = fileVersion;
    out["kind"] = projectKindName(kind).toStdString();
    out["updatedAt"] = updatedAt ? Json(*updatedAt) : Json(nullptr);
    return out;
}

QString CloudProject::newId() {
    std::array<std::uint8_t, 16> bytes{};
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    // Splits each word into four bytes, lowest first: byte 5 is bits 8 to 15 of word 1.
    for (std::size_t i = 0; i < 16; ++i)
        bytes[i] = std::uint8_t(words[i / 4] >> (8 * (i % 4)));
    return idFromBytes(bytes);
}

QString CloudProject::idFromBytes(std::array<std::uint8_t, 16> bytes) {
    // Six random bits of the 128 are overwritten: the high half of byte 6 becomes 4, and the top
    // two bits of byte 8 become 10. So 0xFF turns into 0x4F and 0xBF.
    bytes[6] = std::uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = std::uint8_t((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10; with 32 digits that fills the 36 characters
        // reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
        out += QLatin1Char(kHex[bytes[i] >> 4]);
        out += QLatin1Char(kHex[bytes[i] & 0x0F]);
    }
    return out;
}
