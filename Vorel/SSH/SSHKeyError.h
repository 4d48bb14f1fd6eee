#pragma once

#include <exception>
#include <string>

namespace vorel {

// Why a private-key text cannot be used for signing in.
class SSHKeyError : public std::exception {
public:
    enum class Kind { unsupportedKeyType, invalidFormat, encryptedKeyUnsupported };

    static SSHKeyError unsupportedKeyType(std::string keyType);
    static SSHKeyError invalidFormat();
    static SSHKeyError encryptedKeyUnsupported();

    Kind kind() const noexcept { return kind_; }
    // The key type named in the file; empty for the other kinds.
    const std::string& keyType() const noexcept { return keyType_; }

    // The sentence shown to the user.
    const std::string& localizedDescription() const noexcept { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const SSHKeyError& a, const SSHKeyError& b) noexcept
    {
        return a.kind_ == b.kind_ && a.keyType_ == b.keyType_;
    }

private:
    SSHKeyError(Kind kind, std::string keyType);

    Kind kind_;
    std::string keyType_;
    std::string text_;
};

} // namespace vorel
