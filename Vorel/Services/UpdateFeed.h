#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace vorel {

// One release announced by the update feed: a small JSON object
//   {"version": "1.4.0", "url": "https://…/vorel-1.4.0.tar.gz",
//    "sha256": "<64 hex digits>", "size": <bytes>, "signature": "<base64>"}
// whose Ed25519 signature covers exactly signedText(version, sha256). Nothing
// else in the feed is trusted: the archive is accepted only when its SHA-256
// is the signed one.
struct UpdateFeedEntry {
    QString version;
    QUrl url;
    QByteArray sha256; // 32 raw bytes
    qint64 size = 0;

    // The largest size a feed can give: 2^53 bytes, beyond which a JSON
    // number no longer names one whole byte count.
    static constexpr qint64 maximumSize = qint64(1) << 53;

    // What the makers sign: "vorel-update", the version and the archive's
    // SHA-256 in lower-case hex, one per line.
    static QByteArray signedText(const QString& version, const QByteArray& sha256);

    // The verified entry, or why the feed was refused. `publicKey` is the raw
    // 32-byte Ed25519 key of this build.
    static std::variant<UpdateFeedEntry, QString> parse(const QByteArray& feed, const QByteArray& publicKey);
};

// Compares dotted version numbers part by part ("1.10" > "1.9"; a missing
// part counts as 0); nothing when either is not such a number.
std::optional<int> compareVersions(const QString& left, const QString& right);

// Ed25519 over `message` with a raw 32-byte public key.
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

} // namespace vorel
