#pragma once

#include <cstddef>
#include <string_view>

namespace wiressh {

// The NIST curves SSH uses for ECDSA keys, with what each one fixes.
enum class ECCurve { p256, p384, p521 };

struct ECCurveInfo {
    std::string_view identifier;   // "nistp256", the curve's name inside key blobs
    std::string_view keyPrefix;    // "ecdsa-sha2-nistp256"
    std::string_view groupName;    // OpenSSL's group name
    std::string_view digestName;   // the hash ECDSA signs on this curve
    std::size_t scalarWidth;       // bytes of r, s and each coordinate
};

constexpr ECCurveInfo curveInfo(ECCurve curve) noexcept
{
    switch (curve) {
    case ECCurve::p256: return {"nistp256", "ecdsa-sha2-nistp256", "P-256", "SHA256", 32};
    case ECCurve::p384: return {"nistp384", "ecdsa-sha2-nistp384", "P-384", "SHA384", 48};
    case ECCurve::p521: return {"nistp521", "ecdsa-sha2-nistp521", "P-521", "SHA512", 66};
    }
    return {"nistp256", "ecdsa-sha2-nistp256", "P-256", "SHA256", 32};
}

inline constexpr ECCurve allECCurves[] = {ECCurve::p256, ECCurve::p384, ECCurve::p521};

} // namespace wiressh
