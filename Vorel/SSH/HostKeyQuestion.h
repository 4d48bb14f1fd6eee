#pragma once

#include <string>

namespace vorel {

// What the user is asked about a server's host key: a key seen for the first
// time, or a key that differs from the stored one. Carries the alert's texts.
struct HostKeyQuestion {
    enum class Kind { firstUse, changedKey };

    Kind kind = Kind::firstUse;
    std::string host;
    int port = 22;
    std::string fingerprint;

    std::string messageText() const;
    std::string informativeText() const;
    // The button that trusts the key, and the one that does not.
    std::string trustButtonText() const;
    std::string cancelButtonText() const;
    // First use offers trusting as the default; a changed key offers Cancel.
    bool trustIsDefault() const noexcept { return kind == Kind::firstUse; }
    // Warning style for first use, critical for a changed key.
    bool isCritical() const noexcept { return kind == Kind::changedKey; }

    friend bool operator==(const HostKeyQuestion&, const HostKeyQuestion&) = default;
};

} // namespace vorel
