#pragma once

#include "Core/Keychain.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vorel {

class KeyringWorker;

// One keyring item to copy: from the source account to the target account.
struct KeyringItemCopy {
    QString source;
    QString target;
};

// Copies the items on the keyring worker, in order, as one request: a source
// that has an item gets the same value under its target; a source without one
// is skipped. Nothing is moved or deleted. Targets that could not be written
// (the source could not be read, or the keyring refused the write, or did not
// answer in time) are logged. `done`, when given, runs on the main thread
// afterwards with those targets, or with nothing when the keyring did not
// answer; not at all once `context` is gone.
void copyKeyringItems(KeyringWorker& worker, QList<KeyringItemCopy> copies, KeychainAccessibility accessibility,
                      QObject* context, std::function<void(std::optional<QStringList> notCopied)> done = {});

} // namespace vorel
