#pragma once

#include "SSH/SSHConnectParams.h"
#include "SSH/SSHConnectionState.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorel {

// What a terminal session needs of the SSH service that runs its shell.
// Every report reaches the delegate on the main thread.
class SSHServiceDelegate {
public:
    virtual ~SSHServiceDelegate() = default;
    virtual void sshStateChanged(const SSHConnectionState& state) = 0;
    virtual void sshOutputReceived(const QByteArray& bytes) = 0;
};

class SSHServiceInterface {
public:
    virtual ~SSHServiceInterface() = default;

    // Not owned; set to the session for ssh sessions.
    virtual void setDelegate(SSHServiceDelegate* delegate) = 0;
    // Connects in the background; reports connecting, then connected or failed.
    virtual void connect(const SSHConnectParams& params) = 0;
    // Writes to the shell channel; nothing without one.
    virtual void send(const QByteArray& bytes) = 0;
    // A window-change request on the shell channel; nothing without one.
    virtual void resize(int columns, int rows) = 0;
    // Stops keepalives and tunnels, withdraws a pending password question of
    // this attempt, closes the channels and reports disconnected.
    virtual void disconnect() = 0;
    virtual bool hasShellChannel() const = 0;
    virtual bool hasConnection() const = 0;
    // How many output bytes the terminal has consumed since the last report,
    // so the service can hold the shell's window while the terminal catches up.
    virtual void outputConsumed(std::int64_t bytes) = 0;
    // Bytes given to send() that have not gone out to the server yet.
    virtual std::int64_t unsentBytes() const = 0;
    // Listens on 127.0.0.1:localPort and forwards each accepted socket to
    // remoteHost:remotePort over the connection. `bound` is called on the
    // main thread with true once listening and with false when the listener
    // closes; a failed bind calls nothing.
    virtual void startTunnel(int localPort, const std::string& remoteHost, int remotePort,
        std::function<void(bool up)> bound) = 0;
};

// Makes the application's SSH service. Installed once at start-up by the SSH
// service's own code; empty until then.
using SSHServiceFactory = std::function<std::unique_ptr<SSHServiceInterface>()>;
void setSSHServiceFactory(SSHServiceFactory factory);
std::unique_ptr<SSHServiceInterface> makeSSHService();

} // namespace vorel
