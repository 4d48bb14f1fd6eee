/*
 * Joins, splits and checks paths as plain text, without asking the server or the disk. Remote
 * paths use "/" on every platform.
 */
#include "FileManager/RemotePath.h"

namespace vorel {

std::string joinRemotePath(const std::string& folder, const std::string& name)
{
    if (folder == "/") return "/" + name;
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string remoteParentPath(const std::string& path)
{
    if (path.empty() || path == "/") return "/";
    std::string trimmed = path;
    if (trimmed.back() == '/') trimmed.pop_back();
    // With one trailing slash gone, "/a/b/" is cut at the second slash and gives "/a", while "/a"
    // has its only slash at 0 and gives "/".
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return trimmed.substr(0, slash);
}

std::string remoteLastComponent(const std::string& path)
{
    std::string trimmed = path;
    // The size test spares "/" itself, whose last component then comes out empty.
    if (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool isSafeEntryName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string relativeLocalPath(const std::string& root, const std::string& item)
{
    std::string prefix = root;
    // The closing slash keeps "/a/bc" from passing as below "/a/b", while "/a/b/c/d" gives "c/d".
    // The root itself does not match and is returned whole.
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    if (item.size() >= prefix.size() && item.compare(0, prefix.size(), prefix) == 0) return item.substr(prefix.size());
    return item;
}

QString trimmedTypedName(const QString& name)
{
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    // A name made only of blanks lets begin reach end and gives an empty string.
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && blank(name.at(begin))) ++begin;
    while (end > begin && blank(name.at(end - 1))) --end;
    return name.mid(begin, end - begin);
}

} // namespace vorel
