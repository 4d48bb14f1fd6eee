#pragma once

#include "SFTP/SFTPNameEntry.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorel {

// One row of a remote folder listing. Every listed entry gets a fresh id, so
// two listings never produce equal items.
//
// `name` and `parentPath` are the server's bytes, which need not be UTF-8:
// every request and every local name is made from them as they are, and only
// the display helpers decode them.
struct SFTPItem {
    QUuid id;
    std::string name;
    // The folder path exactly as it was passed to the listing.
    std::string parentPath;
    bool isDirectory = false;
    bool isSymlink = false;
    // 0 when the server sent no size.
    std::uint64_t size = 0;
    std::optional<std::chrono::sys_seconds> mtime;
    // The mode as sent, file-type bits included.
    std::optional<std::uint32_t> permissions;

    // The kind comes only from the file-type bits: no permissions means a
    // plain file, and a symbolic link is never a directory.
    static SFTPItem fromNameEntry(const SFTPNameEntry& entry, std::string parentPath);

    // Folders first, then by name under the user's locale ignoring case;
    // names that compare equal keep the server's order.
    static void sortForListing(std::vector<SFTPItem>& items);

    // The item's full remote path.
    std::string path() const;
    // The name and the full path as text, invalid UTF-8 shown as U+FFFD.
    QString displayName() const;
    QString displayPath() const;
    // The modification time in the locale's short date and time, or "".
    QString modifiedText() const;

    friend bool operator==(const SFTPItem&, const SFTPItem&) = default;
};

// Remote bytes (a name, a path) as text for a person: invalid UTF-8
// sequences become U+FFFD. Never turned back into a request.
QString displayText(const std::string& remoteBytes);

// "rwx" for one octal digit of permissions, "-" for each bit that is clear.
std::string rwxString(std::uint32_t bits);

} // namespace vorel

template <>
struct std::hash<vorel::SFTPItem> {
    std::size_t operator()(const vorel::SFTPItem& item) const noexcept;
};
