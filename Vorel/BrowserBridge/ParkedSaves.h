#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace vorel {

// A login a browser offered for a site without an entry, waiting for the
// user's decision in the browser.
struct ParkedSave {
    QString username;
    QString password;
    QDateTime at;
};

// Parked logins by normalised host, in memory only, at most one per host. A
// parked login is valid for 180 s (exactly 180 s still counts). Any browser
// can offer logins for as many hosts as it likes, so the parked ones are
// bounded in count and in bytes: parking sweeps out the expired ones and then
// drops the oldest until the new one fits. A dropped login answers like an
// expired one. Safe from any thread: the lock is held only for the dictionary
// operation.
class ParkedSaves {
public:
    static constexpr qint64 validSeconds = 180;
    static constexpr qsizetype maxCount = 32;
    static constexpr qsizetype maxBytes = 4 * 1024 * 1024;

    // Parks save under host, replacing an earlier one for it. A login larger
    // than maxBytes on its own is not parked.
    void park(const QString& host, ParkedSave save);
    // The valid login for host, left parked; an expired one is removed.
    std::optional<ParkedSave> peek(const QString& host, const QDateTime& now = QDateTime::currentDateTimeUtc());
    // The valid login for host, removed.
    std::optional<ParkedSave> take(const QString& host, const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Removes every expired login.
    void sweep(const QDateTime& now = QDateTime::currentDateTimeUtc());
    void clear();

    qsizetype count() const;
    // What the parked logins hold: the text of hosts, user names and passwords.
    qsizetype bytes() const;

private:
    static qsizetype sizeOf(const QString& host, const ParkedSave& save);
    void sweepLocked(const QDateTime& now);

    mutable std::mutex m_mutex;
    QHash<QString, ParkedSave> m_saves;
    qsizetype m_bytes = 0;
};

} // namespace vorel
