#include "BrowserBridge/ParkedSaves.h"

namespace vorel {

void ParkedSaves::park(const QString& host, ParkedSave save)
{
    const std::lock_guard lock(m_mutex);
    m_saves.insert(host, std::move(save));
}

std::optional<ParkedSave> ParkedSaves::peek(const QString& host, const QDateTime& now)
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_saves.constFind(host);
    if (it == m_saves.cend()) return std::nullopt;
    if (it->at.secsTo(now) > validSeconds) {
        m_saves.remove(host);
        return std::nullopt;
    }
    return *it;
}

std::optional<ParkedSave> ParkedSaves::take(const QString& host, const QDateTime& now)
{
    const std::lock_guard lock(m_mutex);
    const std::optional<ParkedSave> save = m_saves.contains(host) ? std::optional(m_saves.take(host)) : std::nullopt;
    if (!save || save->at.secsTo(now) > validSeconds) return std::nullopt;
    return save;
}

void ParkedSaves::clear()
{
    const std::lock_guard lock(m_mutex);
    m_saves.clear();
}

} // namespace vorel
