#pragma once

#include <stdexcept>
#include <string>

namespace vorel::test {

// A fixture could not start, drive or stop its peer. The message says which
// peer and why, and carries the tail of the peer's log when there is one.
class HarnessError : public std::runtime_error {
public:
    explicit HarnessError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace vorel::test
