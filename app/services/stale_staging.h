#pragma once

// What a crash in the middle of a write of our own state files leaves
// behind: the staging folder beside the target, which only the write that
// made it would have removed.
#include <QString>

#include <chrono>

// The name writeFileAtomically gives its staging folders starts with this.
inline constexpr char kStagingFolderPrefix[] = ".tmp-";
// The custom catalog's save stages in a folder named this plus six random
// characters, beside its file in the application-support folder.
inline constexpr char kCatalogStagingFolderPrefix[] = "quote-catalog-";

// Removes every staging folder under `root` that has not changed for
// `minimumAge` (a write in progress is far younger): those of
// writeFileAtomically at any depth, the custom catalog's directly in `root`
// only (deeper down, a record kind "quote-catalog-production" shares the
// prefix). Symbolic links are not followed. Returns how many were removed.
// Blocking: run it on a worker.
int removeStaleStagingFolders(const QString &root, std::chrono::milliseconds minimumAge = std::chrono::minutes(1));
