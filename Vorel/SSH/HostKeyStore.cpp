/*
 * Keeps the accepted host keys in a map and mirrors the map to one file. The constructor loads the
 * file before other threads can reach the object, so load takes no lock. Afterwards lookups read
 * only the map, while remember and forget change it and then call save, which writes the whole map
 * out again. save takes saveMutex_ first and mutex_ inside it, so it must not be called with
 * mutex_ held.
 */
#include "SSH/HostKeyStore.h"

#include "Core/AtomicFileWrite.h"
#include "Core/BoundedFileRead.h"
#include "Core/DataDirectory.h"
#include "Core/Log.h"
#include "Core/StoreFile.h"
#include "Net/NeverDestroyed.h"
#include "SSH/OpenSSHPrivateKeyFile.h"
#include "SSH/Utf8Text.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace vorel {

std::string hostKeyFingerprint(std::string_view keyLine)
{
    return openSSHFingerprint(keyLine).value_or("SHA256:?");
}

HostKeyStore& HostKeyStore::shared()
{
    // Connections check host keys on their loops, which may still be ending
    // while the process exits: the store is never destroyed under them.
    static net::NeverDestroyed<HostKeyStore> store(defaultFilePath());
    return store.get();
}

std::string HostKeyStore::defaultFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Vorel");
    QDir().mkpath(folder); // a failure shows later as a failed write, which is ignored
    return (folder + QStringLiteral("/known_hosts")).toStdString();
}

std::string HostKeyStore::entryKey(std::string_view host, int port)
{
    // The port is part of the key even when it is 22, so "box:22" and "box:2222" are separate
    // entries.
    return std::string(host) + ":" + std::to_string(port);
}

HostKeyStore::HostKeyStore(std::string filePath) : filePath_(std::move(filePath)) { load(); }

void HostKeyStore::load()
{
    // Read without waiting: a FIFO at the path would otherwise hold the
    // first connection's check for good. Nothing there (or a link to a file
    // not there yet) is an empty store, and the first save creates the file.
    const BoundedRead read = readBoundedFile(QString::fromStdString(filePath_), StoreFile::maximumBytes);
    // A missing file leaves an empty store and no mark. Any other refusal means something is there
    // that save must move aside before it writes.
    if (const auto* refusal = std::get_if<BoundedReadRefusal>(&read)) {
        if (refusal->reason != BoundedReadRefusal::Reason::missing) unreadableFileInPlace_ = true;
        return;
    }
    const QByteArray& bytes = std::get<QByteArray>(read);
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
    const std::string text = decodeUtf8Lossy(view);
    // Decoding must give back the same bytes. A difference means the file was not valid UTF-8, and
    // saving the altered text would lose what it held, so it counts as unreadable and no entry is
    // taken from it.
    if (text.size() != view.size() || !std::equal(view.begin(), view.end(), text.begin(),
                                                  [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); })) {
        unreadableFileInPlace_ = true;
        return;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a newline; start then moves past the end and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        // The first space ends the key and everything after it is the key line: "box:22
        // ssh-ed25519 AAAA" gives "box:22" and "ssh-ed25519 AAAA". Lines without both parts are
        // skipped.
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos || space + 1 >= line.size()) continue;
        // If a key appears twice in the file, the later line wins.
        entries_[std::string(line.substr(0, space))] = std::string(line.substr(space + 1));
    }
}

HostKeyStore::LookupResult HostKeyStore::lookup(std::string_view host, int port, std::string_view keyLine) const
{
    std::lock_guard lock(mutex_);
    auto found = entries_.find(entryKey(host, port));
    if (found == entries_.end()) return {LookupResult::Kind::unknown, hostKeyFingerprint(keyLine)};
    if (found->second == keyLine) return {LookupResult::Kind::match, {}};
    return {LookupResult::Kind::changed, hostKeyFingerprint(keyLine)};
}

void HostKeyStore::remember(std::string_view host, int port, std::string_view keyLine)
{
    {
        // The inner block releases the lock before save, which locks mutex_ itself; std::mutex
        // cannot be locked twice by one thread.
        std::lock_guard lock(mutex_);
        entries_[entryKey(host, port)] = std::string(keyLine);
    }
    save();
}

void HostKeyStore::forget(std::string_view host, int port)
{
    {
        std::lock_guard lock(mutex_);
        entries_.erase(entryKey(host, port));
    }
    save();
}

std::vector<std::string> HostKeyStore::serializedLines() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    lines.reserve(entries_.size());
    // The map sorts by key text, so the order does not depend on when entries were added.
    for (const auto& [key, value] : entries_) lines.push_back(key + " " + value);
    return lines;
}

void HostKeyStore::save()
{
    // Held from the snapshot to the end of the write. If the snapshot were taken before this lock,
    // a slower save could put older text over newer.
    std::lock_guard saving(saveMutex_);
    std::string text;
    bool setAside = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : entries_) text += key + " " + value + "\n";
        setAside = unreadableFileInPlace_;
        // Cleared together with the snapshot, and set again below if the file cannot be moved.
        unreadableFileInPlace_ = false;
    }
    const QString path = QString::fromStdString(filePath_);
    // When the move fails, nothing is written: the file stays as it is, the entries remain in
    // memory, and the next save tries again. If the file has vanished meanwhile, the write simply
    // goes ahead.
    if (setAside && QFile::exists(path) && setAsideUnreadableFile(path).isEmpty()) {
        log::write(log::Tag::vorel, QStringLiteral("known_hosts could not be read and was left in place"));
        std::lock_guard lock(mutex_);
        unreadableFileInPlace_ = true;
        return;
    }
    // A failed write leaves the old file whole; the entries stay in memory.
    if (const auto failure = writeFileAtomically(path, QByteArrayView(text.data(), qsizetype(text.size())),
            WrittenFileMode::keepExisting))
        log::write(log::Tag::vorel, QStringLiteral("known_hosts could not be written: ") + *failure);
}

} // namespace vorel
