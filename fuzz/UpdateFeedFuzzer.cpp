// The update feed as the web (or someone in its place) may serve it, and the
// version comparison that decides whether it is news. Half of the inputs are
// signed here with this target's own key over what they claim, so the parse
// goes on past the signature check: an accepted entry must be whole (an
// https address, a 32-byte digest, a positive size), and comparing versions
// must be a consistent order.

#include "FuzzQuiet.h"
#include "Services/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

const EVP_PKEY* signingKey()
{
    static const Key key = [] {
        EVP_PKEY* made = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
            std::abort();
        return Key(made, &EVP_PKEY_free);
    }();
    return key.get();
}

QByteArray publicKey()
{
    QByteArray raw(32, '\0');
    std::size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(signingKey(), reinterpret_cast<unsigned char*>(raw.data()), &length) != 1)
        std::abort();
    return raw;
}

QByteArray sign(const QByteArray& message)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    std::size_t length = 64;
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, const_cast<EVP_PKEY*>(signingKey())) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<const unsigned char*>(message.constData()), std::size_t(message.size()))
            != 1)
        std::abort();
    return signature;
}

// The feed with a valid signature over the version and digest it names, when it names them.
QByteArray signedFeed(const QByteArray& feed)
{
    QJsonObject object = QJsonDocument::fromJson(feed).object();
    const QString version = object.value(QLatin1String("version")).toString();
    const QByteArray digest = QByteArray::fromHex(object.value(QLatin1String("sha256")).toString().toLatin1());
    object.insert(QLatin1String("signature"),
        QString::fromLatin1(sign(vorel::UpdateFeedEntry::signedText(version, digest)).toBase64()));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void checkOrder(const QString& a, const QString& b)
{
    const auto ab = vorel::compareVersions(a, b);
    const auto ba = vorel::compareVersions(b, a);
    if (ab.has_value() != ba.has_value() || (ab && *ab != -*ba) || (ab && *ab != -1 && *ab != 0 && *ab != 1))
        std::abort();
    if (ab && vorel::compareVersions(a, a) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vorel::fuzz::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    static const QByteArray key = publicKey();
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    // Two version texts split at the first newline.
    const qsizetype newline = input.indexOf('\n');
    if (data[0] % 4 == 3 && newline >= 0) {
        checkOrder(QString::fromUtf8(input.left(newline)), QString::fromUtf8(input.mid(newline + 1)));
        return 0;
    }

    const QByteArray feed = data[0] % 2 ? signedFeed(input) : input;
    const auto parsed = vorel::UpdateFeedEntry::parse(feed, key);
    if (const auto* entry = std::get_if<vorel::UpdateFeedEntry>(&parsed)) {
        if (!entry->url.isValid() || entry->url.scheme() != QLatin1String("https") || entry->sha256.size() != 32
            || entry->size <= 0)
            std::abort();
        if (vorel::compareVersions(entry->version, entry->version) != 0) std::abort();
        checkOrder(entry->version, QStringLiteral("1.10.0"));
    } else if (std::get<QString>(parsed).isEmpty()) {
        std::abort();
    }
    return 0;
}
