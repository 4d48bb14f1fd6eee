#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vorel {

// What an SFTP connection or request failed with.
class SFTPError : public std::exception {
public:
    enum class Kind { handshakeFailed, status, subsystemRefused, unexpectedResponse, notConnected, cancelled };

    // The version handshake did not complete; `reason` says why.
    static SFTPError handshakeFailed(std::string reason);
    // A status the operation treats as failure, shown as its message.
    static SFTPError status(std::uint32_t code, std::string message);
    static SFTPError subsystemRefused();
    static SFTPError unexpectedResponse();
    static SFTPError notConnected();
    // The user stopped the transfer; the file manager shows no error for it.
    static SFTPError cancelled();

    // The connection went away while a request waited for its reply.
    static SFTPError connectionLost() { return status(7, "Connection lost"); }
    // A reply frame the client will not accept (longer than its bound).
    static SFTPError badMessage() { return status(5, "Bad message"); }

    Kind kind() const noexcept { return kind_; }
    // handshakeFailed: the reason; status: the message.
    const std::string& detail() const noexcept { return detail_; }
    std::uint32_t code() const noexcept { return code_; }

    const std::string& localizedDescription() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const SFTPError& a, const SFTPError& b) noexcept
    {
        return a.kind_ == b.kind_ && a.code_ == b.code_ && a.detail_ == b.detail_;
    }

private:
    SFTPError(Kind kind, std::uint32_t code, std::string detail);

    Kind kind_;
    std::uint32_t code_;
    std::string detail_;
    std::string text_;
};

} // namespace vorel
