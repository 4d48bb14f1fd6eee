#pragma once

#include <string>

namespace vorel::test {

// A PAM service folder of the test's own, never the machine's /etc/pam.d: a
// service file "vorel" whose modules are pam_wrapper's pam_matrix (Debian
// libpam-wrapper), which checks passwords against a small file of its own
// instead of the system's accounts. The current user's password there is
// `password()`. Give folder() to the code under test as PAM's configuration
// folder (pam_start_confdir).
class PamTestService {
public:
    explicit PamTestService(std::string password = "secret42");

    const std::string& folder() const { return m_folder; }
    const std::string& password() const { return m_password; }

    // Adds a service under `name` that lets every account through without
    // asking anything (pam_permit), to show that such a pass does not count.
    void addOpenService(const std::string& name) const;
    // Removes the service file "vorel": the service is not set up.
    void removeService() const;

private:
    std::string m_folder;
    std::string m_password;
};

} // namespace vorel::test
