#pragma once

#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/SSHMessage.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace wiressh {

// One or two outgoing messages that leave together and in order, in one
// write (for example a server's key-exchange reply and its NEWKEYS).
class SSHMultiMessage {
public:
    explicit SSHMultiMessage(SSHMessage first, std::optional<SSHMessage> second = std::nullopt)
        : first_(std::move(first)), second_(std::move(second)) {}

    std::size_t size() const noexcept { return second_ ? 2 : 1; }
    const SSHMessage& operator[](std::size_t index) const
    {
        WIRESSH_PRECONDITION(index < size(), "message batch position out of range");
        return index == 0 ? first_ : *second_;
    }
    std::vector<SSHMessage> messages() const
    {
        std::vector<SSHMessage> all{first_};
        if (second_) all.push_back(*second_);
        return all;
    }

    friend bool operator==(const SSHMultiMessage&, const SSHMultiMessage&) = default;

private:
    SSHMessage first_;
    std::optional<SSHMessage> second_;
};

} // namespace wiressh
