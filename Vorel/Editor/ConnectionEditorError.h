#pragma once

#include "Core/ConnectionSecrets.h"

#include <QString>

namespace vorel {

// Why Save could not finish. The record is stored only when its secrets are;
// the editor stays open with the message so the user can unlock the keyring and save again.
class ConnectionEditorError {
public:
    enum class Kind { keyringRefused, keyringNoAnswer, vaultRefused };

    static ConnectionEditorError keyringRefused(SecretFields fields);
    // The keyring gave no answer in time.
    static ConnectionEditorError keyringNoAnswer();
    static ConnectionEditorError vaultRefused();

    Kind kind() const { return m_kind; }
    SecretFields fields() const { return m_fields; }
    const QString& localizedDescription() const { return m_text; }

private:
    ConnectionEditorError(Kind kind, SecretFields fields, QString text)
        : m_kind(kind), m_fields(fields), m_text(std::move(text)) {}

    Kind m_kind;
    SecretFields m_fields;
    QString m_text;
};

} // namespace vorel
