#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"
#include "support/SshKeyPair.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorel::test {

struct SshdOptions {
    // Extra sshd_config lines ("Ciphers aes128-ctr", "RekeyLimit 1M",
    // "ClientAliveInterval 1", "UsePAM yes", "PasswordAuthentication no", a
    // trailing "Match" block...). They go after the fixture's defaults, and a
    // keyword given here drops the default line with the same keyword.
    std::vector<std::string> config;
    // Host keys to make and offer: "ed25519", "ecdsa", "rsa".
    std::vector<std::string> hostKeyTypes{"ed25519", "ecdsa", "rsa"};
    // The login user's password as this sshd sees it (through a private copy
    // of the shadow file), with "PermitRootLogin yes". Add "UsePAM yes" and
    // "KbdInteractiveAuthentication yes" for keyboard-interactive logins
    // through PAM, which then asks "Password: ".
    std::optional<std::string> password;
    // The login user's shell as this sshd sees it ("/usr/bin/tcsh"), through
    // a private copy of /etc/passwd; the real file is never changed.
    std::optional<std::string> loginShell;
};

// OpenSSH's sshd on 127.0.0.1, in the foreground, with host keys, config and
// authorized_keys of its own in a private folder, logging to a file the test
// can print (and that is printed when the test fails).
//
// Log in as userName() with a key from generateUserKey(). sshd runs in a
// mount namespace of its own where home() is mounted over the account's home
// folder: sessions start there and SFTP paths relative to the home land
// there, never in the real home. That needs root, as the tests run.
//
// Password and keyboard-interactive logins: set SshdOptions::password. sshd
// then sees a private copy of /etc/shadow holding that password (bound over
// the real one in its mount namespace only); the real file is never changed.
class SshdFixture {
public:
    explicit SshdFixture(SshdOptions options = {});
    ~SshdFixture();
    SshdFixture(const SshdFixture&) = delete;
    SshdFixture& operator=(const SshdFixture&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return port_; }
    const std::string& userName() const { return userName_; }
    const std::string& directory() const { return directory_; }
    const std::string& home() const { return home_; }
    const std::string& configPath() const { return configPath_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    // Makes a client key pair in the fixture's folder and authorizes it.
    SshKeyPair generateUserKey(const std::string& type = "ed25519", const std::string& passphrase = {});
    // Adds a line to authorized_keys ("ssh-ed25519 AAAA...", options allowed).
    void authorize(const std::string& authorizedKeysLine);

    // "ssh-ed25519 AAAA..." of the host key of `type`.
    std::string hostKeyLine(const std::string& type = "ed25519") const;
    // "[127.0.0.1]:PORT ssh-ed25519 AAAA..." for a known_hosts file.
    std::string knownHostsLine(const std::string& type = "ed25519") const;
    const std::string& hostKeyPath(const std::string& type = "ed25519") const;

    std::string log() const { return log_.text(); }
    // Stops sshd now (the destructor does it otherwise); connections it
    // serves are ended too.
    void stop();

private:
    std::string directory_;
    std::string home_;
    std::string configPath_;
    std::string authorizedKeysPath_;
    std::string userName_;
    std::map<std::string, std::string> hostKeys_; // type -> private key path
    PeerLog log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

} // namespace vorel::test
