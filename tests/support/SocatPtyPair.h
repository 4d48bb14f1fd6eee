#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"

#include <memory>
#include <string>

namespace vorel::test {

// Two connected pseudo-terminals made by socat (raw, no echo): bytes written
// to one come out of the other, like two serial ports joined by a cable.
// firstPath() and secondPath() are symbolic links to the /dev/pts devices.
class SocatPtyPair {
public:
    SocatPtyPair();
    ~SocatPtyPair();
    SocatPtyPair(const SocatPtyPair&) = delete;
    SocatPtyPair& operator=(const SocatPtyPair&) = delete;

    const std::string& firstPath() const { return firstPath_; }
    const std::string& secondPath() const { return secondPath_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    std::string log() const { return log_.text(); }
    // Ends the pair now (both devices go away).
    void stop();

private:
    std::string directory_;
    std::string firstPath_;
    std::string secondPath_;
    PeerLog log_;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace vorel::test
