#pragma once

#include "Core/SSHConnection.h"

#include <QList>
#include <QString>

namespace vorel {

// The names offered when saving a backup. A connection's title may hold
// anything, so it is made safe as a single file name first: "/", NUL and
// other control characters become "-", and leading dots go (no hidden file,
// no "." or ".."); nothing left gives the general name.
class BackupFileName {
public:
    static inline const QString general = QStringLiteral("Vorel-Backup.vorel");
    static inline const QString vault = QStringLiteral("Vorel-Vault.vorel");
    static inline const QString everything = QStringLiteral("Vorel-Connections.vorelbackup");

    // The title of the only target plus ".vorel"; the general name for any
    // other number of targets.
    static QString forConnections(const QList<SSHConnection>& targets);
    // `stem` followed by ".vorel", cleaned as above.
    static QString fromStem(const QString& stem);
};

} // namespace vorel
