#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorel::test {

struct KeyboardInteractivePrompt {
    std::string prompt;
    bool echo = false;
};

// One info request of a keyboard-interactive login and the answers that pass it.
struct KeyboardInteractiveRound {
    std::string name;
    std::string instructions;
    std::vector<KeyboardInteractivePrompt> prompts;
    std::vector<std::string> answers;
};

// How the server behaves before any SSH packet is exchanged.
enum class PeerMisbehaviour {
    none,
    closeAfterIdentification,   // sends its identification line, then closes
    garbageAfterIdentification, // sends it, then bytes that are no SSH packet
    silentAfterIdentification,  // sends it, then nothing, keeping the connection open
    unknownMessageAfterIdentification, // sends it, then a packet with an unknown number instead of KEXINIT
};

// What the server sends, many times over, once the client has signed in.
struct PeerFlood {
    enum class Kind { globalRequests, channelOpens };
    Kind kind = Kind::globalRequests; // keepalive requests wanting a reply, or "forwarded-tcpip" opens
    long long count = 0;
    // Stop reading first: the log says "flood blocked after K" once K requests sit in the server's own send
    // buffer (the client stopped reading), or "flood sent N". Without it the opens are awaited and the log
    // says "open failures: K code 2 reason ''" for those refused with reason 2 and no description.
    bool pauseReading = true;
};

struct AsyncSSHServerOptions {
    // Host key file; made (hostKeyType) and saved with a .pub beside it when
    // missing, loaded when present: pass an earlier fixture's hostKeyPath()
    // to come back with the same key, a fresh path for a changed key.
    std::string hostKeyPath;
    std::string hostKeyType = "ssh-ed25519"; // or "ecdsa-sha2-nistp256", "ssh-rsa"

    std::map<std::string, std::string> passwords; // user -> password
    std::vector<std::string> publicKeys;          // "ssh-ed25519 AAAA..." any user may use
    std::optional<std::vector<KeyboardInteractiveRound>> keyboardInteractive;
    // Methods ("publickey", "password", "keyboard-interactive") required in
    // turn: passing a stage that is not the last answers with partial success
    // and offers the next stage's methods. Empty: one stage with every method
    // configured above.
    std::vector<std::vector<std::string>> stages;
    bool noAuthentication = false;
    std::optional<std::string> banner;

    std::optional<long long> rekeyBytes;       // server-started re-exchange after this many bytes
    std::optional<double> keepaliveInterval;   // seconds
    std::vector<std::string> kexAlgorithms;    // empty: asyncssh's defaults
    std::vector<std::string> encryptionAlgorithms;
    std::vector<std::string> macAlgorithms;
    std::vector<std::string> hostKeyAlgorithms;

    double delayIdentification = 0; // seconds of silence after accepting
    PeerMisbehaviour misbehaviour = PeerMisbehaviour::none;
    bool refuseSessions = false;
    std::string shellLine; // empty: "asyncssh shell"
    std::optional<PeerFlood> flood;
    // "crafted", "endless", "stingy" or "bottomless": an SFTP subsystem with that scripted file
    // system (tests/support/sftp_trees.py); empty: none.
    std::string sftpTree;
};

// A python3-asyncssh server (tests/support/asyncssh_server.py) on 127.0.0.1,
// scripted by AsyncSSHServerOptions to provoke what OpenSSH and dropbear do
// not readily do: keyboard-interactive rounds, partial success, banners,
// password logins, re-exchanges, slow and broken peers, refused sessions.
// Sessions: a shell prints shellLine and echoes its input; the command
// "echo" echoes its input until end of file; "exit N" exits with status N;
// any other command prints itself back on a line.
class AsyncSSHServerFixture {
public:
    explicit AsyncSSHServerFixture(AsyncSSHServerOptions options = {});
    ~AsyncSSHServerFixture();
    AsyncSSHServerFixture(const AsyncSSHServerFixture&) = delete;
    AsyncSSHServerFixture& operator=(const AsyncSSHServerFixture&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return port_; }
    const std::string& directory() const { return directory_; }
    const std::string& hostKeyPath() const { return hostKeyPath_; }
    std::string hostKeyLine() const;
    std::string knownHostsLine() const;
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    std::string log() const { return log_.text(); }
    void stop();

private:
    std::string directory_;
    std::string hostKeyPath_;
    PeerLog log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

} // namespace vorel::test
