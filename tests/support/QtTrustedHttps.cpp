/*
 * Adds the test authority's certificate to Qt's process-wide default TLS configuration;
 * trustedHttps() does so before it hands out the server files of that same shared authority.
 */
#include "support/QtTrustedHttps.h"

#include "support/TestCertificateAuthority.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace vorel::test {

void trustTestAuthority()
{
    static const bool done = [] {
        // Starting from the current default keeps the authorities already in it. Connections made
        // before the change are not affected.
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(
            QString::fromStdString(TestCertificateAuthority::shared().caCertificatePath)));
        QSslConfiguration::setDefaultConfiguration(configuration);
        return true;
    }();
    (void)done;
}

HttpsFiles trustedHttps()
{
    trustTestAuthority();
    const TestCertificateAuthority& authority = TestCertificateAuthority::shared();
    return {authority.serverCertificatePath, authority.serverKeyPath};
}

} // namespace vorel::test
