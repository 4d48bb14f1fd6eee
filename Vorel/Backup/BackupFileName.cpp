/*
 * Derives a suggested file name from a connection title, replacing characters one for one before
 * leading dots are stripped: "../a" becomes "..-a", then "-a.vorel".
 */
#include "Backup/BackupFileName.h"

namespace vorel {

QString BackupFileName::forConnections(const QList<SSHConnection>& targets)
{
    return targets.size() == 1 ? fromStem(targets.first().title()) : general;
}

QString BackupFileName::fromStem(const QString& stem)
{
    QString cleaned;
    cleaned.reserve(stem.size());
    for (const QChar c : stem) {
        const bool unsafe = c == QLatin1Char('/') || c.category() == QChar::Other_Control;
        cleaned.append(unsafe ? QLatin1Char('-') : c);
    }
    qsizetype dots = 0;
    while (dots < cleaned.size() && cleaned.at(dots) == QLatin1Char('.')) ++dots;
    cleaned.remove(0, dots);
    // Only this test trims: " a " keeps its spaces, while "..." or blanks alone give the general
    // name.
    if (cleaned.trimmed().isEmpty()) return general;
    return cleaned + QStringLiteral(".vorel");
}

} // namespace vorel
