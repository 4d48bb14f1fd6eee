#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

class QNetworkReply;

namespace vorel {

// The daily sign of life: with usage statistics on and at most once per 24
// hours, one post of the random installation identifier, the application and
// system versions and the distribution. Nothing is shown and nothing waits.
class UsagePing {
public:
    UsagePing() = delete;

    // Sends the ping when it is due at `start` and returns its reply (owned by
    // `owner`), or null when nothing was sent. A 2xx answer stores `start`
    // under "vorel.lastUsagePing"; anything else stores nothing, so the next
    // start tries again.
    static QNetworkReply* sendIfDue(const QDateTime& start, QObject* owner, const QUrl& url = QUrl());
    static void handleReply(QNetworkReply& reply, const QDateTime& start);

    static QJsonObject payload();
    static bool isDue(const QDateTime& start);
    static QString lastPingKey() { return QStringLiteral("vorel.lastUsagePing"); }
};

} // namespace vorel
