/*
 * Collects what a sign-in can offer: private keys from a given text and the user's default files,
 * and a password from the parameters or the process-wide cache. Key texts pass from disk through a
 * UTF-8 check to the parser. An explicit key that fails to parse stops the caller, while a bad
 * default key does not.
 */
#include "SSH/SSHCredentialSources.h"

#include "SSH/OpenSSHPrivateKeyFile.h"
#include "SSH/PasswordCache.h"
#include "SSH/Utf8Text.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vorel {

namespace {

std::string homeDirectory()
{
    // An empty HOME counts as unset, and the user database is asked next. With neither, the empty
    // result makes defaultKeyFiles() give up instead of looking under "/.ssh".
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::optional<std::string> readUtf8File(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Malformed bytes are altered by the lossy decoding, so a text that comes back different was
    // not UTF-8.
    if (decodeUtf8Lossy(view) != bytes) return std::nullopt;
    return bytes;
}

} // namespace

std::vector<std::string> defaultKeyFiles()
{
    std::vector<std::string> texts;
    const std::string home = homeDirectory();
    if (home.empty()) return texts;
    for (const char* name : {"id_ed25519", "id_ecdsa"}) {
        auto text = readUtf8File(home + "/.ssh/" + name);
        if (text && !text->empty()) texts.push_back(std::move(*text));
    }
    return texts;
}

std::vector<wiressh::WireSSHPrivateKey> loadPrivateKeys(const std::optional<std::string>& keyText, bool tryDefaultKeys)
{
    std::vector<wiressh::WireSSHPrivateKey> keys;
    // Outside the try block below on purpose: this error must reach the caller.
    if (keyText && !keyText->empty()) keys.push_back(parseOpenSSHPrivateKey(*keyText));
    if (tryDefaultKeys) {
        for (const std::string& text : defaultKeyFiles()) {
            try {
                keys.push_back(parseOpenSSHPrivateKey(text));
            } catch (const std::exception&) {
                // A default key that cannot be used is simply not offered.
            }
        }
    }
    return keys;
}

std::optional<std::string> effectivePassword(const SSHConnectParams& params)
{
    if (params.password && !params.password->empty()) return params.password;
    if (!params.cachePassword) return std::nullopt;
    return PasswordCache::shared().lookup(params.passwordCacheKey());
}

} // namespace vorel
