#pragma once

// The video tool's temporary frame folders ("led_export_" for an export,
// "led_video_" for a video's extracted frames). Each one is remembered from
// creation until removal, so that quitting the program removes the folders of
// the runs it ends instead of leaving gigabytes of frames behind.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace effect {

inline constexpr char kExportFolderPrefix[] = "led_export_";
inline constexpr char kVideoFolderPrefix[] = "led_video_";

// A fresh folder in the system temporary folder whose name is `prefix`, the
// process id, "_" and a random part ("led_video_4711_a1B2c3"), readable only
// by the user; none when it cannot be made. The first call also arranges the
// removal at quit.
std::optional<QString> createTempFolder(const QString &prefix);

// Removes the folder with everything in it and forgets it. A failure to delete
// is ignored. Refuses (does nothing to) any folder that is neither remembered
// nor one of ours by place and name, so a wrong path can never empty a user's
// folder. Thread-safe.
void removeTempFolder(const QString &path);

// Runs before the folder is removed at quit, to stop whatever still writes
// into it (an export's frame workers). Cleared by removeTempFolder.
void setTempFolderStopHook(const QString &path, std::function<void()> hook);

// What quitting does: runs every stop hook, asks the FFmpeg bridge to end its
// runs and removes every remembered folder. Also run once more as the
// application object goes away, for a folder that a run wrote into meanwhile.
void removeAllTempFolders();

// What a crash leaves behind: removes, inside `tempFolder`, this user's
// "led_export_" and "led_video_" folders whose process is no longer running.
// Folders named before the process id was part of the name count as left
// behind once a day has passed without a change. Returns how many were
// removed. Blocking: run it on a worker.
int removeDeadTempFolders(const QString &tempFolder);

// The remembered folders (tests).
QStringList liveTempFolders();

}  // namespace effect
