/*
 * Turns decoded name entries into listing rows, orders them and formats them for display. Names
 * and paths stay raw bytes in the item, and text is made from them only on demand, for sorting and
 * display, so path() can still name the exact remote file.
 */
#include "SFTP/SFTPItem.h"

#include "SSH/Utf8Text.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace vorel {

SFTPItem SFTPItem::fromNameEntry(const SFTPNameEntry& entry, std::string parentPath)
{
    SFTPItem item;
    item.id = QUuid::createUuid();
    item.name = entry.filename;
    item.parentPath = std::move(parentPath);
    item.size = entry.attributes.size.value_or(0);
    item.permissions = entry.attributes.permissions;
    if (entry.attributes.mtime) item.mtime = std::chrono::sys_seconds(std::chrono::seconds(*entry.attributes.mtime));
    // The whole type field is compared, not single bits: 0x41ED gives 0x4000, a directory, while
    // 0x6000, a block device, shares that bit and must not match.
    const std::uint32_t type = item.permissions.value_or(0) & 0xF000;
    item.isDirectory = type == 0x4000;
    item.isSymlink = type == 0xA000;
    return item;
}

void SFTPItem::sortForListing(std::vector<SFTPItem>& items)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(), [&](const SFTPItem& a, const SFTPItem& b) {
        if (a.isDirectory != b.isDirectory) return a.isDirectory;
        // Names are compared as decoded text, so different byte names can compare equal; the
        // stable sort then keeps them in the order they came.
        return collator.compare(a.displayName(), b.displayName()) < 0;
    });
}

std::string SFTPItem::path() const
{
    // Avoids a doubled slash: "/" gives "/a", "/srv/" gives "/srv/a" and "/srv" gives "/srv/a".
    if (parentPath == "/") return "/" + name;
    if (!parentPath.empty() && parentPath.back() == '/') return parentPath + name;
    return parentPath + "/" + name;
}

QString SFTPItem::displayName() const { return displayText(name); }
QString SFTPItem::displayPath() const { return displayText(path()); }

QString displayText(const std::string& remoteBytes)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(remoteBytes.data());
    return QString::fromStdString(decodeUtf8Lossy({bytes, remoteBytes.size()}));
}

QString SFTPItem::modifiedText() const
{
    if (!mtime) return {};
    // Converted to the computer's local time zone.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(mtime->time_since_epoch().count());
    return QLocale().toString(date, QLocale::ShortFormat);
}

// Looks at the low three bits only, so the caller shifts the wanted digit down first: 0755 >> 6 is
// 7, "rwx", and 5 gives "r-x".
std::string rwxString(std::uint32_t bits)
{
    std::string out;
    out += (bits & 4) ? 'r' : '-';
    out += (bits & 2) ? 'w' : '-';
    out += (bits & 1) ? 'x' : '-';
    return out;
}

} // namespace vorel

// Mixes the same fields that operator== compares. Equal items must hash alike, so never mix in
// anything that equality ignores.
std::size_t std::hash<vorel::SFTPItem>::operator()(const vorel::SFTPItem& item) const noexcept
{
    std::size_t seed = qHash(item.id);
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::string> {}(item.name));
    mix(std::hash<std::string> {}(item.parentPath));
    mix(std::hash<bool> {}(item.isDirectory));
    mix(std::hash<bool> {}(item.isSymlink));
    mix(std::hash<std::uint64_t> {}(item.size));
    // A missing time gets a fixed value of its own, so absence also feeds the hash.
    mix(item.mtime ? std::hash<std::int64_t> {}(item.mtime->time_since_epoch().count()) : 0x51ed);
    mix(item.permissions ? std::hash<std::uint32_t> {}(*item.permissions) : 0x7a3);
    return seed;
}
