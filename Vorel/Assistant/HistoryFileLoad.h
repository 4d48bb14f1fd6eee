#pragma once

#include "Assistant/HistoryFileFormat.h"

#include <QString>

#include <functional>
#include <optional>
#include <thread>

namespace vorel {

// The one read of history.json, on a thread of its own: a long history takes
// seconds to read and decode, which the window does not wait for. When the
// file cannot be decoded whole, the original is set aside there too, before
// the store may write anything. `arrived` runs on the reading thread once the
// result can be taken; it must hand the news to the store's thread.
class HistoryFileLoad {
public:
    struct Result {
        HistoryFileFormat::LiveFile file;
        bool missing = false;         // nothing was at the path
        QString setAsidePath;         // where an undecodable original went, if it could
        bool originalInPlace = false; // undecodable, and could not be set aside
    };

    HistoryFileLoad(QString path, std::function<void()> arrived);
    // Waits for the read to end.
    ~HistoryFileLoad();
    HistoryFileLoad(const HistoryFileLoad&) = delete;
    HistoryFileLoad& operator=(const HistoryFileLoad&) = delete;

    // The result, waiting for it when it is not there yet (as at quit); none
    // once taken.
    std::optional<Result> take();

    // The bytes of history.json: a regular file opened without blocking (a
    // FIFO or a device there is not waited on), judged on the open
    // descriptor. None when nothing is at the path; unreadable otherwise.
    enum class ReadState { missing, read, unreadable };
    static ReadState readFile(const QString& path, QByteArray& bytes);

private:
    static Result load(const QString& path);

    std::optional<Result> m_result;
    std::thread m_thread;
    bool m_taken = false;
};

} // namespace vorel
