#include "Core/StoreFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vorel {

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
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace vorel
