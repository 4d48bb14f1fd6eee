#pragma once

#include <QString>

namespace vorel {

// The assistant's two secrets in the keyring (read on the keyring worker).
class AssistantSecrets {
public:
    AssistantSecrets() = delete;

    // The user's API key for the custom service.
    static inline const QString customKeyAccount = QStringLiteral("ai.custom.key");
    // The bearer credential of the built-in service on this computer.
    static inline const QString serviceCredentialAccount = QStringLiteral("ai.vorel.credential");
};

} // namespace vorel
