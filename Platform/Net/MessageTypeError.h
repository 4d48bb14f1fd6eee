#pragma once

#include <any>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace vorel::net {

// A pipeline handler received a message of a type it does not handle.
class MessageTypeError : public std::runtime_error {
public:
    MessageTypeError(const std::type_info& expected, const std::type_info& received);

    const std::string& expectedType() const noexcept { return expected_; }
    const std::string& receivedType() const noexcept { return received_; }

private:
    std::string expected_;
    std::string received_;
};

// Takes the message out as a T, or throws MessageTypeError. Handlers call this on what they receive; the
// pipeline turns the throw into an error event (inbound) or a failed write promise (outbound).
template <class T>
T messageAs(std::any& message)
{
    if (auto* value = std::any_cast<T>(&message)) return std::move(*value);
    throw MessageTypeError(typeid(T), message.type());
}

} // namespace vorel::net
