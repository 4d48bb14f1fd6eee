#pragma once

#include "Assistant/AssistantTarget.h"
#include "Assistant/GatewayError.h"
#include "Assistant/PlannedCommand.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorel {

class ChatCompletionStream;
class KeyringWorker;
struct KeychainRead;
class PlanRunner;
class VorelGateway;

// One assistant conversation: its turns, the request being typed, whether a
// request is in flight and the auto-run choice. Each session owns one and is
// its owner (held weakly): the only session its commands are typed into. The
// main window keeps one without an owner, which runs nothing. Lives in memory
// only; main thread only.
class AIChatModel : public QObject {
    Q_OBJECT

public:
    struct Turn {
        QUuid id;
        QString prompt;                  // the request, trimmed
        QList<PlannedCommand> commands;  // parsed when the reply is complete (shell sessions)
        QString rawReply;                // grows with every piece
        std::optional<QString> error;

        bool operator==(const Turn&) const = default;
    };

    enum class Field { turns, input, sending, autoRun, running };

    static const QString linuxRequestPrompt;
    static const QString windowsRequestPrompt;
    static const QString requestSeparator;
    static const QString commandSystemPrompt;
    static const QString defaultCustomModel;

    static QString settingsNeededText();
    static QString builtInNotSetUpText();
    static QString keyringFailedText();
    static QString autoRunNeedsIntegrationText();

    // The gateway and the keyring worker must outlive the model.
    AIChatModel(VorelGateway& gateway, KeyringWorker& keyring, QObject* parent = nullptr);
    ~AIChatModel() override;

    const QList<Turn>& turns() const { return m_turns; }
    const QString& input() const { return m_input; }
    void setInput(const QString& text);
    bool sending() const { return m_sending; }
    bool autoRun() const { return m_autoRun; }
    // Written back to "vorel.aiAutoRun" at once.
    void setAutoRun(bool on);

    // The session this conversation belongs to.
    void setOwner(std::weak_ptr<AssistantTarget> owner);
    std::shared_ptr<AssistantTarget> owner() const { return m_owner.lock(); }
    // An owning session is there and connected: Run and Run all may type.
    bool canRun() const;
    // The owner is a remote desktop: replies are chat, never plans.
    bool ownerIsRemoteDesktop() const;
    // What the auto-run bar says about this session, when it cannot auto-run.
    std::optional<QString> autoRunNote() const;

    // Sends the input as a new turn (see the rules in the source).
    void send();
    void failTurn(const QUuid& turnId, const QString& text);
    // Empties turns and input, and stops the reply and any run in progress.
    void clearConversation();

    // Types one command into the owner (dangerous ones after the view's confirmation).
    void runCommand(const PlannedCommand& command, const QString& prompt);
    // Types the turn's safe commands into the owner.
    void runAll(const QUuid& turnId);
    bool running() const;
    void stopRunning();
    // The owner's shell state or connection may have changed.
    void shellStateChanged();

Q_SIGNALS:
    void changed(AIChatModel::Field field);

private:
    Turn* findTurn(const QUuid& id);
    void startCustom(const QUuid& turnId, const QString& request, bool isWindows);
    void startBuiltIn(const QUuid& turnId, const QString& request, bool isWindows);
    void consume(const QUuid& turnId, bool isWindows, ChatCompletionStream* stream);
    void endSending(const QUuid& turnId);
    bool stillSending(const QUuid& turnId) const { return m_sending && m_activeTurn == turnId; }
    void autoRunLatest();
    void startRun(const Turn& turn, bool automatic);
    void report(const QString& prompt, const QString& command);
    // Reads one of the assistant's secrets on the keyring worker; a keyring
    // that does not answer in time counts as a failed read.
    void readSecret(const QString& account, std::function<void(const KeychainRead&)> done);

    VorelGateway& m_gateway;
    KeyringWorker& m_keyring;
    std::weak_ptr<AssistantTarget> m_owner;
    std::unique_ptr<PlanRunner> m_runner;
    QPointer<ChatCompletionStream> m_stream;
    QList<Turn> m_turns;
    QString m_input;
    bool m_sending = false;
    bool m_autoRun = false;
    QUuid m_activeTurn;
};

} // namespace vorel
