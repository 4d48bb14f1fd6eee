/*
 * Maps the SSH names of the RSA signature algorithms to enum values and back, and verifies
 * signatures made with them. Both name lookups walk one table and compare against algorithmName(),
 * so each name is spelled in one place. Verification builds an OpenSSL public key from the raw
 * modulus and exponent for that one call, then lets the algorithm choose the digest.
 */
#include "WireSSH/KeyExchange/VorelRSAAlgorithm.h"

#include "WireSSH/KeyExchange/OpenSSLSupport.h"
#include "WireSSH/Wire/WireEncoding.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>

#include <memory>

namespace wiressh {

namespace {
// Both lookups search this list, so an enumerator missing here would not be found by its name.
constexpr VorelRSAAlgorithm algorithms[] = {VorelRSAAlgorithm::rsaSHA2_512, VorelRSAAlgorithm::rsaSHA2_256,
                                            VorelRSAAlgorithm::sshRSA};

std::string_view digestName(VorelRSAAlgorithm algorithm) noexcept
{
    switch (algorithm) {
    case VorelRSAAlgorithm::rsaSHA2_512: return "SHA512";
    case VorelRSAAlgorithm::rsaSHA2_256: return "SHA256";
    case VorelRSAAlgorithm::sshRSA: return "SHA1";
    }
    // Reached only by a value outside the enumerators; algorithmName() falls back to the same
    // algorithm.
    return "SHA512";
}

openssl::PKey rsaKey(ByteView modulus, ByteView exponent) noexcept
{
    // The parameter builder keeps pointers to n and e until OSSL_PARAM_BLD_to_param() copies them,
    // so both must outlive that call.
    openssl::BigNumber n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
    openssl::BigNumber e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
    openssl::ParamBuild build(OSSL_PARAM_BLD_new());
    if (!n || !e || !build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        return nullptr;
    }
    openssl::Params params(OSSL_PARAM_BLD_to_param(build.get()));
    openssl::PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return nullptr;
    }
    return openssl::adopt(key);
}
} // namespace

std::string_view algorithmName(VorelRSAAlgorithm algorithm) noexcept
{
    switch (algorithm) {
    case VorelRSAAlgorithm::rsaSHA2_512: return "rsa-sha2-512";
    case VorelRSAAlgorithm::rsaSHA2_256: return "rsa-sha2-256";
    case VorelRSAAlgorithm::sshRSA: return "ssh-rsa";
    }
    return "rsa-sha2-512";
}

std::optional<VorelRSAAlgorithm> vorelRSAAlgorithm(std::string_view name) noexcept
{
    for (auto algorithm : algorithms) {
        if (algorithmName(algorithm) == name) return algorithm;
    }
    return std::nullopt;
}

std::optional<VorelRSAAlgorithm> vorelRSAAlgorithm(const vorel::net::ByteBuffer& name) noexcept
{
    for (auto algorithm : algorithms) {
        if (bufferMatchesName(name, algorithmName(algorithm))) return algorithm;
    }
    return std::nullopt;
}

bool verifyRSASignature(ByteView signature, VorelRSAAlgorithm algorithm, ByteView message, ByteView modulus,
                        ByteView exponent) noexcept
{
    const auto key = rsaKey(modulus, exponent);
    if (!key) {
        // OpenSSL's error queue belongs to the thread, so entries left here could be taken for the
        // failure of a later, unrelated call.
        ERR_clear_error();
        return false;
    }
    return openssl::verify(key.get(), digestName(algorithm), signature, message);
}

} // namespace wiressh
