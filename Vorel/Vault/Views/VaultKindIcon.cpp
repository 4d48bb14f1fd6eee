#include "Vault/Views/VaultKindIcon.h"

namespace vorel {

QIcon vaultKindIcon(VaultKind kind)
{
    switch (kind) {
    case VaultKind::password: return QIcon::fromTheme(QStringLiteral("object-locked"));
    case VaultKind::sshKey: return QIcon::fromTheme(QStringLiteral("dialog-password"));
    case VaultKind::apiKey: return QIcon::fromTheme(QStringLiteral("text-x-script"));
    case VaultKind::note: return QIcon::fromTheme(QStringLiteral("text-x-generic"));
    }
    return {};
}

} // namespace vorel
