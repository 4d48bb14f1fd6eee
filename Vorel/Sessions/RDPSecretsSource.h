#pragma once

#include "Core/ConnectionSecrets.h"
#include "Core/SSHConnection.h"

#include <QObject>

#include <functional>

namespace vorel {

class KeyringWorker;
class LinkedSecretSource;

// Where an RDP session reads and saves its secrets. The keyring blocks, so
// both run on a worker; the answer comes back on the main thread and is
// dropped when the context object is gone.
class RDPSecretsSource {
public:
    virtual ~RDPSecretsSource() = default;
    virtual void resolve(const SSHConnection& connection, QObject* context,
        std::function<void(const ConnectionSecrets&)> done) = 0;
    // Saves the RDP password and nothing else: the other secrets are neither
    // read nor written.
    virtual void savePassword(const QUuid& connectionId, const QString& password) = 0;
};

// The system keyring, through the connection store's accounts, on the
// application's keyring worker. A keyring that does not answer in time
// leaves every secret unreadable (so the session asks for credentials).
class KeyringRDPSecrets final : public RDPSecretsSource {
public:
    explicit KeyringRDPSecrets(KeyringWorker* worker = nullptr, LinkedSecretSource* vault = nullptr)
        : worker_(worker), vault_(vault) {}
    // The worker and the vault of the session's host, once it has one. Without a worker nothing is read (every
    // secret is missing, so the session asks for credentials) and nothing is saved.
    void setSources(KeyringWorker* worker, LinkedSecretSource* vault)
    {
        worker_ = worker;
        vault_ = vault;
    }
    void resolve(const SSHConnection& connection, QObject* context,
        std::function<void(const ConnectionSecrets&)> done) override;
    void savePassword(const QUuid& connectionId, const QString& password) override;

private:
    KeyringWorker* worker_;
    LinkedSecretSource* vault_;
};

} // namespace vorel
