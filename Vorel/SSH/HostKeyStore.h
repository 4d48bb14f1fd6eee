#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorel {

// The host keys the user has accepted, one OpenSSH public-key line per host
// text and port, kept in memory and mirrored in a known_hosts file of our own
// (one "host:port keyline" a line). The file is read once, at creation.
class HostKeyStore {
public:
    struct LookupResult {
        enum class Kind { unknown, changed, match };
        Kind kind;
        // The presented key's fingerprint; empty for a match.
        std::string fingerprint;
    };

    // The process-wide store on the default file, made on first use.
    static HostKeyStore& shared();
    // The default file: the XDG data folder's "Vorel" folder, then
    // "known_hosts". It does not follow the data-directory override.
    static std::string defaultFilePath();

    explicit HostKeyStore(std::string filePath);
    HostKeyStore(const HostKeyStore&) = delete;
    HostKeyStore& operator=(const HostKeyStore&) = delete;

    // Exact text comparison with the stored line.
    LookupResult lookup(std::string_view host, int port, std::string_view keyLine) const;
    // Sets (or replaces) the entry and rewrites the file.
    void remember(std::string_view host, int port, std::string_view keyLine);
    // Removes the entry if there is one and rewrites the file.
    void forget(std::string_view host, int port);

    // "host:port keyline" for every entry.
    std::vector<std::string> serializedLines() const;
    const std::string& filePath() const noexcept { return filePath_; }

    static std::string entryKey(std::string_view host, int port);

private:
    void load();
    void save();

    std::string filePath_;
    mutable std::mutex mutex_;
    // Saves run one at a time, so the file never ends up older than memory.
    std::mutex saveMutex_;
    std::map<std::string, std::string> entries_;
    // Set when the file existed but could not be read; it is moved aside
    // before the first save so the user's entries are never overwritten.
    bool unreadableFileInPlace_ = false;
};

// "SHA256:" and the unpadded base64 of the SHA-256 of the line's key blob;
// "SHA256:?" when the line holds no decodable blob.
std::string hostKeyFingerprint(std::string_view keyLine);

} // namespace vorel
