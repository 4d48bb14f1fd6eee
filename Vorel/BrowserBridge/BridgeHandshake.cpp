/*
 * Decodes a connection's opening frame in one pass and returns nothing at the first check that
 * fails, so a caller never sees a half-filled handshake.
 */
#include "BrowserBridge/BridgeHandshake.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vorel {

std::optional<BridgeHandshake> BridgeHandshake::parse(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("_handshake"))) return std::nullopt;
    const QJsonValue browser = object.value(QLatin1String("browser"));
    if (!browser.isString() || browser.toString().isEmpty()) return std::nullopt;
    BridgeHandshake handshake;
    handshake.browser = browser.toString();
    const QJsonValue bundleId = object.value(QLatin1String("bundleId"));
    // A missing or non-string bundleId is no error: the optional stays empty and the handshake
    // still succeeds.
    if (bundleId.isString()) handshake.bundleId = bundleId.toString();
    return handshake;
}

} // namespace vorel
