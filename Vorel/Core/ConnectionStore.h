#pragma once

#include "Core/ConnectionSecrets.h"
#include "Core/JsonStoreFile.h"
#include "Core/RepeatedIds.h"
#include "Core/SSHConnection.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>


namespace vorel {

class KeyringWorker;
class LinkedSecretSource;

// A group path with its depth (levels minus one), for group pickers.
struct GroupPathDepth {
    QString path;
    int depth = 0;
    bool operator==(const GroupPathDepth&) const = default;
};

// One group of the sidebar with its records in list order.
struct ConnectionGroup {
    QString path;
    QList<SSHConnection> connections;
};

// A connection whose keyring items could not all be removed.
struct SecretRemovalFailure {
    QUuid connectionId;
    SecretFields fields;
};

// The user's saved connections and what is kept beside them: custom groups
// and their collapsed state, keyring secrets, custom icons and OS hints.
// Main thread only. Every change rewrites connections.json at once,
// atomically, after taking over the records another process added to it.
// A file that cannot be decoded is set aside, never written over. Records
// that share an id in the file are given ids of their own at load.
class ConnectionStore : public QObject {
    Q_OBJECT
public:
    struct FileStamp {
        QDateTime modified;
        qint64 size = 0;
        bool operator==(const FileStamp&) const = default;
    };

    // Loads everything from the data directory and the user defaults at once.
    // Keyring work of loading goes through `keyring`, off the main thread.
    explicit ConnectionStore(KeyringWorker& keyring, QObject* parent = nullptr);
    // For programs without the application's worker: the store makes its own
    // when loading has keyring work.
    explicit ConnectionStore(QObject* parent = nullptr);
    ~ConnectionStore() override;

    const QList<SSHConnection>& connections() const { return m_connections; }
    const QStringList& customGroups() const { return m_customGroups; }
    const QMap<QString, QString>& osHints() const { return m_osHints; }
    const QSet<QString>& collapsedGroups() const { return m_collapsedGroups; }
    const QHash<QString, QImage>& customIcons() const { return m_customIcons; }
    const QString& filePath() const { return m_file.path(); }
    const QString& groupsFilePath() const { return m_groupsFile.path(); }
    // Files this store set aside because it could not decode them, for the
    // main window to tell the user.
    QStringList setAsideFiles() const { return m_file.setAsideFiles() + m_groupsFile.setAsideFiles(); }
    // The first record with the id, or null; valid until the next change.
    const SSHConnection* connection(const QUuid& id) const;

    // --- the connection list ---
    void save();
    // Adds or replaces the record and stores its secrets (fields marked
    // unreadable are left alone). Returns the secrets that could not be stored.
    SecretFields upsert(const SSHConnection& connection, const ConnectionSecrets& secrets);
    void markConnected(const QUuid& id);
    void setColorLabel(const QUuid& id, TabColor color);
    // Removes the record and its secrets; returns the secrets that could not
    // be removed (they stay in the keyring).
    SecretFields deleteConnection(const QUuid& id);
    // Removes every record with its secrets and cached icon files.
    QList<SecretRemovalFailure> removeAll();
    struct Duplicate {
        QUuid id;
        SecretFields secretsNotCopied;
    };
    Duplicate duplicate(const SSHConnection& connection);
    void moveConnection(const QUuid& id, const QString& groupPath, const std::optional<QUuid>& before);
    void moveConnectionToGroup(const QUuid& id, const QString& groupPath);
    qint64 nextSortIndex(const QString& groupPath) const;
    void sortConnections();

    static bool precedes(const SSHConnection& a, const SSHConnection& b);
    static std::optional<FileStamp> readFileStamp(const QString& path);
    static QList<SSHConnection> mergeExternal(const QList<SSHConnection>& memory, const QList<SSHConnection>& disk,
                                              const QSet<QUuid>& deleted);
    static QList<SSHConnection> movingToGroup(const QUuid& id, const QString& groupPath,
                                              const QList<SSHConnection>& list);

    // --- secrets ---
    // Returns the fields whose keyring item could not be written or deleted.
    static SecretFields storeSecrets(const QUuid& id, const ConnectionSecrets& secrets);
    static ConnectionSecrets loadSecrets(const QUuid& id);
    static SecretFields deleteSecrets(const QUuid& id);
    // The secrets a session signs in with, linked vault entries included,
    // are read by ConnectionSecretsReader on the keyring worker.
    void linkVaultItem(const QUuid& vaultItemId, const QUuid& connectionId, bool useAsKey);

    // --- groups ---
    QStringList groupNames() const;
    QList<GroupPathDepth> allGroupPaths() const;
    QList<ConnectionGroup> groupedConnections() const;
    void addGroup(const QString& path);
    void addSubgroup(const QString& parentPath, const QString& name);
    void moveGroup(const QString& path, const std::optional<QString>& before);
    void reparentGroup(const QString& path, const std::optional<QString>& newParent);
    void renameGroup(const QString& oldPath, const QString& newPath);
    void deleteGroup(const QString& path);
    void toggleGroupCollapsed(const QString& path);
    void saveCollapsedGroups();
    void adoptUsedGroups();

    // --- icons and OS hints ---
    bool setCustomIcon(const QUuid& id, const QImage& image);
    void removeCustomIcon(const QUuid& id);
    void loadIcons();
    void setOSHint(const QUuid& id, const QString& osName);

Q_SIGNALS:
    void connectionsChanged();
    void customGroupsChanged();
    void osHintsChanged();
    void collapsedGroupsChanged();
    void customIconsChanged();

private:
    ConnectionStore(KeyringWorker* keyring, QObject* parent);
    QList<RenumberedRecord> loadConnections();
    void separateRenumbered(const QList<RenumberedRecord>& renumbered);
    KeyringWorker& keyring();
    void loadGroups();
    void loadOSHints();
    void loadCollapsedGroups();
    void writeGroups();
    SSHConnection* find(const QUuid& id);
    QString iconPath(const QString& uuidString) const;
    void cacheIcon(const QString& uuidString, const QByteArray& pngBytes);
    void copyCustomIcon(const QUuid& from, const QUuid& to);

    std::unique_ptr<KeyringWorker> m_ownKeyring;
    KeyringWorker* m_keyring = nullptr;
    QList<SSHConnection> m_connections;
    QStringList m_customGroups;
    QMap<QString, QString> m_osHints;
    QSet<QString> m_collapsedGroups;
    QHash<QString, QImage> m_customIcons;
    JsonStoreFile m_file;
    JsonStoreFile m_groupsFile;
    std::optional<FileStamp> m_fileStamp;
    QSet<QUuid> m_deletedIDs;
};

} // namespace vorel
