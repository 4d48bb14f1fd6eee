#pragma once

#include "BrowserBridge/RequestDispatcher.h"
#include "BrowserBridge/VaultStoreBrowserVault.h"
#include "Vault/VaultStore.h"

#include <QJsonObject>

#include <memory>
#include <vector>

namespace vorel {

// The real vault behind the bridge, with the user's side of consent played by
// a script: each prompt is recorded and answered as `answer` says. A prompt
// that allows grace passes without asking while `graceOpen` holds, as the
// vault's grace period lets it; an approval opens the grace period.
class ScriptedConsentVault : public VaultStoreBrowserVault {
public:
    enum class Answer { approve, refuse, hold };
    struct Prompt {
        QString reason;
        bool allowGrace = false;
        bool withdrawn = false;
        SecretDone answer; // set while held
        QUuid id;
    };

    using VaultStoreBrowserVault::VaultStoreBrowserVault;

    std::function<void()> revealSecret(const QUuid& id, const QString& reason, bool allowGrace,
                                       SecretDone done) override;
    // Answers the held prompt now, as a user would after its wait.
    void answerHeld(std::size_t index, bool approve);

    Answer answer = Answer::approve;
    bool graceOpen = false;
    std::vector<std::shared_ptr<Prompt>> prompts;
};

// Sends one request body through the dispatcher from a connection thread of
// its own, keeping the main thread's event loop running meanwhile, and
// returns the decoded reply (empty when the connection would end unanswered).
QJsonObject request(RequestDispatcher& dispatcher, const QByteArray& body, const QString& browser = "Firefox");
QJsonObject request(RequestDispatcher& dispatcher, const QJsonObject& body, const QString& browser = "Firefox");

// Runs the main thread's events for a moment (queued work of the bridge).
void drainEvents();

// An entry saved in the vault with its secret.
VaultItem addEntry(VaultStore& store, const QString& name, const QString& url, const QString& secret,
                   VaultKind kind = VaultKind::password, const QString& username = {});

QString idText(const VaultItem& item);

} // namespace vorel
