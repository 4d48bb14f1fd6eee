#pragma once

#include <QByteArray>
#include <QString>

namespace vorel {

// Whole-file reads and atomic writes of the stores' files. The files hold
// command history, command output, vault entries and the like, so every file
// written here is readable by its owner only (0600), whatever mode an older
// file had.
class StoreFile {
public:
    enum class State { missing, read, unreadable };
    struct Contents {
        State state = State::missing;
        QByteArray bytes;
    };

    // Far beyond any store's file; a larger one is not read into memory.
    static constexpr qint64 maximumBytes = qint64(512) * 1024 * 1024;

    // Missing when nothing is at the path; unreadable when something is
    // there that is not a regular file of at most maximumBytes, or cannot be
    // read. Never blocks on a FIFO or a device at the path.
    static Contents read(const QString& path);
    // Writes to a temporary file beside the target, syncs it to disk and
    // renames it over the target, so the file is always either the old or
    // the new one. False when nothing was replaced.
    static bool write(const QString& path, const QByteArray& bytes);
    // Appends to the file, creating it when missing. False when not all of
    // the bytes were written.
    static bool append(const QString& path, const QByteArray& bytes);
};

} // namespace vorel
