#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"
#include "support/RunCommand.h"
#include "support/SessionBus.h"

#include <memory>
#include <optional>
#include <string>

struct _GDBusConnection;

namespace vorel::test {

// A private D-Bus session bus with a gnome-keyring daemon on it, its login
// keyring created and unlocked with `password`, so the Secret Service is
// reachable through libsecret. The keyring files live in the fixture's own
// folder. While the fixture lives, DBUS_SESSION_BUS_ADDRESS in this process
// points at its bus; the destructor stops both daemons and restores the
// variable.
//
// GLib caches the session bus and libsecret its service object per process,
// so use one KeyringFixture per test process (ctest runs every test case in
// a process of its own). The fixture opens that cached connection itself and
// turns off GLib's exit-on-close for it: otherwise a process whose main loop
// runs (a Qt test) would get SIGTERM once the private bus goes away.
class KeyringFixture {
public:
    explicit KeyringFixture(std::string password = "test-password");
    ~KeyringFixture();
    KeyringFixture(const KeyringFixture&) = delete;
    KeyringFixture& operator=(const KeyringFixture&) = delete;

    const std::string& busAddress() const { return busAddress_; }
    const std::string& password() const { return password_; }
    const std::string& directory() const { return directory_; }
    // The environment a child process needs to reach this keyring (for
    // runCommand: secret-tool and the like).
    std::vector<std::pair<std::string, std::string>> environment() const;
    // Runs secret-tool with the arguments against this keyring, `input` on its stdin.
    CommandResult secretTool(std::vector<std::string> arguments, std::string input = {}) const;

    // Locks the login collection, as the user's session does on screen lock.
    void lock();
    // Unlocks it again with the password (no prompt is involved).
    void unlock();
    bool isLocked() const;

    // Watches the bus for the keyring's unlock prompts from now on (the
    // Secret Service's Prompt calls; with no prompter on this bus each one is
    // dismissed at once, as if the user had cancelled it).
    void countPrompts();
    // The prompts seen since countPrompts(): every message sent to the bus
    // before this call has been seen by then.
    int promptCount() const;

    pid_t busPid() const { return bus_ ? bus_->pid() : -1; }
    pid_t keyringPid() const { return keyring_ ? keyring_->pid() : -1; }
    // The two daemons' output, for a failing test to print.
    std::string log() const;

private:
    std::string dbusSend(const std::vector<std::string>& arguments) const;

    std::string password_;
    std::string directory_;
    std::string busAddress_;
    std::optional<std::string> previousAddress_;
    PeerLog keyringLog_;
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<ChildProcess> keyring_;
    PeerLog monitorLog_;
    std::unique_ptr<ChildProcess> monitor_;
    mutable int pings_ = 0;
    _GDBusConnection* sessionBus_ = nullptr;
};

} // namespace vorel::test
