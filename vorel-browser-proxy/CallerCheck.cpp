#include "CallerCheck.h"

#include "BrowserLink/ProcessIdentity.h"

#include <unistd.h>

namespace vorel {

namespace {

// Test builds name one more trusted program, the test that plays the browser;
// the shipped program is built without it and has no other way round the check.
const KnownBrowser* extraTrustedBrowser([[maybe_unused]] const std::string& executable)
{
#ifdef VOREL_PROXY_EXTRA_TRUSTED_EXECUTABLE
    static constexpr KnownBrowser testBrowser{"Vorel Test Browser", "vorel-test-browser.desktop",
                                              VOREL_PROXY_EXTRA_TRUSTED_EXECUTABLE};
    if (executable == testBrowser.executable) return &testBrowser;
#endif
    return nullptr;
}

} // namespace

std::optional<KnownBrowser> identifyCaller()
{
    const pid_t parent = ::getppid();
    if (parent <= 1) return std::nullopt;
    const std::optional<std::string> executable = executableOf(parent);
    if (!executable) return std::nullopt;
    const KnownBrowser* browser = knownBrowserForExecutable(*executable);
    if (!browser) browser = extraTrustedBrowser(*executable);
    if (!browser) return std::nullopt;
    // Still the same parent: had it exited, we would now be a child of init or
    // of a subreaper, and the process id we examined could be anyone's.
    if (::getppid() != parent) return std::nullopt;
    return *browser;
}

} // namespace vorel
