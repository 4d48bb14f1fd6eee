/*
 * Makes key pairs by running ssh-keygen and reads the public half back from the file it wrote.
 * generateClientKey() only picks an unused name and leaves the rest to generate().
 */
#include "support/SshKeyPair.h"

#include "support/HarnessError.h"
#include "support/RunCommand.h"
#include "support/TextFiles.h"

#include <filesystem>
#include <sstream>

namespace vorel::test {

std::string publicKeyLine(const std::string& text)
{
    std::istringstream words(text);
    std::string word;
    // Words before the key type are skipped as options: `no-pty ssh-ed25519 AAAA me` gives
    // `ssh-ed25519 AAAA`.
    while (words >> word) {
        if (word.rfind("ssh-", 0) == 0 || word.rfind("ecdsa-", 0) == 0 || word.rfind("sk-", 0) == 0
            || word.rfind("rsa-", 0) == 0) {
            std::string data;
            words >> data;
            return word + " " + data;
        }
    }
    throw HarnessError("no public key in: " + text);
}

SshKeyPair SshKeyPair::generate(const std::string& directory, const std::string& type, const std::string& name,
    const std::string& passphrase, int bits, const std::string& format)
{
    SshKeyPair pair;
    pair.privatePath = directory + "/" + (name.empty() ? "id_" + type : name);
    pair.publicPath = pair.privatePath + ".pub";
    std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N", passphrase, "-C", "vorel-test",
        "-f", pair.privatePath};
    // Any other type with 0 bits gets no -b argument, so ssh-keygen chooses the size.
    if (bits == 0 && type == "rsa") bits = 2048;
    if (bits != 0) argv.insert(argv.end(), {"-b", std::to_string(bits)});
    if (!format.empty()) argv.insert(argv.end(), {"-m", format});
    runChecked(argv);
    pair.publicLine = publicKeyLine(readTextFile(pair.publicPath));
    return pair;
}

SshKeyPair SshKeyPair::generateClientKey(const std::string& folder, const std::string& type,
    const std::string& passphrase)
{
    namespace fs = std::filesystem;
    if (!fs::exists(folder)) {
        fs::create_directories(folder);
        // Only a folder made here is narrowed to its owner; an existing one keeps its permissions.
        fs::permissions(folder, fs::perms::owner_all);
    }
    // Counts up to the first private key name not taken: with id_rsa_1 and id_rsa_2 present, the
    // new key is id_rsa_3.
    int index = 1;
    while (fs::exists(folder + "/id_" + type + "_" + std::to_string(index))) ++index;
    return generate(folder, type, "id_" + type + "_" + std::to_string(index), passphrase);
}

} // namespace vorel::test
