/*
 * Words the host key alert from the question's kind: apart from the Cancel label, each text has
 * one form for first use and another for a changed key. Host, port and fingerprint only fill the
 * numbered places and never affect which form is chosen.
 */
#include "SSH/HostKeyQuestion.h"

#include "SSH/LocalizedText.h"

namespace vorel {

std::string HostKeyQuestion::messageText() const
{
    if (kind == Kind::firstUse) return localizedText("The authenticity of “%1” can’t be established.", {host});
    // The second escape is a variation selector that asks for the plain text form of the warning
    // sign instead of the emoji.
    return localizedText("\u26A0\uFE0E Host key changed for “%1”", {host});
}

std::string HostKeyQuestion::informativeText() const
{
    // The placeholders take strings, so the port is converted once for both forms.
    const std::string portText = std::to_string(port);
    if (kind == Kind::firstUse) {
        return localizedText("This is the first time you're connecting to %1:%2.\nIts host key fingerprint is:\n\n%3\n\n"
                             "Only continue if you trust this server. The key will be remembered, and Vorel will warn "
                             "you if it ever changes.",
                             {host, portText, fingerprint});
    }
    return localizedText("The server at %1:%2 presented a DIFFERENT host key than the last time you connected. The new "
                         "fingerprint is:\n\n%3\n\nThis can happen if the server was legitimately rebuilt or reinstalled "
                         "— but it can also mean a man-in-the-middle attack. Only trust the new key if you're sure.",
                         {host, portText, fingerprint});
}

std::string HostKeyQuestion::trustButtonText() const
{
    // The changed-key label also says that the stored key will be given up.
    return kind == Kind::firstUse ? localizedText("Trust & Connect") : localizedText("Forget Old Key & Trust");
}

std::string HostKeyQuestion::cancelButtonText() const { return localizedText("Cancel"); }

} // namespace vorel
