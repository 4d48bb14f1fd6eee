/*
 * Holds a decoded reply as one of five alternatives in a variant. A caller asks as() for the kind
 * it expects and must handle null, since a server may answer with a Status where another kind was
 * hoped for.
 */
#pragma once

#include "SFTP/SFTPFileAttributes.h"
#include "SFTP/SFTPNameEntry.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vorel {

// One decoded reply to a request.
class SFTPResponse {
public:
    // Reports the outcome of a request, success (code 0) as well as failure.
    struct Status {
        std::uint32_t code = 0;
        std::string message;
        friend bool operator==(const Status&, const Status&) = default;
    };
    // The server's opaque name for an open file or directory, to be sent back byte for byte.
    struct Handle {
        std::vector<std::uint8_t> bytes;
        friend bool operator==(const Handle&, const Handle&) = default;
    };
    struct Data {
        std::vector<std::uint8_t> bytes;
        friend bool operator==(const Data&, const Data&) = default;
    };
    // Can hold several entries, as a directory listing returns them in batches.
    struct Name {
        std::vector<SFTPNameEntry> entries;
        friend bool operator==(const Name&, const Name&) = default;
    };
    struct Attrs {
        SFTPFileAttributes attributes;
        friend bool operator==(const Attrs&, const Attrs&) = default;
    };
    using Value = std::variant<Status, Handle, Data, Name, Attrs>;

    // The constructors are implicit, so a function returning SFTPResponse can return one of the
    // alternatives directly.
    SFTPResponse(Value value) : value_(std::move(value)) {}
    SFTPResponse(Status status) : value_(std::move(status)) {}
    SFTPResponse(Handle handle) : value_(std::move(handle)) {}
    SFTPResponse(Data data) : value_(std::move(data)) {}
    SFTPResponse(Name name) : value_(std::move(name)) {}
    SFTPResponse(Attrs attrs) : value_(std::move(attrs)) {}

    const Value& value() const noexcept { return value_; }
    // The reply as one kind, or null when it is another.
    template <class Kind>
    const Kind* as() const noexcept
    {
        return std::get_if<Kind>(&value_);
    }

    // The standard text of a status code, for replies that carry no message.
    static std::string standardStatusText(std::uint32_t code);

    friend bool operator==(const SFTPResponse&, const SFTPResponse&) = default;

private:
    Value value_;
};

} // namespace vorel
