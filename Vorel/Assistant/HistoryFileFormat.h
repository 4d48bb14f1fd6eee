#pragma once

#include "Assistant/HistoryEntry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace vorel {

// The two history files: history.json (a pretty-printed array, newest
// first, ISO dates) and history-archive.jsonl (one compact entry per line,
// dates as seconds since 2001). Pure functions, safe on any thread.
class HistoryFileFormat {
public:
    HistoryFileFormat() = delete;

    struct LiveFile {
        QList<HistoryEntry> entries; // every entry that decoded, in file order
        qsizetype skipped = 0;       // elements that did not
        bool lostSomething() const { return skipped > 0; }
    };

    // Decodes entry by entry: one bad element costs only itself. A document
    // that is not a JSON array loses everything (skipped is then at least 1).
    // Only one element at a time is held as a JSON document besides the
    // bytes and the entries.
    static LiveFile decodeLiveFile(QByteArrayView bytes);
    static QByteArray encodeLiveFile(const QList<HistoryEntry>& entries);

    // One archive line (without its line feed); none when it does not decode.
    static std::optional<HistoryEntry> decodeArchiveLine(QByteArrayView line);
    // The lines for a batch, each ending in a line feed.
    static QByteArray encodeArchiveLines(const QList<HistoryEntry>& batch);
};

} // namespace vorel
