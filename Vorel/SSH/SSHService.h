#pragma once

#include "SSH/SSHConnectParams.h"
#include "SSH/SSHConnectionState.h"
#include "SSH/SSHServiceInterface.h"
#include "WireSSH/Channels/SSHConnectionRole.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace vorel {

namespace net {
class EventLoopGroup;
}

// The application's side of one SSH connection behind one terminal tab: a
// TCP connection (directly or through one jump host), sign-in, one shell on a
// pseudo-terminal, keepalives, and the tab's local port forwards.
//
// Every public call is made on the main thread and returns at once. The
// network work runs on the service's own event loop; each connect starts an
// attempt, and every completion of the loop checks that its attempt is still
// the current one, so nothing of an attempt ended by disconnect() reaches the
// delegate. Reports reach the delegate on the main thread, in order.
class SSHService final : public QObject, public SSHServiceInterface {
    Q_OBJECT
public:
    // The target's password is asked through the one registry of password
    // questions (SSH/PasswordQuestions), whose handler each connect captures:
    // none installed means no prompt. The attempt's questions are withdrawn
    // when it ends before they were answered.

    // The library's AES-GCM schemes, then the nine AES-CTR ones.
    static const wiressh::WireSSHTransportProtectionSchemes& transportProtectionSchemes();

    // Installs this class as the application's SSH service factory.
    static void installAsFactory();

    static constexpr std::chrono::seconds handshakeTimeout{30};
    static constexpr std::chrono::seconds keepaliveInterval{30};
    // Output handed on but not yet reported consumed, above which the shell's
    // window is no longer re-granted. Everything in flight must be parsed
    // before an interrupted flood goes quiet: this bound, what the channel
    // gathered while reads were held (it comes as one batch) and the window.
    // A terminal that far behind still has a second or more of work, so a
    // small bound costs no speed.
    static constexpr std::int64_t maxUnconsumedOutput = 1024 * 1024;

    SSHService();
    ~SSHService() override;

    void setDelegate(SSHServiceDelegate* delegate) override;
    void connect(const SSHConnectParams& params) override;
    void send(const QByteArray& bytes) override;
    void resize(int columns, int rows) override;
    void disconnect() override;
    bool hasShellChannel() const override;
    bool hasConnection() const override;
    void outputConsumed(std::int64_t bytes) override;
    std::int64_t unsentBytes() const override;
    void startTunnel(int localPort, const std::string& remoteHost, int remotePort,
                     std::function<void(bool up)> bound) override;

    const SSHConnectionState& state() const noexcept { return state_; }
    // The service's loop group; its one loop runs every socket of this service.
    net::EventLoopGroup& group() const { return *group_; }

private:
    struct Attempt;

    void report(std::uint64_t attemptId, SSHConnectionState state);
    void deliverOutput(std::uint64_t attemptId, QByteArray bytes);
    void tunnelReport(std::uint64_t attemptId, const std::function<void(bool)>& bound, bool up);
    // Runs `work` on the loop with the current attempt, when there is one.
    void onLoop(std::function<void(const std::shared_ptr<Attempt>&)> work) const;
    // Ends the current attempt: its password questions are withdrawn and its
    // connection closed on the loop.
    void retireAttempt();

    std::unique_ptr<net::EventLoopGroup> group_;
    SSHServiceDelegate* delegate_ = nullptr;
    SSHConnectionState state_ = SSHConnectionState::idle();
    // Main-thread view of the current attempt; the attempt itself lives on the loop.
    std::shared_ptr<Attempt> attempt_;
    std::uint64_t attemptId_ = 0;
    bool hasConnection_ = false;
    bool hasShell_ = false;
    // Bytes sent to the shell that have not gone out yet; shared with the loop's work.
    std::shared_ptr<std::atomic<std::int64_t>> unsent_ = std::make_shared<std::atomic<std::int64_t>>(0);
};

} // namespace vorel
