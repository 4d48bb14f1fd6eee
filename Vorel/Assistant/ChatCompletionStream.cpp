/*
 * Turns a network reply into pieces of text and a single ending. The reply's signals lead to the
 * status check, then the bytes pass through the line reader, and each line is decoded and its text
 * emitted at once. Both endings, finish and fail, set m_done, then let go of the transfer, and
 * only then emit, so whatever a receiver triggers finds the stream already done.
 */
#include "Assistant/ChatCompletionStream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>

namespace vorel {

ChatCompletionStream::ChatCompletionStream(QNetworkReply* reply, QObject* parent)
    : QObject(parent)
{
    start(reply);
}

ChatCompletionStream::ChatCompletionStream(QObject* parent)
    : QObject(parent)
{
}

ChatCompletionStream* ChatCompletionStream::awaitingRequest(QObject* parent)
{
    return new ChatCompletionStream(parent);
}

void ChatCompletionStream::start(QNetworkReply* reply)
{
    m_reply = reply;
    reply->setParent(this);
    if (m_done) {
        stopTransfer();
        return;
    }
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { checkStatus(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { readAvailable(); });
    connect(reply, &QNetworkReply::finished, this, [this] { handleFinished(); });
}

void ChatCompletionStream::refuse(const GatewayError& error)
{
    fail(error);
}

ChatCompletionStream::ChatCompletionStream(const GatewayError& early, QObject* parent)
    : QObject(parent)
{
    // Deferred so that the creator can connect to failed() before it is emitted. Destroying the
    // stream first drops the call, and a cancel in between makes fail do nothing.
    QTimer::singleShot(0, this, [this, early] { fail(early); });
}

ChatCompletionStream::~ChatCompletionStream()
{
    m_done = true;
    stopTransfer();
}

void ChatCompletionStream::cancel()
{
    m_done = true;
    stopTransfer();
}

void ChatCompletionStream::stopTransfer()
{
    if (!m_reply) return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    // Disconnected before the abort, because abort makes the reply emit finished, which would lead
    // back into handleFinished. The reply is deleted later rather than here, since this can run
    // inside one of its own signals.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

// The status decides at the response head: 429 and everything outside
// 200-299 end the stream without reading the body. A response that is not
// HTTP has no status and is read like a successful one.
bool ChatCompletionStream::checkStatus()
{
    if (m_done || !m_reply) return false;
    if (m_statusChecked) return true;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return true; // not there yet, or not HTTP: decided by what follows
    m_statusChecked = true;
    const qint64 code = status.toLongLong();
    if (code == 429) {
        fail(GatewayError::quotaExceeded());
        return false;
    }
    if (code < 200 || code > 299) {
        fail(GatewayError::server(code));
        return false;
    }
    return true;
}

void ChatCompletionStream::readAvailable()
{
    if (!checkStatus()) return;
    const QByteArray bytes = m_reply->readAll();
    for (const QByteArray& line : m_lines.feed(bytes)) {
        handleLine(line);
        // The line may have ended the stream, or a receiver of piece() may have cancelled it; the
        // lines left in this batch must then stay undelivered.
        if (m_done) return;
    }
    if (m_lines.overflowed()) fail(GatewayError::replyTooLarge());
}

void ChatCompletionStream::handleLine(QByteArrayView line)
{
    const EventLine event = decodeEventLine(line);
    // Noted before the kind is looked at, because a chunk can give the reason without any content
    // and then counts as `nothing`.
    if (event.finishReason) m_sawFinishReason = true;
    if (event.kind == EventLine::Kind::done) {
        m_sawEndMarker = true;
        finish();
        return;
    }
    if (event.kind != EventLine::Kind::piece) return;
    m_replyBytes += event.piece.toUtf8().size();
    // The piece that crosses the limit is dropped whole: with 1,048,570 bytes counted, a 10-byte
    // piece makes 1,048,580, above 1,048,576, so the stream fails without emitting it.
    if (m_replyBytes > maxReplyBytes) {
        fail(GatewayError::replyTooLarge());
        return;
    }
    Q_EMIT piece(event.piece);
}

ChatCompletionStream::EventLine ChatCompletionStream::decodeEventLine(QByteArrayView line)
{
    if (!line.startsWith("data:")) return {};
    QByteArrayView rest = line.sliced(5);
    while (!rest.isEmpty() && (rest.front() == ' ' || rest.front() == '\t')) rest = rest.sliced(1);
    while (!rest.isEmpty() && (rest.back() == ' ' || rest.back() == '\t')) rest.chop(1);
    if (rest == "[DONE]") return {EventLine::Kind::done, {}, false};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(rest.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
    const QJsonValue choices = document.object().value(QStringLiteral("choices"));
    if (!choices.isArray()) return {};
    const QJsonArray list = choices.toArray();
    if (list.isEmpty()) return {};
    // Every choice must carry a delta object for the chunk to count.
    for (const QJsonValue& choice : list)
        if (!choice.isObject() || !choice.toObject().value(QStringLiteral("delta")).isObject()) return {};
    const QJsonObject first = list.first().toObject();
    // Read only to tell a finished reply from a cut one; null while it goes on.
    const bool finishReason = first.value(QStringLiteral("finish_reason")).isString();
    const QJsonValue content = first.value(QStringLiteral("delta")).toObject().value(QStringLiteral("content"));
    // Absent or null: no text; any other type fails the chunk.
    if (content.isUndefined() || content.isNull()) return {EventLine::Kind::nothing, {}, finishReason};
    if (!content.isString()) return {};
    return {EventLine::Kind::piece, content.toString(), finishReason};
}

void ChatCompletionStream::handleFinished()
{
    if (m_done || !m_reply) return;
    // The status goes before the transport error because Qt also sets an error for HTTP failures;
    // a 404 is thus reported as server(404) and not as a transport problem.
    if (!checkStatus()) return;
    if (m_reply->error() != QNetworkReply::NoError) {
        fail(GatewayError::transport(m_reply->errorString()));
        return;
    }
    // Bytes may still be buffered when the reply finishes, so they are read before the rest is
    // taken. A last line without a line break is then handled like the others, and a body that
    // ends without the end marker still finishes the stream.
    readAvailable();
    if (m_done) return;
    const QByteArray rest = m_lines.takeRest();
    if (!rest.isEmpty()) handleLine(rest);
    if (!m_done) finish();
}

void ChatCompletionStream::finish()
{
    if (m_done) return;
    m_done = true;
    stopTransfer();
    Q_EMIT finished();
}

void ChatCompletionStream::fail(const GatewayError& error)
{
    if (m_done) return;
    m_done = true;
    stopTransfer();
    Q_EMIT failed(error);
}

} // namespace vorel
