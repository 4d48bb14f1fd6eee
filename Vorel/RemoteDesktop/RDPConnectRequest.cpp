/*
 * Turns a connect request into engine options, passing most values through the options' setters so
 * that their range and blank-text rules apply.
 */
#include "RemoteDesktop/RDPConnectRequest.h"

namespace vorel {

RDPEngineOptions RDPConnectRequest::engineOptions() const
{
    RDPEngineOptions o = RDPEngineOptions::make(host, port, user, password, domain.value_or(QString()), width, height);
    o.setColorDepth(colorDepth, consoleSession, redirectClipboard);
    o.setDesktopScale(desktopScale);
    o.setGatewayHost(gatewayHost, gatewayBypassLocal);
    o.setStartProgram(startProgram, workingDirectory);
    // Without settings, the options keep their defaults: no restricted admin, no load-balance
    // text, and layout and profile 0.
    if (settings) {
        o.setRestrictedAdmin(settings->restrictedAdmin, settings->loadBalanceInfo, quint32(settings->keyboardLayout),
            quint32(settings->networkProfile));
        // Left unset when the gateway shares the session's sign-in; a gateway user set here would
        // switch that sharing off in RDPEngineSettings.
        if (!settings->gatewayUseSameCredentials)
            o.setGatewayCredentials(settings->gatewayUsername, gatewayPassword, settings->gatewayDomain);
    }
    o.sharedFolders = sharedFolders;
    return o;
}

} // namespace vorel
