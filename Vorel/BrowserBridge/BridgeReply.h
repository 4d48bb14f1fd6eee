#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace vorel {

// Replies of the browser socket: JSON objects with "ok", an error code on
// failure, and the application's version and protocol number on every one.
class BridgeReply {
public:
    BridgeReply() = delete;

    static QJsonObject success(QJsonObject fields = {});
    static QJsonObject failure(const QString& error);
    // {"ok": false} without an error code: every refusal of "copy".
    static QJsonObject plainFailure();

    // Adds "protocol" 1 and "appVersion", overriding keys of those names, and
    // serialises compactly.
    static QByteArray encode(QJsonObject reply);
};

} // namespace vorel
