#pragma once

#include <cstddef>

namespace wiressh {

// The byte sizes of the IVs, encryption keys and MAC keys a transport
// protection scheme needs from the key derivation.
struct ExpectedKeySizes {
    std::size_t ivSize = 0;
    std::size_t encryptionKeySize = 0;
    std::size_t macKeySize = 0;

    friend bool operator==(const ExpectedKeySizes&, const ExpectedKeySizes&) = default;
};

} // namespace wiressh
