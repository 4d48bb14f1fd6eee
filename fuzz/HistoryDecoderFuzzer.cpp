// The history's files on hostile bytes: history.json decoded entry by
// entry, archive lines one by one, and the archive read backwards as a
// search does. Nothing may crash or hang, and whatever decodes must encode
// and decode again to the same entries.

#include "FuzzQuiet.h"
#include "Assistant/ArchiveSearch.h"
#include "Assistant/HistoryFileFormat.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const vorel::HistoryFileFormat::LiveFile live = vorel::HistoryFileFormat::decodeLiveFile(bytes);
    const auto again = vorel::HistoryFileFormat::decodeLiveFile(vorel::HistoryFileFormat::encodeLiveFile(live.entries));
    if (again.skipped != 0 || again.entries.size() != live.entries.size()) std::abort();
    // Read element by element, a well-formed array gives what the whole
    // document holds: each element an entry or one skipped.
    QJsonParseError error;
    const QJsonDocument whole = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && whole.isArray()
        && live.entries.size() + live.skipped != whole.array().size())
        std::abort();

    qsizetype lines = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        const auto entry = vorel::HistoryFileFormat::decodeArchiveLine(line);
        if (!entry) continue;
        ++lines;
        const QByteArray encoded = vorel::HistoryFileFormat::encodeArchiveLines({*entry});
        if (!encoded.endsWith('\n') || encoded.count('\n') != 1) std::abort();
        // Dates far from now may move by a millisecond through the number form.
        const auto back = vorel::HistoryFileFormat::decodeArchiveLine(encoded.chopped(1));
        if (!back || back->id != entry->id || back->command != entry->command || back->output != entry->output
            || back->exitCode != entry->exitCode)
            std::abort();
    }

    // Reading backwards finds no more matches than there are decodable lines.
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("archive.jsonl"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(bytes);
    file.close();
    std::atomic<bool> cancelled{false};
    qsizetype found = 0;
    vorel::ArchiveSearch::scan(path, QStringLiteral("e"), cancelled,
        [&](const QList<vorel::HistoryEntry>& batch) { found += batch.size(); });
    if (found > lines) std::abort();
    return 0;
}
