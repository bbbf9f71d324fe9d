#pragma once

// The one way the program replaces its own state files: a reader sees either
// the old file or the new one, never a part of either.
#include <QByteArray>
#include <QString>

// Where a write stages its bytes before the rename: a fresh folder named
// folderPrefix + six random characters beside the target, holding one file
// named fileName (empty: "data" plus the target's suffix). Both are plain
// names; a caller picks its own prefix so that stale folders of its kind can
// be told apart and swept.
struct AtomicStaging {
    QString folderPrefix = QStringLiteral(".tmp-");
    QString fileName;
};

// What a write came to: empty on success, else what failed and why.
struct AtomicWriteResult {
    QString error;
    bool ok() const { return error.isEmpty(); }
    explicit operator bool() const { return ok(); }
};

// Writes `bytes` to `target` atomically: the target's folder is created when
// missing, a fresh staging folder is made beside the target, the bytes are
// written there, flushed and synced to disk, the file is renamed onto the
// target (replacing an existing file), and the staging folder is removed in
// every case. On failure the earlier target, if any, is left as it was.
// Synchronous and blocking (it syncs to disk): run it off the UI thread.
// Never throws.
[[nodiscard]] AtomicWriteResult writeFileAtomically(const QString &target, const QByteArray &bytes,
                                                    const AtomicStaging &staging = {});
