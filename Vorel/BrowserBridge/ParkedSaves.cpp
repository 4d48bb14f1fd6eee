/*
 * Holds offered logins in a hash by host and keeps a running byte total beside it, so the size
 * limit can be checked without adding everything up again. Each method locks the mutex itself and
 * sweepLocked() expects it to be held already. Wherever an entry enters or leaves the hash,
 * m_bytes has to change by the same sizeOf() value, or the limit drifts.
 */
#include "BrowserBridge/ParkedSaves.h"

namespace vorel {

namespace {

bool expired(const ParkedSave& save, const QDateTime& now)
{
    // An age of 180 s is kept and 181 s is expired; a login dated after now has a negative age and
    // is kept.
    return save.at.secsTo(now) > ParkedSaves::validSeconds;
}

} // namespace

qsizetype ParkedSaves::sizeOf(const QString& host, const ParkedSave& save)
{
    return (host.size() + save.username.size() + save.password.size()) * qsizetype(sizeof(QChar));
}

void ParkedSaves::park(const QString& host, ParkedSave save)
{
    const qsizetype size = sizeOf(host, save);
    const std::lock_guard lock(m_mutex);
    // The earlier login goes before the size check, so a new one that is too large still ends the
    // old one.
    if (const auto it = m_saves.constFind(host); it != m_saves.cend()) {
        m_bytes -= sizeOf(host, *it);
        m_saves.erase(it);
    }
    if (size > maxBytes) return;
    sweepLocked(save.at);
    // At 32 parked logins one is dropped to make room for the new one. An empty hash can take any
    // login that passed the size check, so the loop ends there and begin() is always a real entry.
    while (!m_saves.isEmpty() && (m_saves.size() >= maxCount || m_bytes + size > maxBytes)) {
        auto oldest = m_saves.begin();
        for (auto it = m_saves.begin(); it != m_saves.end(); ++it)
            if (it->at < oldest->at) oldest = it;
        m_bytes -= sizeOf(oldest.key(), *oldest);
        m_saves.erase(oldest);
    }
    m_bytes += size;
    m_saves.insert(host, std::move(save));
}

std::optional<ParkedSave> ParkedSaves::peek(const QString& host, const QDateTime& now)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_saves.constFind(host);
    if (it == m_saves.cend()) return std::nullopt;
    if (expired(*it, now)) {
        m_bytes -= sizeOf(host, *it);
        m_saves.erase(it);
        return std::nullopt;
    }
    return *it;
}

std::optional<ParkedSave> ParkedSaves::take(const QString& host, const QDateTime& now)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_saves.constFind(host);
    if (it == m_saves.cend()) return std::nullopt;
    // Copied out first because erase() ends the iterator; an expired login is removed as well, but
    // not returned.
    ParkedSave save = *it;
    m_bytes -= sizeOf(host, save);
    m_saves.erase(it);
    if (expired(save, now)) return std::nullopt;
    return save;
}

void ParkedSaves::sweep(const QDateTime& now)
{
    const std::lock_guard lock(m_mutex);
    sweepLocked(now);
}

void ParkedSaves::sweepLocked(const QDateTime& now)
{
    for (auto it = m_saves.begin(); it != m_saves.end();) {
        if (expired(*it, now)) {
            m_bytes -= sizeOf(it.key(), *it);
            it = m_saves.erase(it);
        } else {
            ++it;
        }
    }
}

void ParkedSaves::clear()
{
    const std::lock_guard lock(m_mutex);
    m_saves.clear();
    m_bytes = 0;
}

qsizetype ParkedSaves::count() const
{
    const std::lock_guard lock(m_mutex);
    return m_saves.size();
}

qsizetype ParkedSaves::bytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_bytes;
}

} // namespace vorel
