#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wiressh::test {

// Runs the real ssh-keygen in a private temporary folder: makes keys and
// certificates, signs and verifies with it.
class SSHKeygen {
public:
    SSHKeygen();

    const std::string& folder() const { return folder_; }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // Runs ssh-keygen with these arguments (no shell); stdin from a file when
    // given. Returns the exit status; output and errors go to `output`.
    int run(const std::vector<std::string>& arguments, const std::optional<std::string>& stdinFile = std::nullopt,
            std::string* output = nullptr) const;

    // Makes an unencrypted key pair `name` / `name`.pub; type "ed25519", "ecdsa" or "rsa".
    std::string generate(const std::string& name, const std::string& type, int bits = 0) const;

    // Signs `publicKeyName`.pub with the CA key; `extra` holds -I/-n/-V/-O/-h/-z options.
    // Returns the certificate's .pub line.
    std::string certify(const std::string& caName, const std::string& publicKeyName,
                        const std::vector<std::string>& extra) const;

    // The key blob of a public-key or certificate line: its second field, decoded.
    static std::vector<std::uint8_t> blobOf(const std::string& line);

    static std::string readFile(const std::string& path);
    static void writeFile(const std::string& path, const std::string& contents);

private:
    std::string folder_;
};

} // namespace wiressh::test
