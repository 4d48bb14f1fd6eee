/*
 * Pins down the error class: the number and name of each kind, the exact text it describes itself
 * with, and how its diagnostics behave. One table drives the main test and also proves itself
 * complete by comparing the distinct positions it saw with errorTypeCount. The second test shows
 * that callers can compare kinds without regard to the diagnostic text.
 */
#include "WireSSH/WireSSHError.h"

#include <gtest/gtest.h>

#include <set>

using wiressh::WireSSHError;
using Type = WireSSHError::ErrorType;

TEST(WireSSHError, EveryKindDescribesItselfExactly)
{
    struct Case {
        WireSSHError error;
        // The numeric value of the kind. Stating it in each row means that reordering the
        // enumeration, or inserting a kind in the middle, fails the test.
        int position;
        const char* description;
    };
    // Kinds without diagnostics describe themselves by name alone; the others add a colon, a blank
    // and their text. Some factories build that text from arguments: channelSetupRejected(2, "")
    // gives "Reason: 2 ", with the final blank kept although the message is empty. The flow
    // control row uses the largest 32-bit value, which would show as -1 if it were printed as
    // signed.
    const Case cases[] = {
        {WireSSHError::invalidSSHMessage("bad"), 0, "WireSSHError.invalidSSHMessage: bad"},
        {WireSSHError::weakSharedSecret("curve25519-sha256"), 1, "WireSSHError.weakSharedSecret: curve25519-sha256"},
        {WireSSHError(Type::invalidNonceLength), 2, "WireSSHError.invalidNonceLength"},
        {WireSSHError(Type::invalidEncryptedPacketLength), 3, "WireSSHError.invalidEncryptedPacketLength"},
        {WireSSHError(Type::invalidDecryptedPlaintextLength), 4, "WireSSHError.invalidDecryptedPlaintextLength"},
        {WireSSHError(Type::invalidKeySize), 5, "WireSSHError.invalidKeySize"},
        {WireSSHError(Type::insufficientPadding), 6, "WireSSHError.insufficientPadding"},
        {WireSSHError(Type::excessPadding), 7, "WireSSHError.excessPadding"},
        {WireSSHError::unknownPublicKey("ssh-dss"), 8, "WireSSHError.unknownPublicKey: ssh-dss"},
        {WireSSHError::unknownSignature("rsa-sha2-384"), 9, "WireSSHError.unknownSignature: rsa-sha2-384"},
        {WireSSHError::invalidDomainParametersForKey("nistp384"), 10,
         "WireSSHError.invalidDomainParametersForKey: nistp384"},
        {WireSSHError(Type::invalidExchangeHashSignature), 11, "WireSSHError.invalidExchangeHashSignature"},
        {WireSSHError(Type::invalidPacketFormat), 12, "WireSSHError.invalidPacketFormat"},
        {WireSSHError::protocolViolation("channel", "Opening new channel after channel shutdown"), 13,
         "WireSSHError.protocolViolation: Protocol channel violated due to Opening new channel after channel shutdown"},
        {WireSSHError(Type::keyExchangeNegotiationFailure), 14, "WireSSHError.keyExchangeNegotiationFailure"},
        {WireSSHError::unsupportedVersion("1.99"), 15,
         "WireSSHError.unsupportedVersion: Version 1.99 offered by the remote peer is not supported"},
        {WireSSHError::channelSetupRejected(2, ""), 16, "WireSSHError.channelSetupRejected: Reason: 2 "},
        {WireSSHError::flowControlViolation(0, 4294967295u), 17,
         "WireSSHError.flowControlViolation: Window size 0, bad increment 4294967295"},
        {WireSSHError(Type::creatingChannelAfterClosure), 18, "WireSSHError.creatingChannelAfterClosure"},
        {WireSSHError(Type::tcpShutdown), 19, "WireSSHError.tcpShutdown"},
        {WireSSHError(Type::invalidUserAuthSignature), 20, "WireSSHError.invalidUserAuthSignature"},
        {WireSSHError::unknownPacketType("type 200"), 21, "WireSSHError.unknownPacketType: type 200"},
        {WireSSHError(Type::unsupportedGlobalRequest), 22, "WireSSHError.unsupportedGlobalRequest"},
        {WireSSHError(Type::unexpectedGlobalRequestResponse), 23, "WireSSHError.unexpectedGlobalRequestResponse"},
        {WireSSHError(Type::globalRequestRefused), 24, "WireSSHError.globalRequestRefused"},
        {WireSSHError(Type::missingGlobalRequestResponse), 25, "WireSSHError.missingGlobalRequestResponse"},
        {WireSSHError::remotePeerDoesNotSupportMessage(7), 26,
         "WireSSHError.remotePeerDoesNotSupportMessage: Sequence Number: 7"},
        {WireSSHError::invalidHostKeyForKeyExchange("ssh-ed25519", "ssh-rsa"), 27,
         "WireSSHError.invalidHostKeyForKeyExchange: Expected ssh-ed25519, got ssh-rsa"},
        {WireSSHError::invalidOpenSSHPublicKey("incomplete key data"), 28,
         "WireSSHError.invalidOpenSSHPublicKey: incomplete key data"},
        {WireSSHError::invalidCertificate("Certificate is of unexpected type"), 29,
         "WireSSHError.invalidCertificate: Certificate is of unexpected type"},
        // A present but empty diagnostic still gets its colon and blank.
        {WireSSHError::invalidSSHMessage(""), 0, "WireSSHError.invalidSSHMessage: "},
    };
    // A set, because position 0 occurs twice in the table: 31 rows give 30 distinct positions.
    std::set<int> positions;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(static_cast<int>(c.error.type()), c.position);
        EXPECT_EQ(c.error.description(), c.description);
        // Code that catches a plain std::exception sees only what(), so it must carry the same
        // text as description().
        EXPECT_STREQ(c.error.what(), c.description);
        // Ties typeName to the description, whose start must be the class name, a dot and the name
        // of the kind.
        const std::string prefix = "WireSSHError." + std::string(WireSSHError::typeName(c.error.type()));
        EXPECT_EQ(std::string(c.description).substr(0, prefix.size()), prefix);
        positions.insert(c.position);
    }
    // A kind added to the enumeration and its count, but not to the table, is caught here.
    EXPECT_EQ(positions.size(), std::size_t(WireSSHError::errorTypeCount));
}

// The diagnostics tell people what went wrong, while type() is what code should branch on: two
// errors with different texts still have the same type.
TEST(WireSSHError, KindsCompareEqualWhateverTheirDiagnostics)
{
    const auto a = WireSSHError::invalidSSHMessage("one");
    const auto b = WireSSHError::invalidSSHMessage("two");
    EXPECT_EQ(a.type(), b.type());
    EXPECT_EQ(a.type(), Type::invalidSSHMessage);
    EXPECT_NE(a.type(), Type::invalidPacketFormat);
    // An error made from its type alone has no diagnostics at all, whereas one made with an empty
    // text has diagnostics that are present but empty. The distinction is visible in the
    // description, which gains its colon only in the second case.
    EXPECT_FALSE(WireSSHError(Type::tcpShutdown).diagnostics().has_value());
    EXPECT_EQ(WireSSHError::invalidSSHMessage("").diagnostics(), std::string());
}
