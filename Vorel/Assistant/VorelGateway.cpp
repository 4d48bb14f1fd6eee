/*
 * Talks to chat services and to the optional built-in service, with the credential as a bearer
 * header on every request. Chat over plain http waits until its host is resolved to a loopback
 * address and then uses the manager without a proxy; all other requests leave at once through the
 * ordinary one. Chat answers arrive through the returned stream, the system prompt through a
 * callback, and a learning report has no answer. Without a base URL the last two send nothing.
 */
#include "Assistant/VorelGateway.h"

#include "Assistant/ChatCompletionStream.h"
#include "Assistant/LoopbackTarget.h"

#include <QNetworkProxy>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#ifndef VOREL_GATEWAY_BASE_URL
#define VOREL_GATEWAY_BASE_URL ""
#endif

namespace vorel {

namespace {

// The system prompt is a short text; anything larger is not one.
constexpr qint64 maxBrainBytes = 256 * 1024;

QNetworkRequest bearerRequest(const QUrl& url, const QString& credential, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + credential.toUtf8());
    // Counts time without any data moving, not the whole transfer, so a long streamed reply may
    // run on as long as pieces keep coming.
    request.setTransferTimeout(timeoutMs);
    // A redirect never carries the credential to another place.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

} // namespace

const std::optional<QUrl>& VorelGateway::baseURL()
{
    // Worked out once, at the first call. A malformed build setting ends the program there instead
    // of sending credentials to a wrong place.
    static const std::optional<QUrl> base = []() -> std::optional<QUrl> {
        const QString text = QStringLiteral(VOREL_GATEWAY_BASE_URL);
        if (text.isEmpty()) return std::nullopt;
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
            || url.path() != QLatin1String("/v1"))
            qFatal("VOREL_GATEWAY_BASE_URL must be an https URL whose path is /v1");
        return url;
    }();
    return base;
}

QUrl VorelGateway::appending(const QUrl& base, const QString& component)
{
    QUrl url = base;
    QString path = url.path();
    // Without the slash, "/v1" and "brain" would become "/v1brain" instead of "/v1/brain".
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

VorelGateway::VorelGateway(QObject* parent)
    : VorelGateway(baseURL(), parent)
{
}

VorelGateway::VorelGateway(std::optional<QUrl> base, QObject* parent)
    : QObject(parent)
    , m_base(std::move(base))
    , m_network(std::make_unique<QNetworkAccessManager>())
    , m_direct(std::make_unique<QNetworkAccessManager>())
{
    m_direct->setProxy(QNetworkProxy::NoProxy);
}

VorelGateway::~VorelGateway() = default;

ChatCompletionStream* VorelGateway::streamChatCompletion(const QUrl& url, const QString& apiKey,
    const QMap<QString, QString>& headers, const QString& model, const QList<ChatMessage>& messages, QObject* owner)
{
    QNetworkRequest request = bearerRequest(url, apiKey, chatTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Set last, so an entry named like one of the headers above replaces it, the bearer credential
    // included.
    for (auto it = headers.begin(); it != headers.end(); ++it) request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());

    QJsonArray list;
    for (const ChatMessage& message : messages) list.append(message.toJson());
    const QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("stream"), true},
        {QStringLiteral("messages"), list}};
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    if (url.scheme() != QLatin1String("http")) return new ChatCompletionStream(m_network->post(request, bytes), owner);

    // The caller gets its stream at once and may cancel it while the host is still being looked
    // up; the request is posted only later.
    ChatCompletionStream* stream = ChatCompletionStream::awaitingRequest(owner);
    // The lookup can end after the gateway is gone, hence the guarded pointer. The lambda is
    // mutable because it alters its own copy of the request.
    LoopbackTarget::resolve(url, stream,
        [gateway = QPointer<VorelGateway>(this), stream, url, request, bytes](std::optional<QHostAddress> address) mutable {
            if (stream->isDone()) return; // cancelled meanwhile
            if (!gateway) { // gone with its network managers: nothing can be sent
                stream->refuse(GatewayError::transport(QCoreApplication::translate("QNetworkReply", "Operation canceled")));
                return;
            }
            if (!address) {
                stream->refuse(GatewayError::insecureKey());
                return;
            }
            // With the checked address in the URL, no second lookup can lead elsewhere. The Host
            // header then has to name the original host, which the server would otherwise not see.
            request.setUrl(LoopbackTarget::pinned(url, *address));
            request.setRawHeader("Host", LoopbackTarget::hostHeader(url));
            stream->start(gateway->m_direct->post(request, bytes));
        });
    return stream;
}

void VorelGateway::fetchBrainPrompt(const QString& credential, QObject* context,
    std::function<void(std::optional<QString>)> done)
{
    if (!m_base) {
        // Queued, so that `done` never runs before this method returns, just as with a real
        // request.
        QMetaObject::invokeMethod(context, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    QNetworkReply* reply
        = m_network->get(bearerRequest(appending(*m_base, QStringLiteral("brain")), credential, brainTimeoutMs));
    reply->setParent(context); // gone with the asker, which also ends the transfer
    // Nothing is read before the end, so the bytes available are all that has come so far. Past
    // the limit the abort raises finished with an error, and the asker gets nothing.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > maxBrainBytes) reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done] {
        reply->deleteLater();
        // Other successful codes, such as 204, count as failures too.
        if (reply->error() != QNetworkReply::NoError
            || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
            done(std::nullopt);
            return;
        }
        done(brainPromptFrom(reply->readAll()));
    });
}

std::optional<QString> VorelGateway::brainPromptFrom(const QByteArray& body)
{
    // Malformed JSON gives a null document, which is not an object and is refused by the next
    // test.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::nullopt;
    // Every value must be a text for the answer to count.
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!it.value().isString()) return std::nullopt;
    // A missing "system" reads as an empty text and is refused below. The values "Hi" for system
    // and 2 for version fail earlier, since 2 is not a text.
    const QString system = object.value(QStringLiteral("system")).toString();
    if (system.isEmpty()) return std::nullopt;
    return system;
}

void VorelGateway::reportLearning(const QString& credential, const QString& prompt, const QStringList& commands,
    const QString& provider)
{
    if (!m_base) return;
    QNetworkRequest request = bearerRequest(appending(*m_base, QStringLiteral("learn")), credential, learnTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("prompt"), prompt},
        {QStringLiteral("commands"), QJsonArray::fromStringList(commands)}, {QStringLiteral("provider"), provider}};
    QNetworkReply* reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Nothing else keeps the reply, so it frees itself once finished, whether it succeeded or not.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

} // namespace vorel
