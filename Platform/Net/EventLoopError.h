#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vorel::net {

// Failures of the event-loop machinery itself (not of any network operation).
class EventLoopError : public std::runtime_error {
public:
    enum class Kind {
        shutdown,      // the loop was shut down before the work could run
        brokenPromise, // every handle of a promise was dropped before it was completed
        cancelled,     // a scheduled task was cancelled
    };

    explicit EventLoopError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    static std::string_view caseName(Kind kind) noexcept;

private:
    Kind kind_;
};

} // namespace vorel::net
