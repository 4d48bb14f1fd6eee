#include "Core/JsonStoreFile.h"

#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"
#include "Core/StoreFile.h"

#include <QFileInfo>

namespace vorel {

JsonStoreFile::Loaded JsonStoreFile::load(const std::function<void(const QByteArray& bytes)>& decode,
    const std::function<void(const QString& reason)>& report)
{
    const StoreFile::Contents contents = StoreFile::read(path_);
    if (contents.state == StoreFile::State::missing) return Loaded::missing;
    try {
        if (contents.state == StoreFile::State::unreadable) throw JsonDecodeError(QStringLiteral("the file cannot be read"));
        decode(contents.bytes);
        return Loaded::decoded;
    } catch (const JsonDecodeError& error) {
        if (report) report(QString::fromUtf8(error.what()));
    }
    setAside();
    return Loaded::setAside;
}

bool JsonStoreFile::setAside()
{
    const QString moved = setAsideUnreadableFile(path_);
    if (!moved.isEmpty()) setAside_.append(moved);
    // A file that could not be moved stays where it is and blocks every
    // write until it can be.
    blocked_ = moved.isEmpty() && QFileInfo::exists(path_);
    return !blocked_;
}

bool JsonStoreFile::copyAside()
{
    const QString copied = copyAsidePartlyReadFile(path_);
    if (copied.isEmpty()) {
        // Without a copy, the next write must move the original away first.
        blocked_ = QFileInfo::exists(path_);
        return false;
    }
    setAside_.append(copied);
    return true;
}

bool JsonStoreFile::write(const QByteArray& bytes)
{
    if (blocked_ && !setAside()) return false;
    return StoreFile::write(path_, bytes);
}

} // namespace vorel
