#pragma once

#include <QString>

namespace vorel {

// What one import of another password manager's export did. Each item is
// counted once: stored, found in the vault already (same login, same
// secret), skipped because the vault's own secret could not be read to
// compare, or not stored because the keyring refused it.
struct VaultImportReport {
    int imported = 0;
    int alreadyPresent = 0;
    int notChecked = 0;
    int notStored = 0;

    // The lines of the message the sidebar shows, an empty line between them.
    QString message() const;
};

} // namespace vorel
