#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace wiressh {

// The one error value the library raises about the SSH protocol itself: a kind
// from a closed list and an optional free-text diagnostic. Callers compare the
// kind and show the description.
class WireSSHError : public std::exception {
public:
    // The kinds, in their fixed order (the number is the position).
    enum class ErrorType : std::uint8_t {
        invalidSSHMessage,
        weakSharedSecret,
        invalidNonceLength,
        invalidEncryptedPacketLength,
        invalidDecryptedPlaintextLength,
        invalidKeySize,
        insufficientPadding,
        excessPadding,
        unknownPublicKey,
        unknownSignature,
        invalidDomainParametersForKey,
        invalidExchangeHashSignature,
        invalidPacketFormat,
        protocolViolation,
        keyExchangeNegotiationFailure,
        unsupportedVersion,
        channelSetupRejected,
        flowControlViolation,
        creatingChannelAfterClosure,
        tcpShutdown,
        invalidUserAuthSignature,
        unknownPacketType,
        unsupportedGlobalRequest,
        unexpectedGlobalRequestResponse,
        globalRequestRefused,
        missingGlobalRequestResponse,
        remotePeerDoesNotSupportMessage,
        invalidHostKeyForKeyExchange,
        invalidOpenSSHPublicKey,
        invalidCertificate,
    };
    static constexpr int errorTypeCount = 30;

    // An error of a kind raised without diagnostics.
    explicit WireSSHError(ErrorType type);
    WireSSHError(ErrorType type, std::optional<std::string> diagnostics);

    ErrorType type() const noexcept { return type_; }
    const std::optional<std::string>& diagnostics() const noexcept { return diagnostics_; }

    // "WireSSHError." + kind, then ": " + diagnostics when present (even when empty).
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // The kind's own name, e.g. "protocolViolation".
    static std::string_view typeName(ErrorType type) noexcept;

    // Constructors that carry diagnostics.
    static WireSSHError protocolViolation(std::string_view protocolName, std::string_view violation);
    static WireSSHError flowControlViolation(std::uint32_t currentWindow, std::uint32_t increment);
    static WireSSHError channelSetupRejected(std::uint32_t reasonCode, std::string_view reason);
    static WireSSHError weakSharedSecret(std::string_view exchangeAlgorithm);
    static WireSSHError invalidHostKeyForKeyExchange(std::string_view expected, std::string_view received);
    static WireSSHError unsupportedVersion(std::string_view version);
    static WireSSHError remotePeerDoesNotSupportMessage(std::uint32_t sequenceNumber);
    static WireSSHError invalidSSHMessage(std::string_view reason);
    static WireSSHError invalidDomainParametersForKey(std::string_view parameters);
    static WireSSHError unknownPublicKey(std::string_view algorithm);
    static WireSSHError unknownSignature(std::string_view algorithm);
    static WireSSHError unknownPacketType(std::string_view diagnostic);
    static WireSSHError invalidOpenSSHPublicKey(std::string_view reason);
    static WireSSHError invalidCertificate(std::string_view diagnostics);

private:
    ErrorType type_;
    std::optional<std::string> diagnostics_;
    std::string description_;
};

} // namespace wiressh
