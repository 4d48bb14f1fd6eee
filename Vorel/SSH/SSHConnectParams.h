#pragma once

#include <optional>
#include <string>

namespace vorel {

// Everything one SSH connection needs, built by the terminal session from a
// saved connection and its secrets. The SFTP client uses the same record.
struct SSHConnectParams {
    // The jump host to go through; it never uses the password cache or a prompt.
    struct JumpParams {
        std::string host;
        int port = 22;
        std::string username;
        // An empty text counts as none, as for the target.
        std::optional<std::string> password;
        // OpenSSH private-key text; an empty text counts as none.
        std::optional<std::string> privateKeyPEM;
        bool tryDefaultKeys = false;
    };

    std::string host;
    int port = 22;
    std::string username;
    // An empty text counts as none.
    std::optional<std::string> password;
    // OpenSSH private-key text; an empty text counts as none.
    std::optional<std::string> privateKeyPEM;
    int initialCols = 80;
    int initialRows = 24;
    // Also offer ~/.ssh/id_ed25519 and ~/.ssh/id_ecdsa.
    bool tryDefaultKeys = false;
    std::optional<JumpParams> jump;
    // Use and fill the process-wide password cache for this target.
    bool cachePassword = false;

    // A port a TCP socket can hold; any other must fail the attempt with
    // `portOutOfRangeMessage` rather than be cut to 16 bits and reach
    // another port.
    static constexpr bool isPort(int value) { return value >= 0 && value <= 65535; }
    static constexpr const char* portOutOfRangeMessage = "The target port must lie between 0 and 65535.";

    // "username@host:port": the target's entry in the password cache.
    std::string passwordCacheKey() const { return username + "@" + host + ":" + std::to_string(port); }
};

} // namespace vorel
