#pragma once

#include <string>

namespace wiressh {

// Raised when a client accepts the server's user-authentication banner.
struct WireUserAuthBannerEvent {
    std::string message;
    std::string languageTag;
    friend bool operator==(const WireUserAuthBannerEvent&, const WireUserAuthBannerEvent&) = default;
};

// Raised once, when a client's user authentication succeeds.
struct UserAuthSuccessEvent {
    friend bool operator==(const UserAuthSuccessEvent&, const UserAuthSuccessEvent&) = default;
};

} // namespace wiressh
