#include "Vault/VaultImportReport.h"

#include <QCoreApplication>
#include <QStringList>

namespace vorel {

QString VaultImportReport::message() const
{
    QStringList lines;
    lines.append(QCoreApplication::translate("VaultImport", "Imported %1 items.").arg(imported));
    if (alreadyPresent >= 1)
        lines.append(QCoreApplication::translate("VaultImport", "%1 were already in your vault.").arg(alreadyPresent));
    if (notChecked >= 1)
        lines.append(QCoreApplication::translate("VaultImport",
                                                 "%1 items could not be compared with the vault and were skipped")
                         .arg(notChecked));
    if (notStored >= 1)
        lines.append(
            QCoreApplication::translate("VaultImport", "%1 items could not be stored in the keyring").arg(notStored));
    // Items left out are still only in the export file: it must not be
    // deleted on our advice while any are.
    if (imported >= 1 && notChecked == 0 && notStored == 0)
        lines.append(QCoreApplication::translate("VaultImport",
                                                 "Delete the export file now: it holds your passwords in plain text."));
    return lines.join(QStringLiteral("\n\n"));
}

} // namespace vorel
