#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

namespace vorel {

// Why a bounded read gave no bytes.
struct BoundedReadRefusal {
    enum class Reason {
        unreadable,        // open() or read() failed; `systemDescription` says why
        notARegularFile,   // a folder, a pipe, a device, a socket
        tooLarge,          // more bytes than the cap allows
    };
    Reason reason = Reason::unreadable;
    QString systemDescription;

    bool operator==(const BoundedReadRefusal&) const = default;
};

using BoundedRead = std::variant<QByteArray, BoundedReadRefusal>;

// The whole content of a file that a user picked, when it is a regular file
// of at most `maximumBytes` bytes. The file is opened without blocking, since
// a FIFO would otherwise hold the calling thread in open() until a writer
// came, and it is judged on the open descriptor, so what is checked is what
// is read. At most `maximumBytes` + 1 bytes are ever read, even from a file
// that grows meanwhile. Blocking disk work: call it off the main thread.
BoundedRead readBoundedFile(const QString& path, qint64 maximumBytes);

} // namespace vorel
