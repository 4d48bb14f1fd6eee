/*
 * Creates two separate certificate authorities with the openssl command and one server certificate
 * under each. Both servers come from the same code with the same names and extensions, so a client
 * that trusts only the first authority has just the signer to tell them apart by. An authority has
 * to be made before its server, whose signing step reads the authority's key and certificate
 * files.
 */
#include "support/TestCertificateAuthority.h"

#include "support/RunCommand.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace vorel::test {

namespace {

void makeAuthority(const std::string& folder, const std::string& name)
{
    // The result is self-signed, and marked as an authority so that clients accept it as an
    // issuer.
    runChecked({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", folder + "/" + name + "-ca.key", "-out", folder + "/" + name + "-ca.pem", "-days", "2", "-subj",
        "/CN=Vorel test authority " + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
        "keyUsage=critical,keyCertSign,cRLSign"});
}

void makeServer(const std::string& folder, const std::string& authority, const std::string& name)
{
    const std::string extensions = folder + "/" + name + ".ext";
    // Passed in a file at signing, because `openssl x509 -req` does not by itself copy extensions
    // from the request.
    writeTextFile(extensions,
        "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
        "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n");
    runChecked({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
        folder + "/" + name + ".key", "-out", folder + "/" + name + ".csr", "-subj", "/CN=127.0.0.1"});
    runChecked({"openssl", "x509", "-req", "-in", folder + "/" + name + ".csr", "-CA", folder + "/" + authority
        + "-ca.pem", "-CAkey", folder + "/" + authority + "-ca.key", "-CAcreateserial", "-days", "2", "-extfile",
        extensions, "-out", folder + "/" + name + ".pem"});
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority()
{
    const std::string folder = makeTempDir("ca");
    makeAuthority(folder, "trusted");
    makeServer(folder, "trusted", "server");
    makeAuthority(folder, "stranger");
    makeServer(folder, "stranger", "stranger-server");
    caCertificatePath = folder + "/trusted-ca.pem";
    serverCertificatePath = folder + "/server.pem";
    serverKeyPath = folder + "/server.key";
    strangerCertificatePath = folder + "/stranger-server.pem";
    strangerKeyPath = folder + "/stranger-server.key";
}

const TestCertificateAuthority& TestCertificateAuthority::shared()
{
    // Built on the first call, and by one thread even if several arrive together. If openssl fails
    // and the constructor throws, the next call tries again.
    static const TestCertificateAuthority authority;
    return authority;
}

} // namespace vorel::test
