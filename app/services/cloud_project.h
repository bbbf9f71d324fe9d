#pragma once

// Metadata of one cloud project record and the id source shared by records,
// quotes, idempotency keys, media keys and custom catalog rows.
#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>

enum class ProjectKind { drawing, video };

// "drawing" / "video": the JSON "kind", the "x-project-kind" header value, the
// path segment of video records and the kind folder of local records.
QString projectKindName(ProjectKind kind);
// None for any other text.
std::optional<ProjectKind> projectKindFromName(const QString &name);

struct CloudProject {
    QString id;
    QString name;
    qint64 formatVersion = 1;
    qint64 fileVersion = 0;
    ProjectKind kind = ProjectKind::drawing;
    std::optional<qint64> updatedAt;  // ms since the epoch

    // "id" and "name" text, "formatVersion" and "fileVersion" integers, "kind"
    // "drawing"/"video" or absent (drawing), "updatedAt" integer, null or
    // absent. Anything else throws CloudFormatError.
    static CloudProject fromJson(const nlohmann::ordered_json &object);
    // The same six keys, "updatedAt" null when unknown.
    nlohmann::ordered_json toJson() const;

    // A random version-4 UUID from the system's secure source, lower-case
    // 8-4-4-4-12.
    static QString newId();
    // The same layout from given bytes (version and variant bits are set here).
    static QString idFromBytes(std::array<std::uint8_t, 16> bytes);

    friend bool operator==(const CloudProject &, const CloudProject &) = default;
};
