// Records of connections.json that shared an id: after loading gave the later
// ones new ids, each takes copies of what is kept beside its record under the
// old id, as a duplicate does.
#include "Core/ConnectionStore.h"

#include "Core/KeyringItemCopy.h"
#include "Core/Log.h"

namespace vorel {

// Nothing is moved or deleted: the first record keeps everything it had, and
// each later one gets its own copies of the four secrets, the icon and the OS
// hint. The file is written once, with the new ids; the secrets follow on the
// keyring worker, ahead of any later request made on the same worker.
void ConnectionStore::separateRenumbered(const QList<RenumberedRecord>& renumbered)
{
    log::write(log::Tag::vorel,
               QStringLiteral("connections.json içinde kimliği yinelenen %1 kayda yeni kimlik verildi").arg(renumbered.size()));
    QList<KeyringItemCopy> copies;
    for (const RenumberedRecord& record : renumbered) {
        copyCustomIcon(record.original, record.renumbered);
        const QString hint = m_osHints.value(json::uuidString(record.original));
        if (!hint.isEmpty()) setOSHint(record.renumbered, hint);
        for (SecretField field : allSecretFields)
            copies.append({ConnectionSecrets::account(record.original, field),
                           ConnectionSecrets::account(record.renumbered, field)});
    }
    save();
    copyKeyringItems(keyring(), std::move(copies), KeychainAccessibility::afterFirstUnlock, this);
}

} // namespace vorel
