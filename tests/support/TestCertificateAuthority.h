#pragma once

#include <string>

namespace vorel::test {

// A certificate authority made for one test process, and a server
// certificate it signed for 127.0.0.1, ::1 and localhost, so HTTPS peers on
// loopback can be checked as a real client checks a server. Made with the
// openssl command in a private folder; nothing is added to the system's trust.
class TestCertificateAuthority {
public:
    // The authority of this process, made on first use.
    static const TestCertificateAuthority& shared();

    std::string caCertificatePath;     // PEM, the authority to trust
    std::string serverCertificatePath; // PEM, signed by the authority
    std::string serverKeyPath;         // PEM, unencrypted

    // A certificate for the same names signed by a second, untrusted authority.
    std::string strangerCertificatePath;
    std::string strangerKeyPath;

private:
    TestCertificateAuthority();
};

} // namespace vorel::test
