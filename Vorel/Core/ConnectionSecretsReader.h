#pragma once

#include "Core/ConnectionSecrets.h"
#include "Core/KeyringWorker.h"
#include "Core/SSHConnection.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <vector>

namespace vorel {

class LinkedSecretSource;

// Reads what saved connections need to sign in: each connection's own four
// keyring items and, where it links to vault items instead, those items'
// secrets. Everything is read on the keyring worker in one request, so the
// main thread never waits on the keyring; the answer comes back there.
class ConnectionSecretsReader {
public:
    struct Result {
        // One per connection asked for, in the same order.
        std::vector<ConnectionSecrets> secrets;
        // The keyring gave no answer in time: every field is unreadable.
        bool timedOut = false;
        QString message() const { return timedOut ? KeyringWorker::noAnswerSentence() : QString(); }
    };

    // `linked` may be null (no vault): links are then ignored.
    ConnectionSecretsReader(KeyringWorker& worker, LinkedSecretSource* linked) : m_worker(worker), m_linked(linked) {}

    // A linked item whose secret is found replaces the connection's own
    // secret and is noted as used; one not found leaves the own secret.
    // `done` runs on the main thread, and not at all once `context` is gone.
    void read(const std::vector<SSHConnection>& connections, QObject* context,
              std::function<void(const Result&)> done) const;
    // The secret of one linked item.
    void readLinked(const QUuid& itemId, QObject* context, std::function<void(const KeyringReadReply&)> done) const;

    // The connection's own items, by account, as a batch read them: a failed
    // read marks its field unreadable, a missing item leaves it empty.
    static QStringList ownAccounts(const QUuid& connectionId);
    static ConnectionSecrets ownSecrets(const QUuid& connectionId, const KeyringBatchReply& reply);

private:
    KeyringWorker& m_worker;
    LinkedSecretSource* m_linked;
};

} // namespace vorel
