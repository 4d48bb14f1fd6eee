#pragma once

#include "support/LocalHttpServer.h"

namespace vorel::test {

// Makes Qt's network clients of this process trust the test certificate
// authority (once), as a real client trusts a public one.
void trustTestAuthority();
// The certificate and key for an HTTPS LocalHttpServer that Qt trusts.
HttpsFiles trustedHttps();

} // namespace vorel::test
