#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

namespace vorel {

// What the Safari extension's native side does with one message from the
// extension's scripts: relay it to the application's socket (handshake,
// message, one reply) and hand back the reply, or an answer of its own when
// that fails. No state survives a message.
class SafariWebExtensionHandler {
public:
    enum class BridgeError { socket, connect, write, decode, pathTooLong };
    static constexpr std::uint32_t maxReplyLength = 4194304;

    // A relay failure: one of ours, or the JSON parser's own description.
    struct Failure {
        std::optional<BridgeError> error;
        QString description;
        QString detail() const;
    };

    // The answer for one message as Safari delivered it (any JSON value, or
    // nothing when the request carried none).
    static QJsonObject handle(const std::optional<QJsonValue>& message);
    static std::variant<QJsonObject, Failure> relay(const QJsonObject& message, const QString& socketPath);

    // The app-group container's socket: there is none on this platform.
    static std::optional<QString> groupSocketPath();
    static std::optional<QString> appSupportSocketPath();

    static QString detailText(BridgeError error);
    static QString caseName(BridgeError error);
};

} // namespace vorel
