#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/KeyExchange/ECDHCompatiblePrivateKey.h"
#include "WireSSH/KeyExchange/ExpectedKeySizes.h"
#include "WireSSH/KeyExchange/KeyExchangeResult.h"
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"
#include "WireSSH/Wire/SSHMessage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wiressh {

// One exchange method: the names it serves and how to make its ephemeral key.
struct KeyExchangeImplementation {
    std::vector<std::string> keyExchangeAlgorithmNames;
    std::function<std::unique_ptr<ECDHCompatiblePrivateKey>()> makeKey;
};

// The methods in preference order: P-384, P-256, P-521, Curve25519, group 14.
const std::vector<KeyExchangeImplementation>& keyExchangeImplementationList();
// Their names in the same order.
const std::vector<std::string>& keyExchangeAlgorithmNames();

// Drives one key agreement: the init and reply messages, the exchange hash H
// and the derived session keys, for either role.
class EllipticCurveKeyExchange {
public:
    EllipticCurveKeyExchange(std::unique_ptr<ECDHCompatiblePrivateKey> ourKey, bool isClient,
                             std::optional<ByteBuffer> previousSessionIdentifier);

    // Client: our public value for the init message.
    ByteBuffer initiateKeyExchangeClientSide() const;

    struct ServerCompletion {
        KeyExchangeResult result;
        SSHMessage::KeyExchangeECDHReplyMessage reply;
    };
    // Server: agrees, hashes, derives and signs H with the host key.
    ServerCompletion completeKeyExchangeServerSide(const SSHMessage::KeyExchangeECDHInitMessage& message,
                                                   const WireSSHPrivateKey& hostKey, ByteBuffer& exchangeBytes,
                                                   const ExpectedKeySizes& sizes);
    // Client: agrees, hashes, derives, and checks the server's signature over H,
    // which must be made with the negotiated host-key algorithm.
    KeyExchangeResult receiveServerKeyExchangePayload(const SSHMessage::KeyExchangeECDHReplyMessage& message,
                                                      ByteBuffer& exchangeBytes, const ExpectedKeySizes& sizes,
                                                      std::string_view negotiatedHostKeyAlgorithm);

    const std::vector<std::uint8_t>& exchangeHash() const noexcept { return exchangeHash_; }

private:
    KeyExchangeResult finalizeKeyExchange(const ByteBuffer& peerValue, ByteBuffer& exchangeBytes,
                                          const WireSSHPublicKey& serverHostKey, const ExpectedKeySizes& sizes);

    std::unique_ptr<ECDHCompatiblePrivateKey> ourKey_;
    bool isClient_;
    std::optional<ByteBuffer> previousSessionIdentifier_;
    std::vector<std::uint8_t> exchangeHash_;
};

} // namespace wiressh
