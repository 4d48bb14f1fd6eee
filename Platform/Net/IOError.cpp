/*
 * Builds the exceptions for failed socket work. makeNetworkError chooses the exception type from
 * the error code, and IOError puts the operation, the system's text and the symbolic name into one
 * message.
 */
#include "IOError.h"

#include "ChannelError.h"

#include <asio/error.hpp>

#include <cstring>

namespace vorel::net {

namespace {
std::string describe(int errorNumber, const std::string& operation, const std::string& name)
{
    return operation + " failed: " + std::strerror(errorNumber) + " (" + name + ")";
}
} // namespace

std::string IOError::nameOf(int errorNumber)
{
    // strerrorname_np returns null for a number it does not know, so 9999 becomes "E9999".
    if (const char* name = strerrorname_np(errorNumber)) return name;
    return "E" + std::to_string(errorNumber);
}

IOError::IOError(int errorNumber, std::string operation)
    : std::runtime_error(describe(errorNumber, operation, nameOf(errorNumber))), errorNumber_(errorNumber),
      errorName_(nameOf(errorNumber)), operation_(std::move(operation))
{
}

std::exception_ptr makeNetworkError(const std::error_code& code, std::string operation)
{
    // Asio keeps eof in its own misc category, so without this test a peer's orderly close would
    // end as the plain system_error below.
    if (code == asio::error::eof) return std::make_exception_ptr(ChannelError(ChannelError::Kind::eof));
    if (code.category() == std::system_category() || code.category() == asio::system_category())
        return std::make_exception_ptr(IOError(code.value(), std::move(operation)));
    // Other categories (resolver, misc) carry no error number; their own text says what happened.
    return std::make_exception_ptr(std::system_error(code, operation));
}

} // namespace vorel::net
