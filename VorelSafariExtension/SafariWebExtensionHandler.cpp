/*
 * Relays one JSON message from the browser extension to the application over a Unix socket and
 * turns the outcome into a JSON answer. handle checks the message, chooses a socket path and calls
 * relay, which connects, sends a handshake frame and then the message, and reads one reply frame.
 * A failure travels back as a value in the variant, and handle logs it and answers app-unavailable
 * with a short detail. Each relay opens its own connection.
 */
#include "VorelSafariExtension/SafariWebExtensionHandler.h"

#include "BrowserLink/BridgeSocketPath.h"
#include "BrowserLink/FrameIO.h"
#include "BrowserLink/UniqueFd.h"

#include <QJsonDocument>
#include <QLoggingCategory>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSafariBridge, "com.kestrix.vorel.safari.bridge")

namespace vorel {

namespace {


using Failure = SafariWebExtensionHandler::Failure;
using BridgeError = SafariWebExtensionHandler::BridgeError;

// The bare case name becomes the description, which is what the log shows; the answer uses the
// text from detail() instead.
Failure failure(BridgeError error)
{
    return {error, SafariWebExtensionHandler::caseName(error)};
}

std::optional<Failure> sendFrame(const QJsonObject& object, int fd)
{
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (!writeAll(fd, encodeFrame(body.toStdString()))) return failure(BridgeError::write);
    return std::nullopt;
}

QJsonObject unavailable(const QString& detail)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("app-unavailable")},
            {QStringLiteral("detail"), detail}};
}

} // namespace

QString SafariWebExtensionHandler::Failure::detail() const
{
    // With no error case set, the description holds the JSON parser's text, and that text goes
    // into the answer.
    return error ? detailText(*error) : description;
}

QString SafariWebExtensionHandler::detailText(BridgeError error)
{
    // There is no default, so a compiler can warn when a new case has no text. The return after
    // the switch covers values outside the enum.
    switch (error) {
    case BridgeError::socket: return QStringLiteral("socket-failed");
    case BridgeError::connect: return QStringLiteral("connect-failed");
    case BridgeError::write: return QStringLiteral("write-failed");
    case BridgeError::decode: return QStringLiteral("decode-failed");
    case BridgeError::pathTooLong: return QStringLiteral("path-too-long");
    }
    return {};
}

QString SafariWebExtensionHandler::caseName(BridgeError error)
{
    switch (error) {
    case BridgeError::socket: return QStringLiteral("socket");
    case BridgeError::connect: return QStringLiteral("connect");
    case BridgeError::write: return QStringLiteral("write");
    case BridgeError::decode: return QStringLiteral("decode");
    case BridgeError::pathTooLong: return QStringLiteral("pathTooLong");
    }
    return {};
}

std::optional<QString> SafariWebExtensionHandler::groupSocketPath()
{
    return std::nullopt;
}

std::optional<QString> SafariWebExtensionHandler::appSupportSocketPath()
{
    const std::optional<std::string> path = bridgeSocketPath();
    if (!path) return std::nullopt;
    return QString::fromStdString(*path);
}

QJsonObject SafariWebExtensionHandler::handle(const std::optional<QJsonValue>& message)
{
    // A missing message or a value such as an array or a string is refused before a socket is
    // opened.
    if (!message || !message->isObject())
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("bad-request")}};
    std::optional<QString> path = groupSocketPath();
    if (!path) path = appSupportSocketPath();
    if (!path) return unavailable(QStringLiteral("no-socket-path"));
    std::variant<QJsonObject, Failure> reply = relay(message->toObject(), *path);
    if (auto* object = std::get_if<QJsonObject>(&reply)) return *object;
    const Failure& failed = std::get<Failure>(reply);
    // A refused connection is logged as "connect", while the answer's detail reads
    // "connect-failed".
    qCInfo(lcSafariBridge).noquote() << QStringLiteral("köprüye ulaşılamadı: %1").arg(failed.description);
    return unavailable(failed.detail());
}

std::variant<QJsonObject, Failure> SafariWebExtensionHandler::relay(const QJsonObject& message, const QString& socketPath)
{
    // SOCK_CLOEXEC keeps the descriptor out of programs this process may start.
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) return failure(BridgeError::socket);
    const std::string path = socketPath.toStdString();
    // A Unix socket address has a small fixed room for the path, so a path that does not fit ends
    // here, before connecting.
    const std::optional<sockaddr_un> address = unixSocketAddress(path);
    if (!address) return failure(BridgeError::pathTooLong);
    int connected;
    // A signal can interrupt connect without the application being unreachable, so EINTR tries
    // again and other errors end the loop.
    do {
        connected = ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
    } while (connected < 0 && errno == EINTR);
    if (connected < 0) return failure(BridgeError::connect);
    const QJsonObject handshake{{QStringLiteral("_handshake"), 1}, {QStringLiteral("browser"), QStringLiteral("Safari")},
                                {QStringLiteral("bundleId"), QStringLiteral("com.apple.Safari")}};
    // The handshake has to be first on the stream; if it cannot be written, the message is not
    // tried.
    if (std::optional<Failure> failed = sendFrame(handshake, socket.fd())) return *failed;
    if (std::optional<Failure> failed = sendFrame(message, socket.fd())) return *failed;
    // The limit of 4194304 bytes is 4 * 1024 * 1024. Getting no frame is reported as a decode
    // failure, the same as a reply of the wrong shape.
    const std::optional<std::string> body = readFrame(socket.fd(), maxReplyLength);
    if (!body) return failure(BridgeError::decode);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*body), &error);
    // Malformed JSON keeps the parser's own text and has no case, whereas valid JSON that is not
    // an object, such as [1], gives decode-failed below.
    if (error.error != QJsonParseError::NoError) return Failure{std::nullopt, error.errorString()};
    if (!document.isObject()) return failure(BridgeError::decode);
    return document.object();
}

} // namespace vorel
