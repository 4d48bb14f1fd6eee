#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"

#include <memory>
#include <string>

namespace vorel::test {

// A private D-Bus session bus, as a desktop session has: a dbus-daemon
// listening on a socket in `directory`, stopped by the destructor. Programs
// given its address find a session bus at once instead of trying to start
// one themselves.
class SessionBus {
public:
    explicit SessionBus(const std::string& directory);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    pid_t pid() const { return daemon_ ? daemon_->pid() : -1; }
    std::string log() const { return log_.text(); }

private:
    std::string address_;
    PeerLog log_;
    std::unique_ptr<ChildProcess> daemon_;
};

} // namespace vorel::test
