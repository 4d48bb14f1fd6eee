/*
 * Turns the bytes of an update feed into a verified entry, or into a translated reason for
 * refusing it, and orders version numbers. parse tests the shape of the signed fields, checks the
 * signature over them and only then reads the address and size. versionParts decides for both
 * parse and compareVersions what a version number is, so a version that parse accepted can be
 * compared.
 */
#include "Services/UpdateFeed.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <cmath>
#include <memory>

namespace vorel {

namespace {

// Free and static functions here have no tr() of their own, so the translation context is named by
// hand.
QString refusal(const char* text) { return QCoreApplication::translate("UpdateFeed", text); }

// Takes one to six numbers of at most nine digits each, so no part can overflow: "1.10" gives 1
// and 10, while "v1.2" and "1..2" give nothing.
std::optional<QList<qint64>> versionParts(const QString& version)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,5}$"));
    if (!shape.match(version).hasMatch()) return std::nullopt;
    QList<qint64> parts;
    for (const QString& part : version.split(u'.')) parts.append(part.toLongLong());
    return parts;
}

// A download's size: a whole number of bytes above zero, no larger than a
// JSON number holds exactly. Checked before it is converted, since a double
// out of qint64's range has no conversion.
std::optional<qint64> byteCount(const QJsonValue& value)
{
    // A size written as a JSON string is refused, not converted.
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // Negating the whole range test refuses NaN as well. 0.5 fails the lower bound, and 1.5 fails
    // the comparison with its truncated value.
    if (!(number >= 1 && number <= static_cast<double>(UpdateFeedEntry::maximumSize)) || std::trunc(number) != number) return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

// Signer and verifier must build the same bytes, the last line break included. The hex is made
// from the raw digest, so upper-case digits in the feed still give the same text.
QByteArray UpdateFeedEntry::signedText(const QString& version, const QByteArray& sha256)
{
    return QByteArrayLiteral("vorel-update\n") + version.toUtf8() + '\n' + sha256.toHex() + '\n';
}

std::variant<UpdateFeedEntry, QString> UpdateFeedEntry::parse(const QByteArray& feed, const QByteArray& publicKey)
{
    const QJsonDocument document = QJsonDocument::fromJson(feed);
    if (!document.isObject()) return refusal("The update feed could not be read.");
    const QJsonObject object = document.object();
    // First only what the signature covers and the signature itself: the
    // rest of the entry is read once the makers are known to have sent it.
    UpdateFeedEntry entry;
    // A missing field or one of another type reads as an empty string, which the shape tests below
    // refuse.
    entry.version = object.value(QLatin1String("version")).toString();
    const QString digest = object.value(QLatin1String("sha256")).toString();
    const QByteArray signature = QByteArray::fromBase64(object.value(QLatin1String("signature")).toString().toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (!versionParts(entry.version) || !hex64.match(digest).hasMatch() || signature.size() != 64)
        return refusal("The update feed could not be read.");
    entry.sha256 = QByteArray::fromHex(digest.toLatin1());
    if (!verifyEd25519(publicKey, signedText(entry.version, entry.sha256), signature))
        return refusal("The update's signature is not valid.");

    // The signature does not cover these two fields, so they may only steer the download:
    // UpdateFramework checks the host and caps the size before using them.
    entry.url = QUrl(object.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    const std::optional<qint64> size = byteCount(object.value(QLatin1String("size")));
    if (!entry.url.isValid() || entry.url.scheme() != QLatin1String("https") || !size)
        return refusal("The update feed could not be read.");
    entry.size = *size;
    return entry;
}

std::optional<int> compareVersions(const QString& left, const QString& right)
{
    const auto a = versionParts(left);
    const auto b = versionParts(right);
    if (!a || !b) return std::nullopt;
    for (qsizetype i = 0; i < std::max(a->size(), b->size()); ++i) {
        // The shorter version is padded with zeros: "1.4" equals "1.4.0", and against "1.4.1" the
        // third pair is 0 and 1, which gives -1.
        const qint64 x = a->value(i, 0);
        const qint64 y = b->value(i, 0);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature)
{
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char*>(publicKey.constData()), size_t(publicKey.size())),
        &EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes internally, so OpenSSL wants no digest here and takes the message in a single
    // EVP_DigestVerify call.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match; OpenSSL reports a mismatch as 0 and may return negative values for
    // other errors, which must not count as true.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char*>(message.constData()),
               size_t(message.size()))
        == 1;
}

} // namespace vorel
