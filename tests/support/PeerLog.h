#pragma once

#include <string>

namespace vorel::test {

// The log file a peer writes (its stdout and stderr). A fixture owns one and
// calls printIfFailing() when it goes away, so a failing or throwing test
// shows what the peer said without asking for it.
class PeerLog {
public:
    PeerLog(std::string name, std::string path);

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    std::string text() const;
    // The last `lines` lines, for error messages.
    std::string tail(int lines = 40) const;
    // Prints the whole log to stderr when the running test has failed or an
    // exception is unwinding the stack.
    void printIfFailing() const;

private:
    std::string name_;
    std::string path_;
};

} // namespace vorel::test
