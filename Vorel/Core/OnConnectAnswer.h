#pragma once

#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace vorel {

// What to type when a password prompt follows a connection's start-up
// command: the connection's own password, or the secret of a vault item.
class OnConnectAnswer {
public:
    static OnConnectAnswer connectionPassword() { return OnConnectAnswer(std::nullopt); }
    static OnConnectAnswer vault(const QUuid& itemId) { return OnConnectAnswer(itemId); }

    bool isConnectionPassword() const { return !m_vaultItem; }
    // The vault item's id, or nothing for the connection's own password.
    std::optional<QUuid> vaultItem() const { return m_vaultItem; }

    bool operator==(const OnConnectAnswer&) const = default;

    // {"connectionPassword": {}} or {"vault": {"_0": "<UUID>"}}.
    QJsonObject toJson() const;
    // Exactly one of the two keys must be present; other keys are ignored.
    static OnConnectAnswer fromJson(const QJsonObject& object);

private:
    explicit OnConnectAnswer(std::optional<QUuid> vaultItem) : m_vaultItem(vaultItem) {}
    std::optional<QUuid> m_vaultItem;
};

} // namespace vorel
