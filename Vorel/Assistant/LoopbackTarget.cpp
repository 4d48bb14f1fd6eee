/*
 * Turns a URL's host into one checked loopback address and builds the two parts of a request that
 * then differ: the URL aimed at that address and the Host header with the original name. resolve()
 * passes the lookup's result through checkedAddress(), and a failed lookup gives none.
 */
#include "Assistant/LoopbackTarget.h"

#include <QHostInfo>
#include <QObject>

#include <algorithm>

namespace vorel {

std::optional<QHostAddress> LoopbackTarget::checkedAddress(const QList<QHostAddress>& addresses)
{
    // all_of is true for an empty list, so without this line first() below would be reached with
    // no element.
    if (addresses.isEmpty()) return std::nullopt;
    if (!std::all_of(addresses.begin(), addresses.end(), [](const QHostAddress& a) { return a.isLoopback(); }))
        return std::nullopt;
    const auto ipv4 = std::find_if(addresses.begin(), addresses.end(),
        [](const QHostAddress& a) { return a.protocol() == QAbstractSocket::IPv4Protocol; });
    return ipv4 != addresses.end() ? *ipv4 : addresses.first();
}

QUrl LoopbackTarget::pinned(const QUrl& url, const QHostAddress& address)
{
    QUrl target = url;
    QHostAddress plain = address;
    plain.setScopeId({}); // a loopback address needs no interface
    target.setHost(plain.toString());
    return target;
}

QByteArray LoopbackTarget::hostHeader(const QUrl& url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 literal
    QByteArray header = host.toUtf8();
    if (url.port() != -1) header += ':' + QByteArray::number(url.port());
    return header;
}

void LoopbackTarget::resolve(const QUrl& url, QObject* context, std::function<void(std::optional<QHostAddress>)> done)
{
    QHostInfo::lookupHost(url.host(), context, [done = std::move(done)](const QHostInfo& info) {
        done(info.error() == QHostInfo::NoError ? checkedAddress(info.addresses()) : std::nullopt);
    });
}

} // namespace vorel
