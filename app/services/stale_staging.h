#pragma once

// What a crash in the middle of writeFileAtomically leaves behind: the
// staging folder beside the target, which only the write that made it would
// have removed.
#include <QString>

#include <chrono>

// The name writeFileAtomically gives its staging folders starts with this.
inline constexpr char kStagingFolderPrefix[] = ".tmp-";

// Removes every staging folder under `root` (at any depth, symbolic links not
// followed) that has not changed for `minimumAge`: a write in progress is
// far younger. Returns how many were removed. Blocking: run it on a worker.
int removeStaleStagingFolders(const QString &root, std::chrono::milliseconds minimumAge = std::chrono::minutes(1));
