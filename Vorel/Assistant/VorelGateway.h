#pragma once

#include "Assistant/ChatMessage.h"
#include "Assistant/PlannedCommand.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace vorel {

class ChatCompletionStream;

// The assistant's only contact with language-model services, and the rules
// that turn a reply into runnable commands. Requests go through its own
// network manager, so transfers run in Qt's network thread and their results
// come back on the thread that owns the gateway (the main thread).
class VorelGateway : public QObject {
    Q_OBJECT

public:
    // The built-in service's base URL from the build setting, an https URL
    // whose path is "/v1"; none when this build has no built-in service.
    static const std::optional<QUrl>& baseURL();
    // The built-in endpoints: the base URL with one path component added.
    static QUrl appending(const QUrl& base, const QString& component);

    explicit VorelGateway(QObject* parent = nullptr);
    // A gateway whose built-in service is at `base` instead.
    VorelGateway(std::optional<QUrl> base, QObject* parent);
    ~VorelGateway() override;

    const std::optional<QUrl>& builtInBase() const { return m_base; }

    // Sends one streamed chat-completions request. The stream is a child of
    // `owner`, so it stops with it; the key goes as the bearer credential.
    // Over plain http it goes only to this computer: the host is resolved
    // first (off this thread) and must have loopback addresses only, the
    // request goes to the address checked and through no proxy; otherwise
    // the stream fails with insecureKey before anything is sent.
    ChatCompletionStream* streamChatCompletion(const QUrl& url, const QString& apiKey,
        const QMap<QString, QString>& headers, const QString& model, const QList<ChatMessage>& messages,
        QObject* owner);

    // Asks the built-in service for its system prompt; `done` gets the text,
    // or nothing on any problem, on the gateway's thread (not when `context`
    // is gone by then).
    void fetchBrainPrompt(const QString& credential, QObject* context,
        std::function<void(std::optional<QString>)> done);

    // The system prompt in the built-in service's reply: a JSON object whose
    // values are all texts, with a non-empty "system"; nothing otherwise.
    static std::optional<QString> brainPromptFrom(const QByteArray& body);

    // Posts what the user ran; nobody waits for or sees the outcome.
    void reportLearning(const QString& credential, const QString& prompt, const QStringList& commands,
        const QString& provider);

    // Turns a reply into commands, one per surviving line, in order.
    static QList<PlannedCommand> parsePlannedCommands(const QString& text);
    // A planned command with control characters removed (a tab becomes a
    // space), so that typing it can send no key of its own, and with the
    // bidirectional embeddings, overrides and isolates removed, so that it
    // reads on screen as the shell will read it.
    static QString withoutControlCharacters(const QString& text);
    // The text up to and including its last line break (as the plan parser
    // breaks lines); empty when it has none.
    static QString completeLines(const QString& text);

    static constexpr int chatTimeoutMs = 120'000;
    static constexpr int brainTimeoutMs = 10'000;
    static constexpr int learnTimeoutMs = 60'000;

private:
    std::optional<QUrl> m_base;
    std::unique_ptr<QNetworkAccessManager> m_network;
    // For plain http to this computer: never through a proxy, which would
    // carry the key off it.
    std::unique_ptr<QNetworkAccessManager> m_direct;
};

} // namespace vorel
