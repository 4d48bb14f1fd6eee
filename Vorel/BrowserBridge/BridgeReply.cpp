/*
 * Makes the bridge's JSON replies in two steps: one method builds the object, then encode stamps
 * and serialises it.
 */
#include "BrowserBridge/BridgeReply.h"

#include <QJsonDocument>

namespace vorel {

QJsonObject BridgeReply::success(QJsonObject fields)
{
    // Inserted last, so an "ok" among the caller's fields is overwritten.
    fields.insert(QStringLiteral("ok"), true);
    return fields;
}

QJsonObject BridgeReply::failure(const QString& error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonObject BridgeReply::plainFailure()
{
    return {{QStringLiteral("ok"), false}};
}

QByteArray BridgeReply::encode(QJsonObject reply)
{
    reply.insert(QStringLiteral("protocol"), 1);
    reply.insert(QStringLiteral("appVersion"), QStringLiteral(VOREL_VERSION));
    const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    // The server's connection loop hangs up on an empty reply, so a minimal refusal takes its
    // place.
    return bytes.isEmpty() ? QByteArrayLiteral("{\"ok\":false}") : bytes;
}

} // namespace vorel
