#pragma once

#include "Core/ConnectionSecrets.h"
#include "Core/SSHConnection.h"

namespace vorel {

// Where a saved connection signs in, and with what: the part of the connect
// parameters that a terminal's target, its jump host and a file manager's
// connection all fill alike from a record and its secrets.
class SignInParams {
public:
    template <typename Params>
    static void fill(Params& params, const SSHConnection& connection, const ConnectionSecrets& secrets)
    {
        params.host = connection.host.toStdString();
        params.port = int(connection.port);
        params.username = connection.username.toStdString();
        if (connection.authType == SSHAuthType::password) params.password = secrets.password.toStdString();
        if (connection.authType == SSHAuthType::privateKey) params.privateKeyPEM = secrets.privateKey.toStdString();
        params.tryDefaultKeys = connection.authType == SSHAuthType::systemKey;
    }
};

} // namespace vorel
