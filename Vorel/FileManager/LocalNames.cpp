/*
 * Turns local paths into file system bytes and words the message for server names that cannot be
 * used locally.
 */
#include "FileManager/LocalNames.h"

#include "SFTP/SFTPItem.h"

#include <QFile>

namespace vorel {

std::string localPathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString unusableLocalNameText(const std::string& remoteName)
{
    return QStringLiteral("The server sent a name that cannot be used for a local file: \"") + displayText(remoteName) +
           QStringLiteral("\".");
}

} // namespace vorel
