#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

struct evp_md_ctx_st;
struct evp_md_st;

namespace wiressh {

// An incremental hash (SHA-1 or SHA-2) whose running state can be copied, so
// a common prefix is hashed once and reused.
class SSHHasher {
public:
    // `name` is an OpenSSL digest name such as "SHA256".
    explicit SSHHasher(std::string_view name);
    SSHHasher(const SSHHasher& other);
    SSHHasher& operator=(const SSHHasher& other);
    SSHHasher(SSHHasher&&) noexcept = default;
    SSHHasher& operator=(SSHHasher&&) noexcept = default;
    ~SSHHasher();

    void update(std::span<const std::uint8_t> bytes);
    // Feeds an unsigned big-endian number in SSH mpint form (length, then the
    // shortest two's-complement bytes).
    void updateMPInt(std::span<const std::uint8_t> unsignedBigEndian);
    std::vector<std::uint8_t> finalize();
    std::size_t digestLength() const;

private:
    struct CtxFree { void operator()(evp_md_ctx_st* ctx) const; };
    std::unique_ptr<evp_md_ctx_st, CtxFree> ctx_;
    const evp_md_st* md_ = nullptr;
};

// The mpint form of an unsigned big-endian number: leading zeros dropped, one
// zero byte in front when the top bit would otherwise read as a sign.
std::vector<std::uint8_t> mpintBody(std::span<const std::uint8_t> unsignedBigEndian);

} // namespace wiressh
