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

struct DropbearOptions {
    // Extra command-line options ("-s" no passwords, "-K" "1" keepalive,
    // "-b" BANNERFILE, "-T" "2" auth tries, "-c" COMMAND...).
    std::vector<std::string> arguments;
    // Host keys to make and offer: "ed25519", "ecdsa", "rsa" (dropbearkey -t).
    std::vector<std::string> hostKeyTypes{"ed25519", "ecdsa", "rsa"};
    // The login user's password as this dropbear sees it (through a private
    // copy of the shadow file).
    std::optional<std::string> password;
};

// dropbear on 127.0.0.1, in the foreground, with host keys of its own, its
// log in a file the test can print (and that is printed when the test fails).
//
// dropbear reads ~/.ssh/authorized_keys from the home folder the password
// database names, not from $HOME, so it runs in a mount namespace of its own
// with home() mounted over the login user's home: authorized keys, sessions
// and SFTP paths relative to the home all live in the test's folder. That
// needs root (the tests run as root); as another user the fixture throws.
// SFTP works through OpenSSH's sftp-server, which Debian links where dropbear
// looks for it (/usr/lib/sftp-server).
//
// Password logins: set DropbearOptions::password. dropbear then sees a
// private copy of /etc/shadow holding that password (bound over the real one
// in its mount namespace only); the real file is never changed.
class DropbearFixture {
public:
    explicit DropbearFixture(DropbearOptions options = {});
    ~DropbearFixture();
    DropbearFixture(const DropbearFixture&) = delete;
    DropbearFixture& operator=(const DropbearFixture&) = delete;

    std::string host() const { return "127.0.0.1"; }
    int port() const { return port_; }
    const std::string& userName() const { return userName_; }
    const std::string& directory() const { return directory_; }
    const std::string& home() const { return home_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    // Makes a client key pair (ssh-keygen, OpenSSH format) and authorizes it.
    SshKeyPair generateUserKey(const std::string& type = "ed25519", const std::string& passphrase = {});
    void authorize(const std::string& authorizedKeysLine);

    std::string hostKeyLine(const std::string& type = "ed25519") const;
    std::string knownHostsLine(const std::string& type = "ed25519") const;

    std::string log() const { return log_.text(); }
    void stop();

private:
    std::string directory_;
    std::string home_;
    std::string userName_;
    std::map<std::string, std::string> hostKeyLines_; // type -> public line
    PeerLog log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

} // namespace vorel::test
