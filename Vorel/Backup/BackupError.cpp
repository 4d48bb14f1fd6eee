/*
 * Supplies the texts of both backup exceptions: what() gets UTF-8 fixed at construction, while
 * description() looks a BackupError's text up again on each call and BackupFailure hands back its
 * stored QString.
 */
#include "Backup/BackupError.h"

#include <QCoreApplication>

namespace vorel {

namespace {

QString caseText(BackupError::Case kind)
{
    switch (kind) {
    case BackupError::Case::invalidFile:
        return QCoreApplication::translate("BackupError", "This is not a valid Vorel backup file.");
    case BackupError::Case::wrongPasswordOrCorrupt:
        return QCoreApplication::translate("BackupError", "Wrong password or the backup file is corrupted.");
    }
    // With no default label above, a compiler can warn about a case without a text.
    return {};
}

} // namespace

BackupError::BackupError(Case kind) : std::runtime_error(caseText(kind).toStdString()), m_case(kind) {}

QString BackupError::description() const
{
    return caseText(m_case);
}

BackupFailure::BackupFailure(const QString& description)
    : std::runtime_error(description.toStdString()), m_description(description)
{
}

} // namespace vorel
