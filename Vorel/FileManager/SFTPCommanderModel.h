#pragma once

#include "Core/SSHConnection.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vorel {

class SessionHost;
class SFTPClient;

// The state behind one file manager: one SFTP connection of its own, straight
// to the saved connection's host, separate from any terminal's connection.
// Main thread only; the connection is made on a worker thread and its result
// comes back here.
class SFTPCommanderModel : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Case { idle, connecting, ready, failed };
        Case value = Case::idle;
        // The user text of the failure (`failed` only).
        QString message;

        static Phase idle() { return {Case::idle, {}}; }
        static Phase connecting() { return {Case::connecting, {}}; }
        static Phase ready() { return {Case::ready, {}}; }
        static Phase failed(const QString& text) { return {Case::failed, text}; }
        bool is(Case c) const { return value == c; }
        bool operator==(const Phase&) const = default;
    };

    explicit SFTPCommanderModel(const SSHConnection& connection, QObject* parent = nullptr);
    // Closes the connection and withdraws its password question, if any.
    ~SFTPCommanderModel() override;
    SFTPCommanderModel(const SFTPCommanderModel&) = delete;
    SFTPCommanderModel& operator=(const SFTPCommanderModel&) = delete;

    const SSHConnection& connection() const { return connection_; }
    const Phase& phase() const { return phase_; }
    // Where linked secrets are read at each connect. Not owned; cleared by the host.
    void setHost(SessionHost* host) { host_ = host; }
    // The client of the current connection; null until the first connect.
    std::shared_ptr<SFTPClient> client() const { return client_; }

    // Nothing while connecting or ready; from `idle` or after a failure it
    // connects (again).
    // Returns at once; the outcome arrives as phaseChanged(). A background
    // connect (`mayPrompt` false, the one a session starts by itself) never
    // asks for a password: its failure waits in the phase until Files opens.
    void connectIfNeeded(bool mayPrompt = true);
    // Connects whatever the phase (the failure view's retry).
    void connect(bool mayPrompt = true);
    // Closes the client, withdraws the connection's password question and
    // goes back to `idle`; a connect under way is dropped.
    void disconnect();

Q_SIGNALS:
    void phaseChanged();

private:
    void setPhase(const Phase& phase);
    void finishConnect(const std::shared_ptr<SFTPClient>& client, quint64 attemptToken,
        const std::optional<QString>& failure);
    void endAttempt();

    SSHConnection connection_;
    Phase phase_;
    std::shared_ptr<SFTPClient> client_;
    SessionHost* host_ = nullptr;
    // The token of the connect under way; its password questions carry it.
    std::optional<quint64> attemptToken_;
};

} // namespace vorel
