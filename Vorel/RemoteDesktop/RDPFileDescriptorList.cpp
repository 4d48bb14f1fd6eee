/*
 * Converts between a list of clipboard files and the byte layout sent over the clipboard, and
 * gathers local files to offer. For sending, collectLocal() walks the paths and its result suits
 * build(), which writes the count and one fixed-size record per entry. For receiving, parse()
 * reads the same offsets back, so a change to a field position must be made in both. The functions
 * keep no state between calls.
 */
#include "RemoteDesktop/RDPFileDescriptorList.h"

#include "Core/Log.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

namespace vorel {

QByteArray RDPFileDescriptorList::build(const QList<RDPClipboardFileEntry>& entries)
{
    // The zero fill supplies each field not written below and the terminator after each name. Two
    // entries take 4 + 2 * 592 = 1188 bytes.
    QByteArray data(4 + qsizetype(entries.size()) * descriptorSize, '\0');
    auto* bytes = reinterpret_cast<uchar*>(data.data());
    qToLittleEndian<quint32>(quint32(entries.size()), bytes);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const RDPClipboardFileEntry& e = entries[i];
        uchar* d = bytes + 4 + i * descriptorSize;
        qToLittleEndian<quint32>(0x4044, d);
        qToLittleEndian<quint32>(e.dir ? 0x10 : 0x80, d + 36);
        // The size is split with its high half first: 5 GiB is stored as 1 here and 1073741824 at
        // offset 68.
        qToLittleEndian<quint32>(quint32(e.size >> 32), d + 64);
        qToLittleEndian<quint32>(quint32(e.size & 0xFFFFFFFFu), d + 68);
        // The name field holds 260 UTF-16 units (72 + 260 * 2 = 592), so cutting at 259 leaves the
        // last unit zero as terminator.
        const QString name = e.name.left(259);
        for (qsizetype c = 0; c < name.size(); ++c) qToLittleEndian<quint16>(name[c].unicode(), d + 72 + c * 2);
    }
    return data;
}

std::optional<QList<RDPClipboardFileEntry>> RDPFileDescriptorList::parse(const QByteArray& data)
{
    if (data.size() < 4) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint32 count = qFromLittleEndian<quint32>(bytes);
    // The count is bounded before it is used, and the length is computed in 64 bits so it cannot
    // wrap. Bytes beyond the last descriptor are tolerated.
    if (count == 0 || count > quint32(maxEntries) || quint64(data.size()) < 4 + quint64(count) * descriptorSize)
        return std::nullopt;
    QList<RDPClipboardFileEntry> entries;
    quint64 total = 0;
    for (quint32 i = 0; i < count; ++i) {
        const uchar* d = bytes + 4 + qsizetype(i) * descriptorSize;
        QString name;
        // The bound stops the read at the end of the descriptor even when the name has no
        // terminator.
        for (int c = 0; c < 260; ++c) {
            const quint16 unit = qFromLittleEndian<quint16>(d + 72 + c * 2);
            if (unit == 0) break;
            name += QChar(unit);
        }
        // Separators are unified first, so a name starting with a backslash meets the same
        // leading-slash test. The ".." test looks at the whole string, so a name like "a..b.txt"
        // is skipped too.
        name.replace(u'\\', u'/');
        if (name.isEmpty() || name.startsWith(u'/') || name.contains(QStringLiteral(".."))) continue;
        RDPClipboardFileEntry e;
        e.name = name;
        e.dir = qFromLittleEndian<quint32>(d + 36) & 0x10;
        e.size = (quint64(qFromLittleEndian<quint32>(d + 64)) << 32) | qFromLittleEndian<quint32>(d + 68);
        if (!e.dir) total += e.size;
        entries << e;
    }
    if (entries.isEmpty()) return std::nullopt;
    // Folders add nothing to the total, and a sum of exactly the limit still passes.
    if (total > maxPasteBytes) {
        log::write(log::Tag::rdp,
            QStringLiteral("clipboard paste too large (%1 bytes) \u2014 use the shared drive").arg(total));
        return std::nullopt;
    }
    return entries;
}

std::optional<QList<RDPClipboardFileEntry>> RDPFileDescriptorList::collectLocal(const QStringList& paths)
{
    QList<RDPClipboardFileEntry> entries;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Paths that no longer exist are left out, so the result can be an empty list rather than
        // none.
        if (!info.exists()) continue;
        const QString top = info.fileName();
        if (!info.isDir()) {
            entries << RDPClipboardFileEntry{top, info.absoluteFilePath(), quint64(info.size()), false};
            continue;
        }
        entries << RDPClipboardFileEntry{top, info.absoluteFilePath(), 0, true};
        QDirIterator it(info.absoluteFilePath(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (entries.size() > maxEntries) {
                log::write(log::Tag::rdp,
                    QStringLiteral("clipboard file list too large \u2014 use the shared drive instead"));
                return std::nullopt;
            }
            const QFileInfo item = it.fileInfo();
            const QString relative = QDir(info.absoluteFilePath()).relativeFilePath(item.absoluteFilePath());
            QString name = top + u'/' + relative;
            name.replace(u'/', u'\\');
            entries << RDPClipboardFileEntry{name, item.absoluteFilePath(), item.isDir() ? 0 : quint64(item.size()),
                item.isDir()};
        }
    }
    return entries;
}

} // namespace vorel
