#pragma once

#include "Core/Keychain.h"

#include <QObject>
#include <QString>

#include <functional>

namespace vorel {

// The assistant's two secrets in the keyring, read off the main thread.
class AssistantSecrets {
public:
    AssistantSecrets() = delete;

    // The user's API key for the custom service.
    static inline const QString customKeyAccount = QStringLiteral("ai.custom.key");
    // The bearer credential of the built-in service on this computer.
    static inline const QString serviceCredentialAccount = QStringLiteral("ai.vorel.credential");

    // Reads the account on a worker thread; `done` runs on the thread of
    // `context`, and not at all when `context` is gone by then.
    static void read(const QString& account, QObject* context, std::function<void(const KeychainRead&)> done);
};

} // namespace vorel
