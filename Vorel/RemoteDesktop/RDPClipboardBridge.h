#pragma once

#include "RemoteDesktop/RDPFileDescriptorList.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace vorel {

// What the local clipboard holds, as the clipboard channels read it on
// their own threads.
struct RDPClipboardSnapshot {
    std::optional<QString> text;
    // Local files and folders to offer; empty when none (or too many).
    QList<RDPClipboardFileEntry> files;
    bool operator==(const RDPClipboardSnapshot&) const = default;
};

// The application's clipboard as the remote-desktop sessions see it. The
// system clipboard is touched only here, on the main thread: local changes
// update a snapshot the channels serve requests from and are announced to
// them; text and files from a remote session are written to it. Pasted
// remote files are offered as a URI list and as the file managers' copied
// files format.
class RDPClipboardBridge : public QObject {
    Q_OBJECT

public:
    explicit RDPClipboardBridge(QObject* parent = nullptr);

    RDPClipboardSnapshot snapshot() const;
    // Main thread: a channel hears of local changes until it is removed.
    int addListener(std::function<void()> changed);
    void removeListener(int id);

    // Main thread: what a remote session put on its clipboard.
    void putRemoteText(const QString& text);
    void putRemoteFiles(const QStringList& paths);

    // Reads the system clipboard again (called on every change).
    void refresh();

private:
    mutable std::mutex lock_;
    RDPClipboardSnapshot snapshot_;
    std::map<int, std::function<void()>> listeners_;
    int nextListener_ = 1;
    // What a session wrote last: seeing it again is not a local change.
    std::optional<RDPClipboardSnapshot> written_;
    bool writing_ = false;
};

} // namespace vorel
