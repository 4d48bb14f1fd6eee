#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace vorel::net {

// A failed system call on a socket, carrying the POSIX error number and its symbolic name ("ECONNREFUSED"),
// so callers decide by name rather than by a number that differs between systems.
class IOError : public std::runtime_error {
public:
    IOError(int errorNumber, std::string operation);

    int errorNumber() const noexcept { return errorNumber_; }
    const std::string& errorName() const noexcept { return errorName_; }
    // What was being done: "connect", "read", "write", "bind", ...
    const std::string& operation() const noexcept { return operation_; }

    // The symbolic name of a POSIX error number, or "E" followed by the number when it has none.
    static std::string nameOf(int errorNumber);

private:
    int errorNumber_;
    std::string errorName_;
    std::string operation_;
};

// The error to report for an Asio error code: IOError for system errors, ChannelError::eof for end of stream.
std::exception_ptr makeNetworkError(const std::error_code& code, std::string operation);

} // namespace vorel::net
