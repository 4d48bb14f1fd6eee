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
// reader waits for a finger) or never return (a module that hangs), so every
// check starts at once on a thread of its own, and the answer comes back to
// the thread that made the authenticator (the main thread) as a queued call.
// A check that does not return holds only its own thread: the next one starts
// beside it. At most `maxChecksAtOnce` run at a time; a check asked for
// beyond that waits, in order, until one of them returns (so threads stuck
// in PAM cannot pile up without end).
//
// An account that PAM lets through without being asked for the password does
// not count as authenticated, and an empty password is refused without asking
// PAM at all.
//
// A check's thread shares only what it needs with the authenticator, each
// part owned jointly, and touches nothing global of the program: no log, no
// application object once the authenticator is gone. So a thread still inside
// PAM when the authenticator (and later `main`) ends is left behind: it cannot
// be joined, and when PAM finally lets it go it only frees what it owned. The
// authenticator must live within the application object's life.
class SystemAuthenticator {
public:
    static constexpr const char* defaultServiceName = "vorel";
    // Checks running at once, stuck ones included.
    static constexpr int maxChecksAtOnce = 4;

    // `serviceFolder` empty: PAM's own folders (/etc/pam.d, then
    // /usr/lib/pam.d). A folder of its own is for tests and is given to PAM as
    // its configuration folder.
    explicit SystemAuthenticator(QString serviceFolder = {}, QString serviceName = defaultServiceName);
    ~SystemAuthenticator();
    SystemAuthenticator(const SystemAuthenticator&) = delete;
    SystemAuthenticator& operator=(const SystemAuthenticator&) = delete;

    // Whether the service file is where PAM will look for it. Without it every
    // attempt answers `unavailable` (PAM would otherwise fall back to the
    // machine's catch-all service).
    bool isSetUp() const;

    // Checks `password` for the user running Vorel. `reason` says what the
    // check is for, in the log. `done` runs later on the authenticator's thread,
    // never inside this call, and not at all once `context` is gone or the
    // authenticator is destroyed. A check whose context goes while it waits
    // for its turn is not made.
    void authenticate(const QString& reason, const QString& password, QObject* context,
                      std::function<void(SystemAuthResult)> done);

private:
    struct Link;
    class Checks;

    QString m_serviceFolder;
    QString m_serviceName;
    std::shared_ptr<Link> m_link;
    std::unique_ptr<Checks> m_checks;
};

} // namespace vorel
