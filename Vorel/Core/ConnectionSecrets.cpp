/*
 * Maps a SecretField to its text in the struct and to its account name in the keyring, so callers
 * can loop over the fields.
 */
#include "Core/ConnectionSecrets.h"

#include "Core/JsonCoders.h"

namespace vorel {

const QString& ConnectionSecrets::value(SecretField field) const
{
    switch (field) {
    case SecretField::password: return password;
    case SecretField::passphrase: return passphrase;
    case SecretField::privateKey: return privateKey;
    case SecretField::gatewayPassword: return gatewayPassword;
    }
    return password;
}

QString& ConnectionSecrets::value(SecretField field)
{
    // Reuses the switch of the const overload. Casting const away is valid because this overload
    // runs only on a non-const object.
    return const_cast<QString&>(std::as_const(*this).value(field));
}

QString ConnectionSecrets::account(const QUuid& connectionId, SecretField field)
{
    const char* suffix = ".password";
    switch (field) {
    case SecretField::password: suffix = ".password"; break;
    case SecretField::passphrase: suffix = ".passphrase"; break;
    case SecretField::privateKey: suffix = ".privateKey"; break;
    case SecretField::gatewayPassword: suffix = ".gatewayPassword"; break;
    }
    // Stored items are found by this exact name, so a changed suffix would leave existing secrets
    // behind.
    return json::uuidString(connectionId) + QLatin1String(suffix);
}

} // namespace vorel
