#pragma once

#include "Assistant/GatewayError.h"
#include "Assistant/StreamLineReader.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;

namespace vorel {

// One streamed chat-completions reply: reads the event lines as they arrive
// and hands over each piece of text. Ends exactly once, with finished() or
// failed(), unless cancelled first; cancelling or destroying it aborts the
// transfer and reports nothing more. Lives on the thread of its network
// manager (the main thread); the transfer itself runs in Qt's network thread.
class ChatCompletionStream : public QObject {
    Q_OBJECT

public:
    // The most reply text one stream hands over, in UTF-8 bytes; past it the
    // stream fails with replyTooLarge and the transfer stops.
    static constexpr qsizetype maxReplyBytes = 1024 * 1024;

    // Takes the reply over (it becomes a child of the stream).
    ChatCompletionStream(QNetworkReply* reply, QObject* parent = nullptr);
    // A stream that fails on the next turn of the event loop without a request.
    ChatCompletionStream(const GatewayError& early, QObject* parent = nullptr);
    // A stream whose request is not sent yet: start() hands the transfer
    // over, or refuse() ends the stream without one.
    static ChatCompletionStream* awaitingRequest(QObject* parent);

    // Takes the reply over; when the stream was cancelled meanwhile, the
    // transfer is stopped at once.
    void start(QNetworkReply* reply);
    void refuse(const GatewayError& error);
    ~ChatCompletionStream() override;

    void cancel();
    bool isDone() const { return m_done; }
    // After finished(): the body ended without the end marker and no chunk
    // gave a reason for the reply's end, so the connection may have been cut
    // in the middle of a line. Some services never send the end marker but do
    // give the reason.
    bool endedUnconfirmed() const { return m_done && !m_sawEndMarker && !m_sawFinishReason; }

    // The text of one "data:" line: the piece it carries, none for lines
    // that carry nothing, or the end of the reply. `finishReason`: the
    // chunk's first choice says why the reply ends.
    struct EventLine {
        enum class Kind { nothing, piece, done } kind = Kind::nothing;
        QString piece;
        bool finishReason = false;
    };
    static EventLine decodeEventLine(QByteArrayView line);

Q_SIGNALS:
    void piece(const QString& text);
    void finished();
    void failed(const GatewayError& error);

private:
    explicit ChatCompletionStream(QObject* parent);
    bool checkStatus();
    void readAvailable();
    void handleLine(QByteArrayView line);
    void handleFinished();
    void finish();
    void fail(const GatewayError& error);
    void stopTransfer();

    QPointer<QNetworkReply> m_reply;
    StreamLineReader m_lines{maxReplyBytes + 4096};
    qsizetype m_replyBytes = 0;
    bool m_statusChecked = false;
    bool m_done = false;
    bool m_sawEndMarker = false;
    bool m_sawFinishReason = false;
};

} // namespace vorel
