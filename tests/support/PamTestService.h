#pragma once

#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vorel::test {

// A PAM service folder of the test's own, never the machine's /etc/pam.d: a
// service file "vorel" whose modules are pam_wrapper's pam_matrix (Debian
// libpam-wrapper), which checks passwords against a small file of its own
// instead of the system's accounts. The current user's password there is
// `password()`. Give folder() to the code under test as PAM's configuration
// folder (pam_start_confdir), or run a program under pam_wrapper with
// `wrapperEnvironment()`, which sends its plain pam_start here (and that of
// the programs it starts).
class PamTestService {
public:
    explicit PamTestService(std::string password = "secret42");
    // Ends the sleeping modules still running (see stall and sleepingModules).
    ~PamTestService();
    PamTestService(const PamTestService&) = delete;
    PamTestService& operator=(const PamTestService&) = delete;

    const std::string& folder() const { return m_folder; }
    const std::string& password() const { return m_password; }

    // Adds a service under `name` that lets every account through without
    // asking anything (pam_permit), to show that such a pass does not count.
    void addOpenService(const std::string& name) const;
    // Removes the service file "vorel": the service is not set up.
    void removeService() const;

    // With `stalled`, the service runs a module that does not return
    // (pam_exec with /bin/sleep 600) before checking the password; checks
    // started from then on hang in it until it is woken. Without, the service
    // is as made.
    void stall(bool stalled) const;
    // The sleeping modules this process runs now (checks hanging in them).
    // pam_exec starts each in a session of its own; a check given up ends
    // its own, but one whose check was killed outright is no longer this
    // process's: the ones seen here are remembered and ended by the
    // destructor.
    std::vector<pid_t> sleepingModules() const;
    // Ends one sleeping module: its check goes on and fails.
    static void wake(pid_t module);
    // The password-check programs (vorel-authenticate) this process runs now.
    static std::vector<pid_t> checkProcesses();

    // For a child process: pam_wrapper preloaded, sending pam_start to this
    // folder (it copies the service files when the process starts).
    std::vector<std::pair<std::string, std::string>> wrapperEnvironment() const;

private:
    std::string m_folder;
    std::string m_password;
    mutable std::set<pid_t> m_seenModules;
};

} // namespace vorel::test
