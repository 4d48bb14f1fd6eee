#include "BrowserBridge/VaultStoreBrowserVault.h"

#include "Vault/VaultHistoryEntry.h"
#include "Vault/VaultStore.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace vorel {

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
    // The seed of an otpauth link is its "secret" parameter; a seed must be
    // Base32 to yield a code.
    QString seed = text.trimmed();
    const QUrl link(seed);
    if (link.scheme() == QLatin1String("otpauth")) seed = QUrlQuery(link).queryItemValue(QStringLiteral("secret"));
    const QString compact = seed.toUpper().remove(QLatin1Char(' ')).remove(QLatin1Char('='));
    static const QRegularExpression base32(QStringLiteral("^[A-Z2-7]+$"));
    if (!m_store || !base32.match(compact).hasMatch()) {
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

void VaultStoreBrowserVault::currentTOTP(const QUuid&, std::function<void(std::optional<BrowserTOTP>)> done)
{
    done(std::nullopt);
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
