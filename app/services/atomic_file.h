#pragma once

// The one way the program replaces its own state files: a reader sees either
// the old file or the new one, never a part of either.
#include <QByteArray>
#include <QString>

// Writes `bytes` to `target` atomically: the target's folder is created when
// missing, a fresh temporary folder is made beside the target, the bytes are
// written there, flushed and synced to disk, the file is renamed onto the
// target (replacing an existing file), and the temporary folder is removed
// in every case. Returns false on any failure; the earlier target, if any,
// is then left as it was. Never throws.
bool writeFileAtomically(const QString &target, const QByteArray &bytes);
