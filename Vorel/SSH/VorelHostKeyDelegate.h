#pragma once

#include "SSH/HostKeyQuestion.h"
#include "WireSSH/Channels/WireSSHClientServerAuthenticationDelegate.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <string>

namespace vorel {

class HostKeyStore;

// Trust on first use for one SSH connection's server: a key that matches the
// stored one passes silently; otherwise the user is asked on the main thread.
// First-use questions for the same host and port that arrive while one is
// pending are merged into it; changed-key questions are never merged.
class VorelHostKeyDelegate : public wiressh::WireSSHClientServerAuthenticationDelegate {
public:
    // Receives nothing when the key is accepted, else the HostKeyError.
    using Completion = std::function<void(std::exception_ptr)>;
    // Asks the user on the main thread and calls the answer (true = trust)
    // once, on the main thread, now or later. An answer that is never given
    // (the function dropped) counts as not trusted.
    using Asker = std::function<void(const HostKeyQuestion&, std::function<void(bool)> answer)>;

    VorelHostKeyDelegate(std::string host, int port);
    VorelHostKeyDelegate(std::string host, int port, HostKeyStore& store);

    const std::string& host() const noexcept { return host_; }
    int port() const noexcept { return port_; }

    // The library's question during key exchange: the promise succeeds when
    // the key is trusted and fails with HostKeyError when it is not.
    void validateHostKey(const wiressh::WireSSHPublicKey& hostKey,
                         wiressh::SSHPromise<void> validationCompletePromise) override;

    // Checks the presented key, given as its OpenSSH public-key line. Returns
    // at once; the completion runs once, on whatever thread decides (the
    // caller's for a match, the main thread after a question).
    void validateHostKeyLine(const std::string& keyLine, Completion completion) const;

    // The process-wide asker, installed by the user interface. With none
    // installed every question is answered "do not trust".
    static void setAsker(Asker asker);

    // How many connections to this host and port wait for the first-use
    // question that is open or queued.
    static std::size_t connectionsAwaitingFirstUseAnswer(const std::string& host, int port);

private:
    void promptChangedKey(const std::string& keyLine, const std::string& fingerprint, Completion completion) const;
    void promptFirstUse(const std::string& keyLine, const std::string& fingerprint) const;
    void finishFirstUse(const std::string& keyLine, const std::string& fingerprint, const Completion& completion,
                        bool trusted, bool firstWaiter) const;

    std::string host_;
    int port_;
    HostKeyStore* store_;
};

} // namespace vorel
