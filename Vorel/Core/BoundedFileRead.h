#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

namespace vorel {

// Why a bounded read gave no bytes.
struct BoundedReadRefusal {
    enum class Reason {
        missing,           // nothing at the path (or a link to nothing)
        unreadable,        // open() or read() failed; `systemDescription` says why
        notARegularFile,   // a folder, a pipe, a device, a socket
        tooLarge,          // more bytes than the cap allows
    };
    Reason reason = Reason::unreadable;
    QString systemDescription;

    bool operator==(const BoundedReadRefusal&) const = default;
};

using BoundedRead = std::variant<QByteArray, BoundedReadRefusal>;

// The whole content of a file (one a user picked, or one of the files the
// application reads at start), when it is a regular file of at most
// `maximumBytes` bytes. The file is opened without blocking, since
// a FIFO would otherwise hold the calling thread in open() until a writer
// came, and it is judged on the open descriptor, so what is checked is what
// is read: a FIFO, a device or a folder at the path is refused, never waited
// on, however it got there. At most `maximumBytes` + 1 bytes are ever read, even from a file
// that grows meanwhile. Safe on any thread; blocks on the disk.
BoundedRead readBoundedFile(const QString& path, qint64 maximumBytes);

} // namespace vorel
