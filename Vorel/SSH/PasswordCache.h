#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vorel {

// Passwords typed at a prompt, kept in memory only for the life of the
// process, by "username@host:port", so another tab or the file manager of the
// same target signs in without asking again. Shared by every SSH and SFTP
// connection; each operation takes the one lock.
class PasswordCache {
public:
    static PasswordCache& shared();

    std::optional<std::string> lookup(const std::string& key) const;
    // Replaces an older entry.
    void store(const std::string& key, const std::string& password);
    void remove(const std::string& key);

private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> passwords_;
};

} // namespace vorel
