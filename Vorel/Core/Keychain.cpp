/*
 * Forwards every keyring call to one shared SecretServiceKeychain and returns its result
 * unchanged.
 */
#include "Core/Keychain.h"

#include "Core/SecretServiceKeychain.h"

namespace vorel {

namespace {

const SecretServiceKeychain& keychain()
{
    // Built on the first call; C++ makes that initialization thread-safe, so callers on several
    // threads get the same instance.
    static const SecretServiceKeychain instance(keychainServiceName);
    return instance;
}

} // namespace

KeychainRead keychainRead(const QString& account) { return keychain().read(account); }

bool keychainSave(const QString& value, const QString& account, KeychainAccessibility accessibility)
{
    return keychain().save(value, account, accessibility);
}

bool keychainDelete(const QString& account) { return keychain().remove(account); }

std::optional<QDateTime> keychainModificationDate(const QString& account)
{
    return keychain().modificationDate(account);
}

} // namespace vorel
