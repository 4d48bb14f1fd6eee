#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vorel::net {

// Errors of channels themselves, as opposed to errors of the network (IOError) or of a protocol.
// The text is the type name, a dot and the case name ("ChannelError.eof"), which callers show as is.
class ChannelError : public std::runtime_error {
public:
    enum class Kind {
        alreadyClosed,         // close asked of a channel that is already closed
        ioOnClosedChannel,     // a write or other operation reached a channel that is closed
        eof,                   // the channel ended while the operation waited
        outputClosed,          // a write after the output was closed
        inputClosed,           // the input was already closed
        operationUnsupported,  // the channel does not do this (an unknown option or user event, ...)
        connectTimeout,        // a connection attempt took longer than allowed
        inappropriateOperationForState, // for example connecting a channel twice
    };

    explicit ChannelError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    static std::string_view caseName(Kind kind) noexcept;

private:
    Kind kind_;
};

} // namespace vorel::net
