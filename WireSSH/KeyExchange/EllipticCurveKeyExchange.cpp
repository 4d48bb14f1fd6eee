/*
 * Carries out one key agreement and turns its outcome into an exchange hash, a session identifier
 * and session keys. Client and server both go through finalizeKeyExchange, which completes the
 * caller's exchange bytes, hashes them with the shared secret and stores the hash in the object.
 * The server then signs that stored hash, while the client checks the server's signature over it.
 * The file also holds the table that maps method names to key factories.
 */
#include "WireSSH/KeyExchange/EllipticCurveKeyExchange.h"

#include "Net/NeverDestroyed.h"
#include "WireSSH/KeyExchange/EVPKeyAgreementPrivateKey.h"
#include "WireSSH/KeyExchange/SSHHasher.h"
#include "WireSSH/KeyExchange/SessionKeyDerivation.h"
#include "WireSSH/KeyExchange/VorelDHGroup14SHA1PrivateKey.h"
#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include <openssl/crypto.h>

namespace wiressh {

namespace {

// The curve is a template argument so that each instance is a plain function without arguments, as
// the makeKey field requires.
template <EVPKeyAgreementPrivateKey::Curve curve>
std::unique_ptr<ECDHCompatiblePrivateKey> makeCurveKey()
{
    return std::make_unique<EVPKeyAgreementPrivateKey>(curve);
}

void appendString(ByteBuffer& buffer, std::span<const std::uint8_t> bytes) { writeSSHBytes(buffer, bytes); }

} // namespace

const std::vector<KeyExchangeImplementation>& keyExchangeImplementationList()
{
    using C = EVPKeyAgreementPrivateKey::Curve;
    // Read by every key exchange, on any connection's loop.
    static const vorel::net::NeverDestroyed<std::vector<KeyExchangeImplementation>> list(std::vector<KeyExchangeImplementation> {
        {{"ecdh-sha2-nistp384"}, makeCurveKey<C::p384>},
        {{"ecdh-sha2-nistp256"}, makeCurveKey<C::p256>},
        {{"ecdh-sha2-nistp521"}, makeCurveKey<C::p521>},
        {{"curve25519-sha256", "curve25519-sha256@libssh.org"}, makeCurveKey<C::curve25519>},
        {{"diffie-hellman-group14-sha1"}, [] { return std::unique_ptr<ECDHCompatiblePrivateKey>(std::make_unique<VorelDHGroup14SHA1PrivateKey>()); }},
    });
    return list.get();
}

// Flattens the table, so a method with two names, such as Curve25519, adds both next to each
// other. The result is built once, and the table's order becomes the order of preference we offer.
const std::vector<std::string>& keyExchangeAlgorithmNames()
{
    static const vorel::net::NeverDestroyed<std::vector<std::string>> names([] {
        std::vector<std::string> all;
        for (const auto& implementation : keyExchangeImplementationList()) {
            all.insert(all.end(), implementation.keyExchangeAlgorithmNames.begin(), implementation.keyExchangeAlgorithmNames.end());
        }
        return all;
    }());
    return names.get();
}

EllipticCurveKeyExchange::EllipticCurveKeyExchange(std::unique_ptr<ECDHCompatiblePrivateKey> ourKey, bool isClient,
                                                   std::optional<ByteBuffer> previousSessionIdentifier)
    : ourKey_(std::move(ourKey)), isClient_(isClient), previousSessionIdentifier_(std::move(previousSessionIdentifier))
{
}

ByteBuffer EllipticCurveKeyExchange::initiateKeyExchangeClientSide() const
{
    WIRESSH_PRECONDITION(isClient_, "only a client sends the init message");
    ByteBuffer value(256);
    value.writeBytes(ourKey_->publicValue());
    return value;
}

KeyExchangeResult EllipticCurveKeyExchange::finalizeKeyExchange(const ByteBuffer& peerValue, ByteBuffer& exchangeBytes,
                                                                const WireSSHPublicKey& serverHostKey,
                                                                const ExpectedKeySizes& sizes)
{
    // exchangeBytes must already hold everything that comes before the host key in the hash input,
    // since this method only appends.
    auto agreement = ourKey_->agree(peerValue.readableView());
    const auto ourValue = ourKey_->publicValue();

    // The host key is written as one SSH string: the length slot is reserved first and filled in
    // once the size of the encoded key is known.
    const auto keyLength = beginSSHStringLength(exchangeBytes);
    writeSSHHostKey(exchangeBytes, serverHostKey);
    finishSSHStringLength(exchangeBytes, keyLength);
    // The client's value goes first and the server's second, whichever side we are. Both ends
    // would otherwise hash different bytes and the signature check would fail.
    appendString(exchangeBytes, isClient_ ? ourValue : agreement.peerPublicValue);
    appendString(exchangeBytes, isClient_ ? agreement.peerPublicValue : ourValue);

    SSHHasher hasher(ourKey_->hashName());
    hasher.update(exchangeBytes.readableView());
    // The shared secret goes into the hash alone and not into exchangeBytes, so the caller's
    // buffer never holds it.
    hasher.updateMPInt(agreement.sharedSecret);
    exchangeHash_ = hasher.finalize();

    KeyExchangeResult result;
    // On a re-exchange the identifier stays that of the first exchange, while the keys still
    // depend on the new hash. In the first exchange the identifier and the hash are the same
    // bytes.
    if (previousSessionIdentifier_) {
        result.sessionID = *previousSessionIdentifier_;
    } else {
        result.sessionID = ByteBuffer(exchangeHash_.size());
        result.sessionID.writeBytes(exchangeHash_);
    }
    result.keys = deriveSessionKeys(agreement.sharedSecret, exchangeHash_, result.sessionID, sizes, isClient_,
                                    ourKey_->hashName());
    // The secret is wiped once the keys are derived, so nothing below this line may read it.
    OPENSSL_cleanse(agreement.sharedSecret.data(), agreement.sharedSecret.size());
    return result;
}

EllipticCurveKeyExchange::ServerCompletion
EllipticCurveKeyExchange::completeKeyExchangeServerSide(const SSHMessage::KeyExchangeECDHInitMessage& message,
                                                        const WireSSHPrivateKey& hostKey, ByteBuffer& exchangeBytes,
                                                        const ExpectedKeySizes& sizes)
{
    WIRESSH_PRECONDITION(!isClient_, "only a server answers the init message");
    const auto publicHostKey = hostKey.publicKey();
    // finalizeKeyExchange sets exchangeHash_, so it has to run before the signing step.
    auto result = finalizeKeyExchange(message.publicKey, exchangeBytes, publicHostKey, sizes);
    auto signature = hostKey.signDigest(exchangeHash_);
    ByteBuffer ourValue(256);
    // The reply carries the same public value that went into the hash, because ourKey_ is kept for
    // the whole exchange.
    ourValue.writeBytes(ourKey_->publicValue());
    return {std::move(result), SSHMessage::KeyExchangeECDHReplyMessage{publicHostKey, std::move(ourValue), std::move(signature)}};
}

KeyExchangeResult EllipticCurveKeyExchange::receiveServerKeyExchangePayload(const SSHMessage::KeyExchangeECDHReplyMessage& message,
                                                                           ByteBuffer& exchangeBytes,
                                                                           const ExpectedKeySizes& sizes,
                                                                           std::string_view negotiatedHostKeyAlgorithm)
{
    WIRESSH_PRECONDITION(isClient_, "only a client reads the reply");
    // The keys are derived before the signature is checked, but they leave this method only if the
    // check passes. The check needs the exchangeHash_ that this call stores.
    auto result = finalizeKeyExchange(message.publicKey, exchangeBytes, message.hostKey, sizes);
    // The signature must be of the negotiated kind: a SHA-1 "ssh-rsa"
    // signature does not stand in for a negotiated SHA-2 one.
    if (message.signature.algorithmName() != negotiatedHostKeyAlgorithm
        || !message.hostKey.isValidDigestSignature(message.signature, exchangeHash_)) {
        throw WireSSHError(WireSSHError::ErrorType::invalidExchangeHashSignature);
    }
    return result;
}

} // namespace wiressh
