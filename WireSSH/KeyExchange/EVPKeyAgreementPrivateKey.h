/*
 * Declares an ephemeral agreement key behind the ECDHCompatiblePrivateKey interface, so exchange
 * code can use any of the four curves alike.
 */
#pragma once

#include "WireSSH/KeyExchange/ECDHCompatiblePrivateKey.h"

#include <memory>

struct evp_pkey_st;

namespace wiressh {

// A fresh NIST-curve (P-256, P-384, P-521) or Curve25519 agreement key.
class EVPKeyAgreementPrivateKey final : public ECDHCompatiblePrivateKey {
public:
    enum class Curve { p256, p384, p521, curve25519 };

    explicit EVPKeyAgreementPrivateKey(Curve curve);
    ~EVPKeyAgreementPrivateKey() override;

    std::vector<std::uint8_t> publicValue() const override;
    Agreement agree(std::span<const std::uint8_t> peerPublicValue) const override;
    std::string_view hashName() const override;

private:
    // A deleter of its own lets this header manage with a forward declaration of the OpenSSL key
    // type.
    struct PKeyFree { void operator()(evp_pkey_st* key) const; };
    Curve curve_;
    std::unique_ptr<evp_pkey_st, PKeyFree> key_;
};

} // namespace wiressh
