#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorel {

// One file or folder of a clipboard file list. Local entries carry their
// path and "\" between components, as sent; remote ones "/".
struct RDPClipboardFileEntry {
    QString name;
    QString path;
    quint64 size = 0;
    bool dir = false;
    bool operator==(const RDPClipboardFileEntry&) const = default;
};

// The clipboard's file group descriptor list (little-endian: a 4-byte
// count, then 592-byte descriptors), both ways.
class RDPFileDescriptorList {
public:
    static constexpr int descriptorSize = 592;
    static constexpr int maxEntries = 2000;
    static constexpr quint64 maxPasteBytes = 1073741824ULL; // 1 GiB

    static QByteArray build(const QList<RDPClipboardFileEntry>& entries);

    // The server's list, with unsafe names (absolute, or with "..") skipped.
    // None when the data is malformed, holds no usable entry or sums to more
    // than 1 GiB.
    static std::optional<QList<RDPClipboardFileEntry>> parse(const QByteArray& data);

    // The local files and folders to offer for these paths, folders
    // followed by everything below them; none when the list would exceed
    // 2000 entries.
    static std::optional<QList<RDPClipboardFileEntry>> collectLocal(const QStringList& paths);
};

} // namespace vorel
