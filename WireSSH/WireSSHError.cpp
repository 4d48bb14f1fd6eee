/*
 * Builds error values in two stages: each named constructor folds its arguments into one
 * diagnostic string, and the two-argument constructor joins that to the kind's name. The finished
 * description is stored in the object, so later reads, what() included, build nothing. Kind names
 * come from a table indexed by the enum's number, which ties this file to the order of the enum in
 * the header.
 */
#include "WireSSH/WireSSHError.h"

#include <array>

namespace wiressh {

namespace {
// Entries must stand in the order of ErrorType: protocolViolation is number 13 in both. One entry
// too many fails to compile, but a missing one only leaves an empty name at the end, so extend the
// enum, errorTypeCount and this table together.
constexpr std::array<std::string_view, WireSSHError::errorTypeCount> typeNames = {
    "invalidSSHMessage",
    "weakSharedSecret",
    "invalidNonceLength",
    "invalidEncryptedPacketLength",
    "invalidDecryptedPlaintextLength",
    "invalidKeySize",
    "insufficientPadding",
    "excessPadding",
    "unknownPublicKey",
    "unknownSignature",
    "invalidDomainParametersForKey",
    "invalidExchangeHashSignature",
    "invalidPacketFormat",
    "protocolViolation",
    "keyExchangeNegotiationFailure",
    "unsupportedVersion",
    "channelSetupRejected",
    "flowControlViolation",
    "creatingChannelAfterClosure",
    "tcpShutdown",
    "invalidUserAuthSignature",
    "unknownPacketType",
    "unsupportedGlobalRequest",
    "unexpectedGlobalRequestResponse",
    "globalRequestRefused",
    "missingGlobalRequestResponse",
    "remotePeerDoesNotSupportMessage",
    "invalidHostKeyForKeyExchange",
    "invalidOpenSSHPublicKey",
    "invalidCertificate",
};

// The pieces are only views, read before the call returns, so a temporary such as a std::to_string
// result may be passed directly.
std::string joined(std::initializer_list<std::string_view> pieces)
{
    std::string text;
    for (auto piece : pieces) text.append(piece);
    return text;
}
} // namespace

WireSSHError::WireSSHError(ErrorType type) : WireSSHError(type, std::nullopt) {}

WireSSHError::WireSSHError(ErrorType type, std::optional<std::string> diagnostics)
    : type_(type), diagnostics_(std::move(diagnostics))
{
    // Reads the members, because the diagnostics parameter has already been moved from.
    description_ = joined({"WireSSHError.", typeName(type_)});
    if (diagnostics_) description_ += ": " + *diagnostics_;
}

std::string_view WireSSHError::typeName(ErrorType type) noexcept
{
    // The enum's one-byte type can hold numbers outside the list, for example 200 from a cast; the
    // bounds check gives those "unknown" instead of reading past the table.
    const auto index = static_cast<std::size_t>(type);
    return index < typeNames.size() ? typeNames[index] : std::string_view("unknown");
}

WireSSHError WireSSHError::protocolViolation(std::string_view protocolName, std::string_view violation)
{
    // The braced return relies on the two-argument constructor not being explicit; the same holds
    // for the other named constructors.
    return {ErrorType::protocolViolation, joined({"Protocol ", protocolName, " violated due to ", violation})};
}

WireSSHError WireSSHError::flowControlViolation(std::uint32_t currentWindow, std::uint32_t increment)
{
    // A window of 100 and an increment of 5 give "Window size 100, bad increment 5".
    return {ErrorType::flowControlViolation,
            "Window size " + std::to_string(currentWindow) + ", bad increment " + std::to_string(increment)};
}

WireSSHError WireSSHError::channelSetupRejected(std::uint32_t reasonCode, std::string_view reason)
{
    // Code 2 with the reason "refused" reads "Reason: 2 refused"; an empty reason leaves a
    // trailing space.
    return {ErrorType::channelSetupRejected, joined({"Reason: ", std::to_string(reasonCode), " ", reason})};
}

WireSSHError WireSSHError::weakSharedSecret(std::string_view exchangeAlgorithm)
{
    // Copies the text, so the error may outlive the caller's buffer.
    return {ErrorType::weakSharedSecret, std::string(exchangeAlgorithm)};
}

WireSSHError WireSSHError::invalidHostKeyForKeyExchange(std::string_view expected, std::string_view received)
{
    return {ErrorType::invalidHostKeyForKeyExchange, joined({"Expected ", expected, ", got ", received})};
}

WireSSHError WireSSHError::unsupportedVersion(std::string_view version)
{
    return {ErrorType::unsupportedVersion,
            joined({"Version ", version, " offered by the remote peer is not supported"})};
}

WireSSHError WireSSHError::remotePeerDoesNotSupportMessage(std::uint32_t sequenceNumber)
{
    return {ErrorType::remotePeerDoesNotSupportMessage, "Sequence Number: " + std::to_string(sequenceNumber)};
}

WireSSHError WireSSHError::invalidSSHMessage(std::string_view reason)
{
    return {ErrorType::invalidSSHMessage, std::string(reason)};
}

WireSSHError WireSSHError::invalidDomainParametersForKey(std::string_view parameters)
{
    return {ErrorType::invalidDomainParametersForKey, std::string(parameters)};
}

WireSSHError WireSSHError::unknownPublicKey(std::string_view algorithm)
{
    return {ErrorType::unknownPublicKey, std::string(algorithm)};
}

WireSSHError WireSSHError::unknownSignature(std::string_view algorithm)
{
    return {ErrorType::unknownSignature, std::string(algorithm)};
}

WireSSHError WireSSHError::unknownPacketType(std::string_view diagnostic)
{
    return {ErrorType::unknownPacketType, std::string(diagnostic)};
}

WireSSHError WireSSHError::invalidOpenSSHPublicKey(std::string_view reason)
{
    return {ErrorType::invalidOpenSSHPublicKey, std::string(reason)};
}

WireSSHError WireSSHError::invalidCertificate(std::string_view diagnostics)
{
    return {ErrorType::invalidCertificate, std::string(diagnostics)};
}

} // namespace wiressh
