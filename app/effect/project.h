#pragma once

// The saved form of the video tool's work: the scene, the table of media the
// scene uses and the three export choices, as compact UTF-8 JSON beginning
// {"kind":"led-video",. The media files themselves are never inside; each
// entry names its media by a random key that the local media links resolve.
//
// The reader accepts only what the writer produces and refuses everything
// else with one message; the writer refuses a model it could not read back.
#include "app/effect/model.h"
#include "app/effect/resources.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace effect {

// A project file that cannot be read, or a model that cannot be written. The
// message is the finished Chinese text the screen shows unchanged.
class ProjectFormatError : public std::runtime_error {
public:
    explicit ProjectFormatError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The reader's one refusal: "视频记录格式无效。"
QString invalidProjectMessage();

struct MediaEntry {
    int id = 0;   // 1..2147483647, unique in the table
    QString key;  // lower-case 8-4-4-4-12 hex, unique in the table
    MediaKind kind = MediaKind::Image;
    QString name;  // 1..255 UTF-16 units, no "/", "\", U+0000..U+001F, U+007F
    friend bool operator==(const MediaEntry &, const MediaEntry &) = default;
};

// Media entries by id, in insertion order.
class MediaTable {
public:
    // Replaces the entry with the same id in its place, else appends.
    void insert(const MediaEntry &entry);
    bool remove(int id);
    void clear() { m_entries.clear(); }
    const MediaEntry *find(int id) const;
    bool contains(int id) const { return find(id) != nullptr; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<MediaEntry> &entries() const { return m_entries; }
    QList<MediaEntry>::const_iterator begin() const { return m_entries.cbegin(); }
    QList<MediaEntry>::const_iterator end() const { return m_entries.cend(); }
    friend bool operator==(const MediaTable &, const MediaTable &) = default;

private:
    QList<MediaEntry> m_entries;
};

// A shown name for a picked file that the reader accepts: forbidden
// characters become "_", and a name over 255 UTF-16 units is cut at a code
// point boundary. An empty name becomes "素材".
QString mediaNameFromFileName(const QString &fileName);
bool isValidMediaName(const QString &name);
bool isValidMediaKey(QStringView key);

// The export choices as the file holds them.
bool isExportSize(QStringView size);          // "scene", "1280", "1920", "2560"
bool isExportDuration(QStringView duration);  // "5", "10", "15", "30"
bool isExportFormat(QStringView format);      // "mp4", "webm"

struct VideoProject {
    Scene scene;
    MediaTable media;
    QString size = QStringLiteral("1920");
    QString duration = QStringLiteral("15");
    QString format = QStringLiteral("mp4");

    // The project as UTF-8 JSON. Only the media the scene uses are written; a
    // reference to media without a fitting entry (none, or of the other kind)
    // is written as null. Throws ProjectFormatError for a non-finite number
    // ("视频记录包含无效数值，无法保存。") or any other model the reader
    // would refuse ("视频记录内容无效，无法保存。").
    QByteArray encode() const;

    // Throws ProjectFormatError("视频记录格式无效。") on anything the writer
    // cannot produce: a BOM, invalid UTF-8, bad JSON, nesting deeper than a
    // project has, and every rule of the format.
    static VideoProject decode(const QByteArray &bytes);
};

// The media ids the scene uses, in order and without repeats: the background,
// then the resource of each image or video screen.
QList<int> sceneMediaIds(const Scene &scene);

}  // namespace effect
