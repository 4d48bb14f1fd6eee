/*
 * Defines the two named data types and guards the others, so that code 0 stays reserved for
 * ordinary data.
 */
#include "WireSSH/Channels/SSHChannelData.h"

#include "WireSSH/Precondition.h"

#include <limits>

namespace wiressh {

// Built through the private tag constructor, because the public one refuses 0.
const SSHChannelData::DataType SSHChannelData::DataType::channel{ChannelTag{}};
const SSHChannelData::DataType SSHChannelData::DataType::stdErr{1};

SSHChannelData::DataType::DataType(std::uint32_t code) : baseType_(code)
{
    WIRESSH_PRECONDITION(code != 0, "extended data type 0 is ordinary channel data");
}

SSHChannelData::DataType SSHChannelData::DataType::extended(std::int64_t code)
{
    // Checked in 64 bits before the cast; otherwise 4294967297 would wrap to 1 and pass for
    // standard error.
    WIRESSH_PRECONDITION(code > 0 && code <= std::numeric_limits<std::uint32_t>::max(),
                         "extended data type out of range");
    return DataType(static_cast<std::uint32_t>(code));
}

std::string SSHChannelData::DataType::description() const
{
    if (baseType_ == 0) return "SSHChannelData.channel";
    if (baseType_ == 1) return "SSHChannelData.stdErr";
    return "SSHChannelData(extended: " + std::to_string(baseType_) + ")";
}

} // namespace wiressh
