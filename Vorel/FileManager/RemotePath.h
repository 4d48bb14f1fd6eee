#pragma once

#include <QString>

#include <string>

namespace vorel {

// The child path of a remote folder: "/" + name under the root, folder + name
// when the folder ends with "/", otherwise folder + "/" + name.
std::string joinRemotePath(const std::string& folder, const std::string& name);

// The folder holding a remote path: "/" for "/", "" and single names.
std::string remoteParentPath(const std::string& path);

// What follows the last "/" of a remote path (one trailing "/" ignored).
std::string remoteLastComponent(const std::string& path);

// A name from a server that may become one entry of a local folder: not
// empty, not "." or "..", and holding neither "/" nor NUL. Anything else
// would leave the folder it is joined to, or name the folder itself.
bool isSafeEntryName(const std::string& name);

// The path of `item` below `root`, or the item's full path when it is not below it.
std::string relativeLocalPath(const std::string& root, const std::string& item);

// A typed name without the spaces (every Unicode space separator) and tabs at
// both ends; line breaks stay.
QString trimmedTypedName(const QString& name);

} // namespace vorel
