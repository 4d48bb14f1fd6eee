/*
 * Looks the secret up on the global thread pool and passes the result to `done` on the thread of
 * `context`.
 */
#include "Assistant/AssistantSecrets.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace vorel {

void AssistantSecrets::read(const QString& account, QObject* context, std::function<void(const KeychainRead&)> done)
{
    QtConcurrent::run([account] { return keychainRead(account); })
        .then(context, [done = std::move(done)](const KeychainRead& read) { done(read); });
}

} // namespace vorel
