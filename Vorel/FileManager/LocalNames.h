#pragma once

#include <QString>

#include <string>

namespace vorel {

// A local path as the bytes the file system takes for it.
std::string localPathBytes(const QString& path);

// What the user is told when a server's name cannot become a local file name.
QString unusableLocalNameText(const std::string& remoteName);

} // namespace vorel
