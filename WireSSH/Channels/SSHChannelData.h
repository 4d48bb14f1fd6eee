#pragma once

#include "Net/ByteBuffer.h"

#include <cstdint>
#include <string>

namespace wiressh {

// What applications read from and write to an SSH child channel: ordinary channel data or extended data of
// a type (standard error is type 1).
struct SSHChannelData {
    class DataType {
    public:
        // Ordinary channel data (code 0).
        static const DataType channel;
        // Extended data of type 1: standard error.
        static const DataType stdErr;

        // Another extended-data type; the code must not be 0.
        explicit DataType(std::uint32_t code);
        // Same, for a code held in a wider integer; it must fit in 32 bits.
        static DataType extended(std::int64_t code);

        std::uint32_t code() const noexcept { return baseType_; }
        std::string description() const;

        friend bool operator==(const DataType&, const DataType&) = default;

    private:
        struct ChannelTag {};
        explicit DataType(ChannelTag) : baseType_(0) {}
        std::uint32_t baseType_;
    };

    DataType type = DataType::channel;
    vorel::net::ByteBuffer data;

    friend bool operator==(const SSHChannelData&, const SSHChannelData&) = default;
};

} // namespace wiressh
