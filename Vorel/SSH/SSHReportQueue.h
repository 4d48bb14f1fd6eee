#pragma once

#include "SSH/SSHConnectionState.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <variant>
#include <vector>

namespace vorel {

// What a connection's loop reports to the main thread (shell output and
// state changes), in the order it happened, with output that arrives while
// the main thread is busy joined into one chunk: the terminal then takes a
// flood in large steps instead of one queued call per channel message.
//
// The loop pushes; a push that returns true must post one drain to the main
// thread, which takes everything queued so far. Memory stays bounded by the
// shell's own limit on output not yet reported consumed.
class SSHReportQueue {
public:
    using Report = std::variant<QByteArray, SSHConnectionState>;

    bool pushOutput(const std::uint8_t* bytes, std::size_t size);
    bool pushState(SSHConnectionState state);
    std::vector<Report> take();

private:
    bool push(Report report);

    std::mutex mutex_;
    std::vector<Report> reports_;
    bool drainPosted_ = false;
};

} // namespace vorel
