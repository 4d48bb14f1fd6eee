#pragma once

#include "SocketAddress.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorel::net {

// A connection that could not be made: either the name did not resolve (no attempts, and the resolver's own
// text), or every resolved address failed (one entry per address, in the order tried).
class ConnectError : public std::runtime_error {
public:
    struct AttemptFailure {
        SocketAddress target;
        std::exception_ptr error;
    };

    ConnectError(std::string host, std::uint16_t port, std::vector<AttemptFailure> failures);
    ConnectError(std::string host, std::uint16_t port, const std::string& resolutionText);

    const std::string& host() const noexcept { return host_; }
    std::uint16_t port() const noexcept { return port_; }
    const std::vector<AttemptFailure>& failures() const noexcept { return failures_; }

private:
    std::string host_;
    std::uint16_t port_;
    std::vector<AttemptFailure> failures_;
};

} // namespace vorel::net
