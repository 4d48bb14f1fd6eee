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
// parked login is valid for 180 s (exactly 180 s still counts); expiry is
// applied when one is read. Safe from any thread: the lock is held only for
// the dictionary operation.
class ParkedSaves {
public:
    static constexpr qint64 validSeconds = 180;

    void park(const QString& host, ParkedSave save);
    // The valid login for host, left parked; an expired one is removed.
    std::optional<ParkedSave> peek(const QString& host, const QDateTime& now = QDateTime::currentDateTimeUtc());
    // The valid login for host, removed.
    std::optional<ParkedSave> take(const QString& host, const QDateTime& now = QDateTime::currentDateTimeUtc());
    void clear();

private:
    std::mutex m_mutex;
    QHash<QString, ParkedSave> m_saves;
};

} // namespace vorel
