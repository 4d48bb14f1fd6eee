#pragma once

#include <QString>

#include <stdexcept>

namespace vorel {

// Why a backup file could not be opened. Only the file itself decides
// between the two: a file that is not ours is `invalidFile`, anything that
// goes wrong once its key is derived is `wrongPasswordOrCorrupt`.
class BackupError : public std::runtime_error {
public:
    enum class Case { invalidFile, wrongPasswordOrCorrupt };

    explicit BackupError(Case kind);

    Case kind() const { return m_case; }
    // The localized text the user sees.
    QString description() const;

private:
    Case m_case;
};

// A backup that could not be made or restored for a reason outside the file
// format: the random source failed, a secret could not be read from the
// keyring, the file could not be written, the user cancelled. Carries the
// text the user sees.
class BackupFailure : public std::runtime_error {
public:
    explicit BackupFailure(const QString& description);
    QString description() const { return m_description; }

private:
    QString m_description;
};

// Thrown when a run was cancelled before it wrote or applied anything.
class BackupCancelled : public std::runtime_error {
public:
    BackupCancelled() : std::runtime_error("backup cancelled") {}
};

} // namespace vorel
