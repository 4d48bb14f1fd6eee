#pragma once

#include "Core/ConnectionSecrets.h"
#include "Core/ConnectionStore.h"
#include "Core/SSHConnection.h"
#include "Editor/ConnectionEditorError.h"
#include "Editor/EditorTab.h"
#include "Editor/SerialDeviceList.h"
#include "Vault/VaultItem.h"

#include <QHash>
#include <QImage>
#include <QPair>
#include <QStringList>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace vorel {

class KeyringWorker;
class VaultStore;

// The working copy of one saved connection and its keyring secrets while the
// connection editor is open: the editor's widgets show and change only this,
// and Save turns it into a record, its secrets, an optional vault copy of the
// password and the custom icon. Cancel simply drops it.
class ConnectionEditorModel : public QObject {
    Q_OBJECT
public:
    // A port field of a tunnel row.
    enum class TunnelPort { local, remote };

    // One entry of the group picker.
    struct GroupEntry {
        QString path;
        int depth = 0;
        bool operator==(const GroupEntry&) const = default;
    };

    // An option of a picker that links to another record: a vault entry or a
    // jump host. `missing` marks the option standing for a link whose target
    // no longer exists.
    struct LinkOption {
        std::optional<QUuid> id;
        QString title;
        bool missing = false;
    };

    // With a record the form is filled from it and its secrets; without one it
    // starts as a new connection, in `group` when one is given.
    // Given a keyring worker, the secrets are read on it: the secret fields
    // wait (and Save is off) until they arrive.
    ConnectionEditorModel(ConnectionStore& connections, VaultStore& vault, std::optional<SSHConnection> existing,
                          std::optional<QString> group, KeyringWorker* keyring = nullptr, QObject* parent = nullptr);

    ConnectionStore& connections() const { return m_connections; }
    VaultStore& vault() const { return m_vault; }
    const std::optional<SSHConnection>& existing() const { return m_existing; }
    // The record's id: the edited one's, or one made for the new connection
    // and kept through repeated attempts to save.
    const QUuid& id() const { return m_id; }

    // --- the form fields ---
    QString name;
    std::optional<QImage> icon;
    bool iconCleared = false;
    QString group;
    QString host;
    QString port;
    QString username;
    SSHAuthType authType = SSHAuthType::systemKey;
    std::optional<QString> privateKeyPath;
    std::optional<QString> keyError;
    QString domain;
    RDPSettings rdp;
    SerialSettings serial;
    QString preCommand;
    std::optional<OnConnectAnswer> onConnectAnswer;
    QList<TunnelSpec> tunnels;
    std::optional<QUuid> jumpConnectionId;
    bool askPassword = false;
    std::optional<QUuid> vaultPasswordId;
    std::optional<QUuid> vaultKeyId;
    bool saveToVault = false;
    TabColor colorLabel = TabColor::none;
    // The serial devices found by the last scan.
    QStringList serialDevices;

    // Lists the serial devices again; true when the list changed.
    bool rescanDevices();
    // Where the devices are looked for (tests point it at a folder of their own).
    void setDeviceList(SerialDeviceList list) { m_deviceList = std::move(list); }

    ConnectionProtocol proto() const { return m_proto; }
    // Changes the kind; a port still at a kind's default follows the new kind.
    void setProto(ConnectionProtocol proto);

    // The secrets: setting one marks it as the user's own choice, so it is
    // written even when the stored one could not be read.
    const QString& password() const { return m_password; }
    const QString& privateKey() const { return m_privateKey; }
    const QString& gatewayPassword() const { return m_gatewayPassword; }
    void setPassword(const QString& text);
    void setGatewayPassword(const QString& text);
    // Secrets that exist in the keyring but could not be read when the form was filled.
    SecretFields unreadableSecrets() const { return m_unreadable; }
    // The stored secrets are still being read.
    bool secretsLoading() const { return m_secretsLoading; }
    // Why the secrets could not be read ("The keyring did not answer, …"), or empty.
    const QString& secretsMessage() const { return m_secretsMessage; }

    // Reads the key file, checks it and takes it; on failure sets keyError and
    // keeps the earlier key.
    void importKey(const QString& path);
    // Loads an image file as the custom icon; false (and no change) when it is no image.
    bool chooseIcon(const QString& path);
    void removeIcon();
    // Adds a shared folder for the remote desktop.
    void addFolder(const QString& path);
    void removeFolder(const QUuid& folderId);
    void addTunnel();
    void removeTunnel(const QUuid& tunnelId);
    // A port typed into a tunnel row: stored when it is a port number,
    // otherwise kept as pending text with an error until corrected.
    void setTunnelPortText(const QUuid& tunnelId, TunnelPort which, const QString& text);
    // What the row's field shows: the pending text, else the stored port.
    QString tunnelPortText(const QUuid& tunnelId, TunnelPort which) const;
    bool tunnelPortInvalid(const QUuid& tunnelId, TunnelPort which) const;
    // "Add" of the "New Group" alert.
    void addNewGroup(const QString& text);

    // --- derived values, recomputed on every call ---
    QList<GroupEntry> groupEntries() const;
    QList<VaultItem> vaultPasswordItems() const;
    QList<VaultItem> vaultKeyItems() const;
    QList<SSHConnection> jumpCandidates() const;
    // Picker options; a link whose target is gone is offered as missing.
    QList<LinkOption> passwordSourceOptions() const;
    QList<LinkOption> keySourceOptions() const;
    QList<LinkOption> jumpHostOptions() const;
    bool passwordLinkDangles() const;
    bool keyLinkDangles() const;
    // The message shown at the server port field, or empty while it is fine.
    QString portError() const;
    bool anyTunnelPortInvalid() const;
    bool canSave() const;

    // Stores everything, with the keyring calls on the worker: the editor is
    // busy (Save is off) until `done` gets the outcome and, on success, the
    // record. On an error the editor stays open to show it and Save can be
    // pressed again. A vault copy of the password is stored first, then the
    // connection's secrets, and the record only once all of them are in; when
    // the keyring refuses one, the secrets already changed get their earlier
    // values back and nothing else is stored.
    void save(KeyringWorker& worker, std::function<void(std::optional<ConnectionEditorError>, SSHConnection)> done);
    bool isSaving() const { return m_saving; }

    // The whole port text: an optional sign, then ASCII digits, nothing else.
    static std::optional<qint64> parseInteger(const QString& text);
    // A port from 1 to 65535.
    static std::optional<int> parsePort(const QString& text);
    static QString defaultPortText(ConnectionProtocol proto);
    static QString portRangeMessage();
    static constexpr qint64 maximumAfterLoginDelayMs = 600000;

Q_SIGNALS:
    // Any field changed; views redraw from the model.
    void changed();

public:
    // Views call this after writing a public field.
    void notifyChanged() { Q_EMIT changed(); }

private:
    struct PreparedSave {
        SSHConnection record;
        ConnectionSecrets secrets;
        // The vault entry to make from the password, and the password.
        std::optional<std::pair<VaultItem, QString>> vaultCopy;
    };
    // The record and secrets the form stands for (and the vault copy of the
    // password, when asked for).
    std::variant<PreparedSave, ConnectionEditorError> prepareSave();
    std::optional<ConnectionEditorError> finishSave(const PreparedSave& prepared, SecretFields refused);
    void storeSecrets(KeyringWorker& worker, const PreparedSave& job,
                      std::function<void(std::optional<ConnectionEditorError>, SSHConnection)> done);
    void fill(const SSHConnection& record, const ConnectionSecrets& secrets);
    void takeSecrets(const ConnectionSecrets& secrets);
    void readSecrets(KeyringWorker& keyring);
    bool vaultHas(const std::optional<QUuid>& id) const;
    QList<LinkOption> vaultOptions(const QList<VaultItem>& items, const std::optional<QUuid>& link,
                                   const QString& noneTitle) const;

    ConnectionStore& m_connections;
    VaultStore& m_vault;
    std::optional<SSHConnection> m_existing;
    QUuid m_id;
    ConnectionProtocol m_proto = ConnectionProtocol::ssh;
    QString m_password;
    QString m_privateKey;
    QString m_gatewayPassword;
    SecretFields m_unreadable;
    SecretFields m_edited;
    // Pending tunnel texts that are not ports, keyed by tunnel id and field.
    QHash<QPair<QUuid, int>, QString> m_tunnelPortTexts;
    // The vault entry an earlier, failed save already made from the password.
    std::optional<QUuid> m_vaultCopyId;
    SerialDeviceList m_deviceList;
    bool m_saving = false;
    bool m_secretsLoading = false;
    QString m_secretsMessage;
};

} // namespace vorel
