#pragma once

#include <exception>
#include <string>

namespace vorel {

// Why signing in to a server failed, as recorded while the connection is set up.
class SSHAuthError : public std::exception {
public:
    enum class Kind { noUsableMethod, credentialRejected };

    // `offered` is the server's method list as describeAuthMethods writes it.
    static SSHAuthError noUsableMethod(std::string offered);
    static SSHAuthError credentialRejected();

    Kind kind() const noexcept { return kind_; }
    const std::string& offered() const noexcept { return offered_; }

    const std::string& localizedDescription() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    SSHAuthError(Kind kind, std::string offered);

    Kind kind_;
    std::string offered_;
    std::string text_;
};

} // namespace vorel
