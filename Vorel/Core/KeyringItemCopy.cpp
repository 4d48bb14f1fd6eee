/*
 * Packs a list of copies into a single request to the keyring worker and turns its outcome into a
 * log line and an optional callback. The first lambda runs on the worker's thread and uses only
 * its captures and the keychain it is given; the second gets the list of targets that failed.
 */
#include "Core/KeyringItemCopy.h"

#include "Core/KeyringWorker.h"
#include "Core/Log.h"
#include "Core/SecretServiceKeychain.h"

namespace vorel {

void copyKeyringItems(KeyringWorker& worker, QList<KeyringItemCopy> copies, KeychainAccessibility accessibility,
                      QObject* context, std::function<void(std::optional<QStringList> notCopied)> done)
{
    worker.perform<QStringList>(
        [copies = std::move(copies), accessibility](const SecretServiceKeychain& keychain) {
            QStringList notCopied;
            for (const KeyringItemCopy& copy : copies) {
                const KeychainRead read = keychain.read(copy.source);
                if (read.status == KeychainRead::Status::notFound) continue;
                // A failed read short-circuits the save, so the target is left as it was. One
                // failure does not end the loop: if the first of two targets is refused, the
                // second is still tried.
                if (read.failed() || !keychain.save(read.value, copy.target, accessibility)) notCopied.append(copy.target);
            }
            return notCopied;
        },
        context, [done = std::move(done)](std::optional<QStringList> notCopied) {
            if (!notCopied || !notCopied->isEmpty())
                log::write(log::Tag::vorel, QStringLiteral("Anahtarlık öğeleri kopyalanamadı: %1")
                                                .arg(notCopied ? notCopied->join(QStringLiteral(", "))
                                                               : QStringLiteral("anahtarlık yanıt vermedi")));
            if (done) done(std::move(notCopied));
        });
}

} // namespace vorel
