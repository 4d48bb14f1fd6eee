#include "Core/StoreFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return {State::missing, {}};
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return {State::unreadable, {}};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return {State::unreadable, {}};
    return {State::read, std::move(bytes)};
}

bool StoreFile::write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!ownerOnly(file) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
