#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace wiressh {

// The connection gave up because more than it will hold waited to be sent: the peer kept talking (requests that
// want replies, channels to refuse) while it stopped taking what we send.
class PeerStoppedReadingError : public std::exception {
public:
    explicit PeerStoppedReadingError(std::size_t unsentBytes);

    std::size_t unsentBytes() const noexcept { return unsentBytes_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::size_t unsentBytes_;
    std::string description_;
};

} // namespace wiressh
