/*
 * Defines the exception for failed packet protection, which carries a kind for code to test and a
 * finished text for the user. The constructor is private, so errors are made through the named
 * factories, and these keep kind and code consistent.
 */
#pragma once

#include <exception>
#include <string>

namespace vorel {

// Failures of the AES-CTR/HMAC packet protection.
class LegacyCipherError : public std::exception {
public:
    enum class Kind { cryptorFailed, shortPacket, badPadding, macMismatch, badKeySize, badPacketLength };

    // The crypto library refused an operation; `code` is its error code (0
    // when it gave none).
    static LegacyCipherError cryptorFailed(unsigned long code);
    // The factories from here on involve no library error, so they store 0 as the code.
    static LegacyCipherError shortPacket() { return LegacyCipherError(Kind::shortPacket, 0); }
    static LegacyCipherError badPadding() { return LegacyCipherError(Kind::badPadding, 0); }
    static LegacyCipherError macMismatch() { return LegacyCipherError(Kind::macMismatch, 0); }
    static LegacyCipherError badKeySize() { return LegacyCipherError(Kind::badKeySize, 0); }
    static LegacyCipherError badPacketLength() { return LegacyCipherError(Kind::badPacketLength, 0); }

    Kind kind() const noexcept { return kind_; }
    // Means something only when kind() is cryptorFailed.
    unsigned long code() const noexcept { return code_; }

    const std::string& localizedDescription() const noexcept { return text_; }
    // The pointer refers to text_, so it is valid only while this object lives unchanged.
    const char* what() const noexcept override { return text_.c_str(); }

private:
    LegacyCipherError(Kind kind, unsigned long code);

    Kind kind_;
    unsigned long code_;
    std::string text_;
};

} // namespace vorel
