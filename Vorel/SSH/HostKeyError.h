#pragma once

#include <exception>
#include <string>

namespace vorel {

// Why a server's host key was not accepted.
class HostKeyError : public std::exception {
public:
    enum class Kind { changed, rejected };

    // The stored key for the host differs from the presented one and the user
    // did not accept the new one; `fingerprint` is the presented key's.
    static HostKeyError changed(std::string host, std::string fingerprint);
    // The user did not trust a key seen for the first time.
    static HostKeyError rejected();

    Kind kind() const noexcept { return kind_; }
    const std::string& host() const noexcept { return host_; }
    const std::string& fingerprint() const noexcept { return fingerprint_; }

    const std::string& localizedDescription() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    HostKeyError(Kind kind, std::string host, std::string fingerprint);

    Kind kind_;
    std::string host_;
    std::string fingerprint_;
    std::string text_;
};

} // namespace vorel
