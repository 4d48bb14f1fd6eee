/*
 * Feeds bytes and SSH-encoded numbers into a running OpenSSL digest that can be copied midway.
 * Input goes through update and updateMPInt in the order it is to be hashed, and finalize ends the
 * run. Library failures surface as std::runtime_error.
 */
#include "WireSSH/KeyExchange/SSHHasher.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <string>

namespace wiressh {

void SSHHasher::CtxFree::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

SSHHasher::SSHHasher(std::string_view name) : ctx_(EVP_MD_CTX_new())
{
    const std::string digestName(name);
    // The digest found by name belongs to the library, so md_ is a plain pointer and copies can
    // share it.
    md_ = EVP_get_digestbyname(digestName.c_str());
    if (!ctx_ || !md_ || EVP_DigestInit_ex(ctx_.get(), md_, nullptr) != 1) {
        throw std::runtime_error("hash " + digestName + " is unavailable");
    }
}

SSHHasher::SSHHasher(const SSHHasher& other) : ctx_(EVP_MD_CTX_new()), md_(other.md_)
{
    if (!ctx_ || EVP_MD_CTX_copy_ex(ctx_.get(), other.ctx_.get()) != 1) throw std::runtime_error("hash copy failed");
}

SSHHasher& SSHHasher::operator=(const SSHHasher& other)
{
    if (this != &other) {
        // The copy is made before anything is replaced, so if it throws, this object keeps its old
        // state.
        SSHHasher copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SSHHasher::~SSHHasher() = default;

void SSHHasher::update(std::span<const std::uint8_t> bytes)
{
    // Empty input is skipped, which is how a zero value passes through updateMPInt: its body is
    // empty and the length alone counts.
    if (!bytes.empty() && EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("hash update failed");
    }
}

void SSHHasher::updateMPInt(std::span<const std::uint8_t> unsignedBigEndian)
{
    const auto body = mpintBody(unsignedBigEndian);
    const auto n = static_cast<std::uint32_t>(body.size());
    // The length goes in as four big-endian bytes: a body of 33 bytes gives 00 00 00 21.
    const std::uint8_t length[4] = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    update(length);
    update(body);
}

// This ends the digest context, so no update may follow. Copy the hasher first if the prefix is
// needed again.
std::vector<std::uint8_t> SSHHasher::finalize()
{
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) != 1) throw std::runtime_error("hash final failed");
    digest.resize(length);
    return digest;
}

std::size_t SSHHasher::digestLength() const { return static_cast<std::size_t>(EVP_MD_get_size(md_)); }

// For example, 00 00 7F becomes 7F, while 00 80 keeps one zero and stays 00 80, since a bare 80
// would read as negative. Zero in any length gives an empty body.
std::vector<std::uint8_t> mpintBody(std::span<const std::uint8_t> unsignedBigEndian)
{
    std::size_t start = 0;
    while (start < unsignedBigEndian.size() && unsignedBigEndian[start] == 0) ++start;
    std::vector<std::uint8_t> body;
    body.reserve(unsignedBigEndian.size() - start + 1);
    if (start < unsignedBigEndian.size() && (unsignedBigEndian[start] & 0x80)) body.push_back(0);
    body.insert(body.end(), unsignedBigEndian.begin() + static_cast<std::ptrdiff_t>(start), unsignedBigEndian.end());
    return body;
}

} // namespace wiressh
