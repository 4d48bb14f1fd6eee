#pragma once

// For Qt test programs: vault changes that go through the keyring worker,
// made and waited for as a test needs them in sequence.
#include "Vault/VaultStore.h"
#include "support/SpinUntil.h"

#include <functional>
#include <optional>

namespace vorel::test {

inline VaultWriteResult upsertAndWait(VaultStore& vault, const VaultItem& item, const QString& secret,
                                      bool keepDate = false)
{
    std::optional<VaultWriteResult> result;
    vault.upsert(item, secret, keepDate, nullptr, [&](const VaultWriteResult& r) { result = r; });
    spinUntil([&] { return result.has_value(); });
    return result.value_or(VaultWriteResult::refused(QStringLiteral("no answer")));
}

// Refused with "no such entry" when the store did not take the seed at all.
inline VaultWriteResult setTOTPAndWait(VaultStore& vault, const QString& seed, const QUuid& id)
{
    std::optional<VaultWriteResult> result;
    if (!vault.setTOTP(seed, id, nullptr, [&](const VaultWriteResult& r) { result = r; }))
        return VaultWriteResult::refused(QStringLiteral("no such entry"));
    spinUntil([&] { return result.has_value(); });
    return result.value_or(VaultWriteResult::refused(QStringLiteral("no answer")));
}

inline VaultDeleteReport deleteAndWait(VaultStore& vault, const QUuid& id)
{
    std::optional<VaultDeleteReport> result;
    vault.deleteItem(id, nullptr, [&](const VaultDeleteReport& r) { result = r; });
    spinUntil([&] { return result.has_value(); });
    return result.value_or(VaultDeleteReport{});
}

// Waits until the store's keyring checks of loading have answered.
inline void waitUntilLoaded(const VaultStore& vault)
{
    spinUntil([&] { return !vault.loading(); });
}

} // namespace vorel::test
