#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vorel {

// Who may read a file that writeFileAtomically writes.
enum class WrittenFileMode {
    ownerOnly,    // 0600, whatever mode an older file had
    keepExisting, // the mode of the file it replaces; a new file: 0666 less the umask
};

// Replaces the file at `path` with `bytes`, all or nothing. The bytes go to a
// new temporary file beside the target; every write, the close and the sync
// to the disk are checked, and only then is the temporary file renamed over
// the target, so a full disk or an I/O error leaves the old file whole (a
// buffered write that fails only when flushed would otherwise put an empty
// file in its place). On failure the temporary file is removed.
//
// A symbolic link at the path is followed and its target replaced, so a file
// that a sync tool links into its own folder stays a link.
//
// Safe on any thread: it uses plain system calls and Qt's thread-safe random
// generator only. Blocks on the disk. Returns nothing on success, else the
// system's description of what failed.
std::optional<QString> writeFileAtomically(const QString& path, QByteArrayView bytes, WrittenFileMode mode);

} // namespace vorel
