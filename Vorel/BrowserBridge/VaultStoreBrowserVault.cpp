#include "BrowserBridge/VaultStoreBrowserVault.h"

#include "Vault/VaultHistoryEntry.h"
#include "Vault/VaultStore.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>

namespace vorel {

namespace {

// The seed of text: an otpauth link's "secret" parameter, else the text.
QString seedOf(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl link(trimmed);
    if (link.scheme() == QLatin1String("otpauth")) return QUrlQuery(link).queryItemValue(QStringLiteral("secret"));
    return trimmed;
}

// RFC 4648 Base32 without padding, spaces or case; nothing when not Base32.
std::optional<QByteArray> base32Key(const QString& seed)
{
    const QString compact = seed.toUpper().remove(QLatin1Char(' ')).remove(QLatin1Char('='));
    QByteArray key;
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : compact) {
        int value;
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) value = c.unicode() - 'A';
        else if (c >= QLatin1Char('2') && c <= QLatin1Char('7')) value = c.unicode() - '2' + 26;
        else return std::nullopt;
        buffer = (buffer << 5) | static_cast<quint32>(value);
        bits += 5;
        if (bits >= 8) {
            key.append(static_cast<char>((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    if (key.isEmpty()) return std::nullopt;
    return key;
}

// RFC 6238: six digits, 30-second steps, HMAC-SHA1.
BrowserTOTP totpCode(const QByteArray& key, qint64 unixSeconds)
{
    const quint64 counter = static_cast<quint64>(unixSeconds / 30);
    QByteArray message(8, '\0');
    for (int i = 0; i < 8; ++i) message[7 - i] = static_cast<char>((counter >> (8 * i)) & 0xff);
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
    const int offset = mac.at(mac.size() - 1) & 0x0f;
    const quint32 binary = (static_cast<quint32>(mac.at(offset) & 0x7f) << 24)
                           | (static_cast<quint32>(static_cast<quint8>(mac.at(offset + 1))) << 16)
                           | (static_cast<quint32>(static_cast<quint8>(mac.at(offset + 2))) << 8)
                           | static_cast<quint32>(static_cast<quint8>(mac.at(offset + 3)));
    return {QStringLiteral("%1").arg(binary % 1000000, 6, 10, QLatin1Char('0')), static_cast<int>(30 - unixSeconds % 30), 30};
}

} // namespace

VaultStoreBrowserVault::VaultStoreBrowserVault(VaultStore* store) : m_store(store) {}

QList<VaultItem> VaultStoreBrowserVault::items() const
{
    return m_store ? m_store->items() : QList<VaultItem>();
}

std::function<void()> VaultStoreBrowserVault::revealSecret(const QUuid&, const QString&, bool, SecretDone done)
{
    // No means of consent yet: every request that needs one is refused.
    done(std::nullopt);
    return {};
}

void VaultStoreBrowserVault::readSecret(const QUuid& id, SecretDone done)
{
    done(m_store ? m_store->readSecret(id).text() : std::nullopt);
}

void VaultStoreBrowserVault::upsert(const VaultItem& item, const QString& secret, bool keepDate, Done done)
{
    done(m_store && m_store->upsert(item, secret, keepDate));
}

void VaultStoreBrowserVault::setTOTPIfValid(const QString& text, const QUuid& id, Done done)
{
    const QString seed = seedOf(text);
    if (!m_store || !base32Key(seed)) {
        done(false);
        return;
    }
    done(m_store->setTOTP(seed, id));
}

void VaultStoreBrowserVault::remove(const QUuid&, Done done)
{
    done(false);
}

void VaultStoreBrowserVault::pushHistory(const QString& previousSecret, const QUuid& id, Done done)
{
    VaultItem item;
    item.id = id;
    const QString account = item.historyAccount();
    const KeychainRead read = keychainRead(account);
    // A history that cannot be read is never written over.
    if (read.failed()) {
        done(false);
        return;
    }
    QList<VaultHistoryEntry> history;
    if (read.found()) {
        try {
            history = decodeVaultHistory(QJsonDocument::fromJson(read.value.toUtf8()).array());
        } catch (const std::exception&) {
            history.clear();
        }
    }
    if (previousSecret.isEmpty() || (!history.isEmpty() && history.first().secret == previousSecret)) {
        done(true);
        return;
    }
    history.prepend({previousSecret, QDateTime::currentDateTimeUtc()});
    while (history.size() > 5) history.removeLast();
    const QByteArray text = QJsonDocument(encodeVaultHistory(history)).toJson(QJsonDocument::Compact);
    done(keychainSave(QString::fromUtf8(text), account, KeychainAccessibility::whenUnlockedThisDeviceOnly));
}

void VaultStoreBrowserVault::markUsed(const QUuid&) {}

void VaultStoreBrowserVault::currentTOTP(const QUuid& id, std::function<void(std::optional<BrowserTOTP>)> done)
{
    VaultItem item;
    item.id = id;
    const std::optional<QString> seed = keychainRead(item.totpAccount()).text();
    const std::optional<QByteArray> key = seed ? base32Key(seedOf(*seed)) : std::nullopt;
    if (!key) {
        done(std::nullopt);
        return;
    }
    done(totpCode(*key, QDateTime::currentSecsSinceEpoch()));
}

QStringList VaultStoreBrowserVault::allGroups() const
{
    QStringList groups;
    for (const VaultItem& item : items())
        if (!groups.contains(item.group)) groups.append(item.group);
    return groups;
}

void VaultStoreBrowserVault::copySecretWithTimeout(const QString&) {}

} // namespace vorel
