#include "Core/StoreFile.h"

#include "Core/AtomicFileWrite.h"
#include "Core/BoundedFileRead.h"

#include <QFile>

#include <sys/stat.h>

namespace vorel {

namespace {

// Set on the open descriptor before any byte is written, so the contents are
// never readable by others, not even for a moment.
bool ownerOnly(const QFileDevice& file)
{
    return ::fchmod(file.handle(), S_IRUSR | S_IWUSR) == 0;
}

} // namespace

StoreFile::Contents StoreFile::read(const QString& path)
{
    BoundedRead read = readBoundedFile(path, maximumBytes);
    if (QByteArray* bytes = std::get_if<QByteArray>(&read)) return {State::read, std::move(*bytes)};
    // A link to nothing is something there all the same: it is treated as a
    // file that cannot be read.
    struct stat link {};
    const bool nothingThere = std::get<BoundedReadRefusal>(read).reason == BoundedReadRefusal::Reason::missing
        && ::lstat(QFile::encodeName(path).constData(), &link) != 0;
    return {nothingThere ? State::missing : State::unreadable, {}};
}

bool StoreFile::write(const QString& path, const QByteArray& bytes)
{
    return !writeFileAtomically(path, bytes, WrittenFileMode::ownerOnly);
}

bool StoreFile::append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (!ownerOnly(file)) return false;
    const bool written = file.write(bytes) == bytes.size();
    return file.flush() && written;
}

} // namespace vorel
