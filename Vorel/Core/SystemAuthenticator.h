#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace vorel {

// The outcome of one system-authentication attempt. `refused` is a wrong
// password (or an account PAM turns away); `unavailable` means the check could
// not be made at all: Vorel's PAM service is not set up, or PAM failed for a
// reason other than the password.
enum class SystemAuthResult { authenticated, refused, unavailable };

// "authenticated", "refused" or "unavailable".
QString systemAuthResultName(SystemAuthResult result);

// The one way the application checks that the person at the keyboard is the
// user who runs it: their login password, checked through PAM under the
// service "vorel". The password is asked for by a dialog of the caller's; PAM
// may take seconds (a failed attempt is delayed on purpose, a fingerprint
// reader waits for a finger) or never return (a module that hangs), so each
// check runs in a process of its own, the program vorel-authenticate beside
// the application's own, and its answer comes back through the event loop of
// the thread that made the authenticator (the main thread). Nothing waits for
// a check and no check has a time limit. A check that does not return holds
// only its own process: the next one starts beside it. A check whose asker
// goes away (a password dialog that was cancelled) is given up at once: its
// process ends, after killing and reaping whatever its modules started
// (even in a session of their own), and is killed itself only when it has
// not ended in time (PamCheckProcess::end). At most
// `maxChecksAtOnce` processes exist at a time; a check asked for beyond that
// waits, in order, until one of them has ended, or until its asker goes.
//
// An account that PAM lets through without being asked for the password does
// not count as authenticated, and an empty password is refused.
class SystemAuthenticator {
public:
    static constexpr const char* defaultServiceName = "vorel";
    // The program that makes one check, beside the application's.
    static constexpr const char* programName = "vorel-authenticate";
    // Check processes at once, stuck and killed ones not yet gone included.
    static constexpr int maxChecksAtOnce = 4;

    // `serviceFolder` empty: PAM's own folders (/etc/pam.d, then
    // /usr/lib/pam.d). A folder of its own is for tests and is given to PAM as
    // its configuration folder.
    explicit SystemAuthenticator(QString serviceFolder = {}, QString serviceName = defaultServiceName);
    ~SystemAuthenticator();
    SystemAuthenticator(const SystemAuthenticator&) = delete;
    SystemAuthenticator& operator=(const SystemAuthenticator&) = delete;

    // Whether the check program is there and the service file is where PAM
    // will look for it. Without them every attempt answers `unavailable` (PAM
    // would otherwise fall back to the machine's catch-all service).
    bool isSetUp() const;

    // Checks `password` for the user running Vorel. `reason` says what the
    // check is for, in the log. `done` runs later on the authenticator's thread,
    // never inside this call, and not at all once `context` is gone or the
    // authenticator is destroyed. When `context` goes, the check is given up:
    // killed when it runs, not made when it waits for its turn.
    void authenticate(const QString& reason, const QString& password, QObject* context,
                      std::function<void(SystemAuthResult)> done);

private:
    class Checks;

    // What keeps checks from being made, for the log; empty when nothing.
    QString missing() const;

    QString m_program;
    QString m_serviceFolder;
    QString m_serviceName;
    std::unique_ptr<Checks> m_checks;
};

} // namespace vorel
