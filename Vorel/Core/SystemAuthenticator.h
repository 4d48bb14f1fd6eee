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
// may take seconds (a failed attempt is delayed on purpose), so every check runs
// on a worker thread of its own, one at a time, and the answer comes back to
// the thread that made the authenticator (the main thread) as a queued call.
//
// An account that PAM lets through without being asked for the password does
// not count as authenticated, and an empty password is refused without asking
// PAM at all.
class SystemAuthenticator {
public:
    static constexpr const char* defaultServiceName = "vorel";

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
    // authenticator is destroyed.
    void authenticate(const QString& reason, const QString& password, QObject* context,
                      std::function<void(SystemAuthResult)> done);

private:
    struct Worker;
    struct Deliveries;

    QString m_serviceFolder;
    QString m_serviceName;
    std::shared_ptr<Worker> m_worker;
    std::shared_ptr<Deliveries> m_deliveries;
};

} // namespace vorel
