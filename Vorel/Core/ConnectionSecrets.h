#pragma once

#include <QFlags>
#include <QString>
#include <QUuid>

#include <array>

namespace vorel {

// The four keyring items of one saved connection.
enum class SecretField { password = 1, passphrase = 2, privateKey = 4, gatewayPassword = 8 };
Q_DECLARE_FLAGS(SecretFields, SecretField)
Q_DECLARE_OPERATORS_FOR_FLAGS(SecretFields)

inline constexpr std::array<SecretField, 4> allSecretFields{
    SecretField::password, SecretField::passphrase, SecretField::privateKey, SecretField::gatewayPassword};

// The secrets of one connection. An empty text means there is no secret.
// `unreadable` marks the fields whose item exists but could not be read
// (locked keyring, denied access, no Secret Service): their text is empty,
// and storing these secrets leaves those items untouched, so a failed read
// never turns into a delete or an overwrite.
struct ConnectionSecrets {
    QString password;
    QString passphrase;
    QString privateKey;
    QString gatewayPassword;
    SecretFields unreadable;

    bool operator==(const ConnectionSecrets&) const = default;

    const QString& value(SecretField field) const;
    QString& value(SecretField field);
    bool anyUnreadable() const { return unreadable != SecretFields(); }

    // The keyring account of a field: the connection's upper-case UUID
    // string immediately followed by ".password", ".passphrase",
    // ".privateKey" or ".gatewayPassword".
    static QString account(const QUuid& connectionId, SecretField field);
};

} // namespace vorel
