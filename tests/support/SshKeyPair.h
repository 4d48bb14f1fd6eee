#pragma once

#include <string>

namespace vorel::test {

// An OpenSSH key pair made with ssh-keygen, for a client to log in with or a
// host to present. `publicLine` is "TYPE BASE64" without the comment.
struct SshKeyPair {
    std::string privatePath;
    std::string publicPath;
    std::string publicLine;

    // `type` is "ed25519", "ecdsa" or "rsa" (ssh-keygen -t); `bits` 0 keeps
    // ssh-keygen's default for ECDSA (256) and uses 2048 for RSA, which keeps
    // tests quick. `format` "" writes the OpenSSH format, "PEM" or "PKCS8"
    // the older ones.
    static SshKeyPair generate(const std::string& directory, const std::string& type,
        const std::string& name = {}, const std::string& passphrase = {}, int bits = 0,
        const std::string& format = {});

    // A fresh pair in `folder` (made 0700 when missing), named id_TYPE_N so
    // that repeated calls never overwrite an earlier key.
    static SshKeyPair generateClientKey(const std::string& folder, const std::string& type,
        const std::string& passphrase = {});
};

// "TYPE BASE64" from an authorized_keys or .pub line (options and comment dropped).
std::string publicKeyLine(const std::string& text);

} // namespace vorel::test
