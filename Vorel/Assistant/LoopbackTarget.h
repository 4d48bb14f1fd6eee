#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace vorel {

// Where a request that carries the user's key may go over plain http: only to
// this computer. A name is no proof of that (an /etc/hosts line can point
// "anything.localhost" at another computer), so the host is resolved first,
// every address must be loopback, and the request is then sent to the address
// that was checked, so that no second resolution can send it elsewhere.
class LoopbackTarget {
public:
    // The address to connect to when every one of `addresses` is loopback
    // (an IPv4 one when there is one: local services often listen on
    // 127.0.0.1 only, while "localhost" tends to resolve to ::1 first); none
    // when there is no address or any is not loopback.
    static std::optional<QHostAddress> checkedAddress(const QList<QHostAddress>& addresses);

    // `url` aimed at `address`, everything else unchanged.
    static QUrl pinned(const QUrl& url, const QHostAddress& address);
    // The Host header of `url` as the user wrote it: the host, and the port
    // when one is given.
    static QByteArray hostHeader(const QUrl& url);

    // Resolves the host of `url` without blocking the calling thread (Qt's
    // lookup pool does the work) and calls `done` on `context`'s thread with
    // the checked address, or none. Nothing is called once `context` is gone.
    static void resolve(const QUrl& url, QObject* context, std::function<void(std::optional<QHostAddress>)> done);
};

} // namespace vorel
