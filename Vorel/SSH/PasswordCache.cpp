#include "SSH/PasswordCache.h"

#include "Net/NeverDestroyed.h"

namespace vorel {

PasswordCache& PasswordCache::shared()
{
    // Sign-ins on connection loops fill it: it is never destroyed under them
    // while the process exits.
    static net::NeverDestroyed<PasswordCache> cache;
    return cache.get();
}

std::optional<std::string> PasswordCache::lookup(const std::string& key) const
{
    std::lock_guard guard(lock_);
    auto found = passwords_.find(key);
    if (found == passwords_.end()) return std::nullopt;
    return found->second;
}

void PasswordCache::store(const std::string& key, const std::string& password)
{
    std::lock_guard guard(lock_);
    passwords_.insert_or_assign(key, password);
}

void PasswordCache::remove(const std::string& key)
{
    std::lock_guard guard(lock_);
    passwords_.erase(key);
}

} // namespace vorel
