/*
 * Builds the text once, in the constructor, so what() can return a pointer into the object without
 * allocating.
 */
#include "SSH/HostKeyError.h"

#include "SSH/LocalizedText.h"

namespace vorel {

HostKeyError::HostKeyError(Kind kind, std::string host, std::string fingerprint)
    : kind_(kind), host_(std::move(host)), fingerprint_(std::move(fingerprint))
{
    // This text names neither host nor key, which is why rejected() can pass empty strings.
    if (kind_ == Kind::rejected) {
        text_ = localizedText("Host key was not trusted — connection cancelled.");
        return;
    }
    // Uses the members because the parameters have already been moved from.
    text_ = localizedText(
        "HOST KEY CHANGED for %1. The server's identity is different from last time (%2). This could be a "
        "man-in-the-middle attack — connection refused. If you know the server was legitimately rebuilt, remove it "
        "from known_hosts and reconnect.",
        {host_, fingerprint_});
}

HostKeyError HostKeyError::changed(std::string host, std::string fingerprint)
{
    return HostKeyError(Kind::changed, std::move(host), std::move(fingerprint));
}

HostKeyError HostKeyError::rejected() { return HostKeyError(Kind::rejected, {}, {}); }

} // namespace vorel
