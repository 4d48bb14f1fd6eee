/*
 * Fills in the client and server configurations and lets a connection read the settings both sides
 * have without first asking which side it is. The shorter constructor of each configuration passes
 * its arguments on to the longer one together with the bundled schemes, so the members are set in
 * one place per side. The accessors at the end pick the active configuration and hand out
 * references into it.
 */
#include "WireSSH/Channels/SSHConnectionRole.h"

#include "WireSSH/Wire/AES128GCMOpenSSHTransportProtection.h"
#include "WireSSH/Wire/AES256GCMOpenSSHTransportProtection.h"

namespace wiressh {

namespace {
// Turns a null delegate into a DefaultGlobalRequestDelegate, so code that reads the configuration
// after construction finds an object there.
std::shared_ptr<GlobalRequestDelegate> orDefault(std::shared_ptr<GlobalRequestDelegate> delegate)
{
    return delegate ? std::move(delegate) : std::make_shared<DefaultGlobalRequestDelegate>();
}
} // namespace

const WireSSHTransportProtectionSchemes& Constants::bundledTransportProtectionSchemes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order counts as preference: AES-256-GCM stands first and is preferred over
    // AES-128-GCM.
    static const WireSSHTransportProtectionSchemes schemes = {
        WireSSHTransportProtectionScheme::of<AES256GCMOpenSSHTransportProtection>(),
        WireSSHTransportProtectionScheme::of<AES128GCMOpenSSHTransportProtection>(),
    };
    return schemes;
}

// The bundled list is copied into the new configuration, so changing one configuration's schemes
// leaves the shared list and other configurations as they were.
SSHClientConfiguration::SSHClientConfiguration(std::shared_ptr<WireSSHClientUserAuthenticationDelegate> userAuth,
                                               std::shared_ptr<WireSSHClientServerAuthenticationDelegate> serverAuth,
                                               std::shared_ptr<GlobalRequestDelegate> globalRequests)
    : SSHClientConfiguration(std::move(userAuth), std::move(serverAuth), std::move(globalRequests),
                             Constants::bundledTransportProtectionSchemes())
{
}

// Only the global request delegate has a fallback. The other two delegates and the scheme list are
// stored as given, and an empty list stays empty.
SSHClientConfiguration::SSHClientConfiguration(std::shared_ptr<WireSSHClientUserAuthenticationDelegate> userAuth,
                                               std::shared_ptr<WireSSHClientServerAuthenticationDelegate> serverAuth,
                                               std::shared_ptr<GlobalRequestDelegate> globalRequests,
                                               WireSSHTransportProtectionSchemes schemes)
    : userAuthDelegate(std::move(userAuth))
    , serverAuthDelegate(std::move(serverAuth))
    , globalRequestDelegate(orDefault(std::move(globalRequests)))
    , transportProtectionSchemes(std::move(schemes))
{
}

SSHServerConfiguration::SSHServerConfiguration(std::vector<WireSSHPrivateKey> keys,
                                               std::shared_ptr<WireSSHServerUserAuthenticationDelegate> userAuth,
                                               std::shared_ptr<GlobalRequestDelegate> globalRequests,
                                               std::optional<UserAuthBanner> userAuthBanner)
    : SSHServerConfiguration(std::move(keys), std::move(userAuth), std::move(globalRequests), std::move(userAuthBanner),
                             Constants::bundledTransportProtectionSchemes())
{
}

// The initializers follow the order in which the members are declared, which differs from the
// parameter order; keep the two in step when adding a member.
SSHServerConfiguration::SSHServerConfiguration(std::vector<WireSSHPrivateKey> keys,
                                               std::shared_ptr<WireSSHServerUserAuthenticationDelegate> userAuth,
                                               std::shared_ptr<GlobalRequestDelegate> globalRequests,
                                               std::optional<UserAuthBanner> userAuthBanner,
                                               WireSSHTransportProtectionSchemes schemes)
    : userAuthDelegate(std::move(userAuth))
    , globalRequestDelegate(orDefault(std::move(globalRequests)))
    , hostKeys(std::move(keys))
    , banner(std::move(userAuthBanner))
    , transportProtectionSchemes(std::move(schemes))
{
}

const WireSSHTransportProtectionSchemes& SSHConnectionRole::transportProtectionSchemes() const
{
    // Both branches name a const member of the same type, so the result refers to the stored list
    // and no copy is made. The reference is good only while this role lives and its value is not
    // replaced.
    return isClient() ? clientConfiguration().transportProtectionSchemes : serverConfiguration().transportProtectionSchemes;
}

const std::shared_ptr<GlobalRequestDelegate>& SSHConnectionRole::globalRequestDelegate() const
{
    return isClient() ? clientConfiguration().globalRequestDelegate : serverConfiguration().globalRequestDelegate;
}

} // namespace wiressh
