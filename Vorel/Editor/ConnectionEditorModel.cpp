/*
 * Holds the editable copy of one connection and turns it into a stored record. The constructor
 * fills the fields from the existing record or from defaults, with the secrets read at once or
 * later through a keyring worker. Edits made through the methods emit changed(), on which the
 * widgets redraw. A save first assembles record, secrets and an optional vault copy in memory,
 * then stores the vault copy, then the secrets, and last the record and icon, so a refusal on the
 * way stops it before the record is written. Two flags block saving while secrets are being read
 * or a save is running.
 */
#include "Editor/ConnectionEditorModel.h"

#include "Core/GroupPath.h"
#include "Core/JsonCoders.h"
#include "Core/ConnectionSecretsReader.h"
#include "Core/KeyringWorker.h"
#include "Core/SecretServiceKeychain.h"
#include "Core/SecretsUpdate.h"
#include "Core/TrimmedSpacesAndTabs.h"
#include "Core/UserDefaults.h"
#include "Editor/PrivateKeyFile.h"
#include "Vault/VaultStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace vorel {

namespace {

// Falls back to the system key both when no text is stored under the key and when the stored text
// names no known type.
SSHAuthType defaultAuthType()
{
    const auto stored = UserDefaults::storedString(QStringLiteral("vorel.defaultAuthType"));
    if (!stored) return SSHAuthType::systemKey;
    return sshAuthTypeValues.fromRawValue(*stored).value_or(SSHAuthType::systemKey);
}

// Counts from zero: a path of one part has depth 0, one of two parts depth 1. The lower bound
// keeps a path without parts from giving -1.
int depthOf(const QString& path)
{
    return std::max<int>(0, static_cast<int>(splitGroupPath(path).size()) - 1);
}

} // namespace

ConnectionEditorModel::ConnectionEditorModel(ConnectionStore& connections, VaultStore& vault,
                                             std::optional<SSHConnection> existing, std::optional<QString> group,
                                             KeyringWorker* keyring, QObject* parent)
    : QObject(parent), m_connections(connections), m_vault(vault), m_existing(std::move(existing))
{
    // The pickers list what the stores hold now.
    connect(&m_vault, &VaultStore::itemsChanged, this, &ConnectionEditorModel::changed);
    connect(&m_connections, &ConnectionStore::connectionsChanged, this, &ConnectionEditorModel::changed);
    connect(&m_connections, &ConnectionStore::customGroupsChanged, this, &ConnectionEditorModel::changed);
    // Starting values for a new connection; fill() replaces both when there is a record to edit.
    port = defaultPortText(ConnectionProtocol::ssh);
    authType = defaultAuthType();
    if (m_existing) {
        m_id = m_existing->id;
        // With a worker the record's fields are filled now with empty secrets, and the secrets
        // follow when the reply arrives. Without one they are read here, before the constructor
        // returns.
        if (keyring) {
            fill(*m_existing, {});
            readSecrets(*keyring);
        } else {
            fill(*m_existing, ConnectionStore::loadSecrets(m_existing->id));
        }
    } else {
        // The id is fixed here and not at saving, so a save repeated after a refusal stores its
        // secrets and record under the same id.
        m_id = QUuid::createUuid();
        this->group = group.value_or(QStringLiteral("General"));
    }
}

// Leaves m_edited alone, so a secret that was merely loaded does not count as typed by the user.
// The unreadable set is kept for prepareSave(), which must tell an unknown secret from an empty
// one.
void ConnectionEditorModel::takeSecrets(const ConnectionSecrets& secrets)
{
    m_password = secrets.password;
    m_privateKey = secrets.privateKey;
    m_gatewayPassword = secrets.gatewayPassword;
    m_unreadable = secrets.unreadable;
}

void ConnectionEditorModel::readSecrets(KeyringWorker& keyring)
{
    // Raised before the request goes out. canSave() stays false until the reply, otherwise an
    // early Save would treat the secrets as empty.
    m_secretsLoading = true;
    keyring.readAll(ConnectionSecretsReader::ownAccounts(m_id), this, [this](const KeyringBatchReply& reply) {
        takeSecrets(ConnectionSecretsReader::ownSecrets(m_id, reply));
        m_secretsLoading = false;
        m_secretsMessage = reply.message();
        Q_EMIT changed();
    });
}

// Parts that the record lacks become default values, so there is always something to edit. It
// emits nothing itself; prepareSave() later leaves out the parts that the chosen kind does not
// use.
void ConnectionEditorModel::fill(const SSHConnection& record, const ConnectionSecrets& secrets)
{
    name = record.name;
    group = record.group; // an empty stored group stays empty; Save writes "General"
    host = record.host;
    port = QString::number(record.port);
    username = record.username;
    authType = record.authType;
    privateKeyPath = record.privateKeyPath;
    takeSecrets(secrets);
    m_proto = record.proto;
    domain = record.domain.value_or(QString());
    rdp = record.rdp.value_or(RDPSettings{});
    serial = record.serial.value_or(SerialSettings{});
    preCommand = record.preCommand.value_or(QString());
    onConnectAnswer = record.onConnectAnswer;
    tunnels = record.tunnels.value_or(QList<TunnelSpec>{});
    jumpConnectionId = record.jumpConnectionId;
    askPassword = record.askPassword.value_or(false);
    vaultPasswordId = record.vaultPasswordId;
    vaultKeyId = record.vaultKeyId;
    colorLabel = record.colorLabel;
    const QString key = json::uuidString(record.id);
    if (m_connections.customIcons().contains(key)) icon = m_connections.customIcons().value(key);
}

QString ConnectionEditorModel::defaultPortText(ConnectionProtocol proto)
{
    switch (proto) {
    case ConnectionProtocol::ssh: return QStringLiteral("22");
    case ConnectionProtocol::rdp: return QStringLiteral("3389");
    case ConnectionProtocol::serial: return QStringLiteral("0");
    }
    return {};
}

QString ConnectionEditorModel::portRangeMessage()
{
    return tr("Enter a port number from 1 to 65535.");
}

// Only an empty port or one of the default texts is replaced: going from SSH to RDP turns "22"
// into "3389", while "2222" stays. The fields of the earlier kind are not cleared, so switching
// back finds them as they were.
void ConnectionEditorModel::setProto(ConnectionProtocol proto)
{
    if (proto == m_proto) return;
    m_proto = proto;
    if (port.isEmpty() || port == QLatin1String("22") || port == QLatin1String("3389") || port == QLatin1String("0"))
        port = defaultPortText(proto);
    Q_EMIT changed();
}

// Emits only when the list differs from the last one, so it can be called on a timer without
// redrawing each time. Returns whether it changed.
bool ConnectionEditorModel::rescanDevices()
{
    QStringList devices = m_deviceList.list();
    if (devices == serialDevices) return false;
    serialDevices = std::move(devices);
    Q_EMIT changed();
    return true;
}

// The edited mark lets prepareSave() tell a password the user emptied on purpose from one that
// could not be read; both are empty text.
void ConnectionEditorModel::setPassword(const QString& text)
{
    m_password = text;
    m_edited |= SecretField::password;
    Q_EMIT changed();
}

void ConnectionEditorModel::setGatewayPassword(const QString& text)
{
    m_gatewayPassword = text;
    m_edited |= SecretField::gatewayPassword;
    Q_EMIT changed();
}

// When reading throws, neither the key nor the path has been assigned yet, so a failed import
// leaves the earlier key in use and only sets keyError. The error of an earlier try is cleared
// first.
void ConnectionEditorModel::importKey(const QString& path)
{
    keyError.reset();
    try {
        m_privateKey = readPrivateKeyFile(path);
        privateKeyPath = path;
        m_edited |= SecretField::privateKey;
    } catch (const PrivateKeyFileError& error) {
        keyError = error.localizedDescription();
    }
    Q_EMIT changed();
}

// Decodes the image now, so a file that cannot be read returns false and leaves the current icon
// alone. The store gets the icon only in finishSave().
bool ConnectionEditorModel::chooseIcon(const QString& path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) return false;
    icon = image;
    iconCleared = false;
    Q_EMIT changed();
    return true;
}

// The flag is needed because an empty icon alone could also mean that the connection never had
// one. finishSave() removes the stored icon only when the flag is set.
void ConnectionEditorModel::removeIcon()
{
    icon.reset();
    iconCleared = true;
    Q_EMIT changed();
}

void ConnectionEditorModel::addFolder(const QString& path)
{
    if (path.isEmpty()) return;
    RDPFolder folder;
    folder.id = QUuid::createUuid();
    // Cleaning drops a trailing slash, without which the name would be empty: "/home/user/Docs/"
    // becomes "/home/user/Docs" and is named "Docs".
    folder.path = QDir::cleanPath(path);
    folder.name = QFileInfo(folder.path).fileName();
    folder.readOnly = false;
    rdp.folders.append(folder);
    Q_EMIT changed();
}

void ConnectionEditorModel::removeFolder(const QUuid& folderId)
{
    rdp.folders.removeIf([&](const RDPFolder& f) { return f.id == folderId; });
    Q_EMIT changed();
}

// A new row starts with ports in the valid range, so adding one does not block Save.
void ConnectionEditorModel::addTunnel()
{
    TunnelSpec tunnel;
    tunnel.id = QUuid::createUuid();
    tunnel.localPort = 8080;
    tunnel.remoteHost = QStringLiteral("localhost");
    tunnel.remotePort = 80;
    tunnel.enabled = true;
    tunnels.append(tunnel);
    Q_EMIT changed();
}

void ConnectionEditorModel::removeTunnel(const QUuid& tunnelId)
{
    tunnels.removeIf([&](const TunnelSpec& t) { return t.id == tunnelId; });
    // Drops the rejected texts kept for this row. The numbers must match the integer values of
    // TunnelPort under which setTunnelPortText() files them.
    m_tunnelPortTexts.remove({tunnelId, 0});
    m_tunnelPortTexts.remove({tunnelId, 1});
    Q_EMIT changed();
}

// A valid text goes into the tunnel as a number, and any other text is kept aside word for word
// while the tunnel keeps its last valid port. Typing "80" and then "80x" leaves the port at 80,
// shows "80x" and blocks Save for an SSH connection. An unknown id is ignored, so no text is kept
// for a row that is gone.
void ConnectionEditorModel::setTunnelPortText(const QUuid& tunnelId, TunnelPort which, const QString& text)
{
    const auto row = std::find_if(tunnels.begin(), tunnels.end(), [&](const TunnelSpec& t) { return t.id == tunnelId; });
    if (row == tunnels.end()) return;
    const QPair<QUuid, int> key{tunnelId, static_cast<int>(which)};
    if (const auto value = parsePort(text)) {
        (which == TunnelPort::local ? row->localPort : row->remotePort) = *value;
        // Without this the rejected text would still be shown in place of the new number, and the
        // row would still count as invalid.
        m_tunnelPortTexts.remove(key);
    } else {
        m_tunnelPortTexts.insert(key, text);
    }
    Q_EMIT changed();
}

// The text kept aside wins over the number, so the field shows what the user typed even when it is
// no port. An unknown id gives an empty text.
QString ConnectionEditorModel::tunnelPortText(const QUuid& tunnelId, TunnelPort which) const
{
    const QPair<QUuid, int> key{tunnelId, static_cast<int>(which)};
    if (m_tunnelPortTexts.contains(key)) return m_tunnelPortTexts.value(key);
    for (const TunnelSpec& t : tunnels)
        if (t.id == tunnelId) return QString::number(which == TunnelPort::local ? t.localPort : t.remotePort);
    return {};
}

bool ConnectionEditorModel::tunnelPortInvalid(const QUuid& tunnelId, TunnelPort which) const
{
    // Only texts that parsePort() rejected are kept, so the presence of one is enough.
    if (m_tunnelPortTexts.contains({tunnelId, static_cast<int>(which)})) return true;
    for (const TunnelSpec& t : tunnels) {
        if (t.id != tunnelId) continue;
        // Checks the number too, because a tunnel loaded from a record never went through
        // parsePort().
        const qint64 value = which == TunnelPort::local ? t.localPort : t.remotePort;
        return value < 1 || value > 65535;
    }
    return false;
}

bool ConnectionEditorModel::anyTunnelPortInvalid() const
{
    return std::any_of(tunnels.begin(), tunnels.end(), [&](const TunnelSpec& t) {
        return tunnelPortInvalid(t.id, TunnelPort::local) || tunnelPortInvalid(t.id, TunnelPort::remote);
    });
}

void ConnectionEditorModel::addNewGroup(const QString& text)
{
    const QString path = trimmedSpacesAndTabs(text);
    // Blank input leaves the current group as it was.
    if (path.isEmpty()) return;
    // A path of separators alone names no group; such a connection lives in "General".
    group = splitGroupPath(path).isEmpty() ? QStringLiteral("General") : path;
    Q_EMIT changed();
}

// Adds "General" and the current group when the store does not list them, so a group just typed in
// addNewGroup() can be shown as the choice. Each candidate is checked against the entries gathered
// so far, so a current group of "General" is not added twice.
QList<ConnectionEditorModel::GroupEntry> ConnectionEditorModel::groupEntries() const
{
    QList<GroupEntry> entries;
    for (const GroupPathDepth& p : m_connections.allGroupPaths()) entries.append({p.path, p.depth});
    for (const QString& candidate : {QStringLiteral("General"), group}) {
        if (candidate.isEmpty()) continue;
        const bool known = std::any_of(entries.begin(), entries.end(), [&](const GroupEntry& e) { return e.path == candidate; });
        if (!known) entries.append({candidate, depthOf(candidate)});
    }
    return entries;
}

QList<VaultItem> ConnectionEditorModel::vaultPasswordItems() const
{
    QList<VaultItem> items;
    for (const VaultItem& item : m_vault.items())
        if (item.kind == VaultKind::password) items.append(item);
    return items;
}

QList<VaultItem> ConnectionEditorModel::vaultKeyItems() const
{
    QList<VaultItem> items;
    for (const VaultItem& item : m_vault.items())
        if (item.kind == VaultKind::sshKey) items.append(item);
    return items;
}

// Only SSH connections can be jumped through, and the connection being edited is left out so that
// it cannot be its own jump host.
QList<SSHConnection> ConnectionEditorModel::jumpCandidates() const
{
    QList<SSHConnection> candidates;
    for (const SSHConnection& c : m_connections.connections())
        if (c.proto == ConnectionProtocol::ssh && c.id != m_id) candidates.append(c);
    return candidates;
}

bool ConnectionEditorModel::vaultHas(const std::optional<QUuid>& id) const
{
    if (!id) return false;
    const auto& items = m_vault.items();
    return std::any_of(items.begin(), items.end(), [&](const VaultItem& i) { return i.id == *id; });
}

// True when a link is set but its item is no longer in the vault. The link is not cleared; while
// it dangles, prepareSave() keeps the connection's own password.
bool ConnectionEditorModel::passwordLinkDangles() const
{
    return vaultPasswordId && !vaultHas(vaultPasswordId);
}

bool ConnectionEditorModel::keyLinkDangles() const
{
    return vaultKeyId && !vaultHas(vaultKeyId);
}

// The first option, without an id, stands for no link. A link that matches none of the items gets
// an extra entry at the end, marked as missing, so the list still has an entry for the current
// value. With no link set there is nothing to miss, hence the starting value of linkListed.
QList<ConnectionEditorModel::LinkOption> ConnectionEditorModel::vaultOptions(const QList<VaultItem>& items,
                                                                            const std::optional<QUuid>& link,
                                                                            const QString& noneTitle) const
{
    QList<LinkOption> options{{std::nullopt, noneTitle, false}};
    bool linkListed = !link;
    for (const VaultItem& item : items) {
        options.append({item.id, item.name, false});
        if (link && item.id == *link) linkListed = true;
    }
    if (!linkListed) options.append({link, tr("(missing)"), true});
    return options;
}

QList<ConnectionEditorModel::LinkOption> ConnectionEditorModel::passwordSourceOptions() const
{
    return vaultOptions(vaultPasswordItems(), vaultPasswordId, tr("Type here"));
}

QList<ConnectionEditorModel::LinkOption> ConnectionEditorModel::keySourceOptions() const
{
    return vaultOptions(vaultKeyItems(), vaultKeyId, tr("Key file"));
}

// Built like vaultOptions(): a chosen jump host that is not among the candidates is added as a
// marked entry and is not silently lost.
QList<ConnectionEditorModel::LinkOption> ConnectionEditorModel::jumpHostOptions() const
{
    QList<LinkOption> options{{std::nullopt, tr("Direct (no jump)"), false}};
    bool listed = !jumpConnectionId;
    for (const SSHConnection& c : jumpCandidates()) {
        options.append({c.id, c.title(), false});
        if (jumpConnectionId && c.id == *jumpConnectionId) listed = true;
    }
    if (!listed) options.append({jumpConnectionId, tr("(deleted)"), true});
    return options;
}

// Accepts an optional sign followed by the digits 0 to 9 and nothing else. The check by hand is
// needed because toLongLong() also takes surrounding spaces, so " 22" would pass. Empty text, a
// sign alone and numbers too large for 64 bits give no value.
std::optional<qint64> ConnectionEditorModel::parseInteger(const QString& text)
{
    qsizetype i = 0;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) ++i;
    if (i == text.size()) return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text.at(j) < u'0' || text.at(j) > u'9') return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

// The cast cannot lose anything after the range check; "0" and "65536" both give no value.
std::optional<int> ConnectionEditorModel::parsePort(const QString& text)
{
    const auto value = parseInteger(text);
    if (!value || *value < 1 || *value > 65535) return std::nullopt;
    return static_cast<int>(*value);
}

// An empty port gives no message, so a field not yet filled in is not shown as an error, but
// canSave() still refuses it.
QString ConnectionEditorModel::portError() const
{
    if (m_proto == ConnectionProtocol::serial || port.isEmpty()) return {};
    return parsePort(port) ? QString() : portRangeMessage();
}

// A serial connection needs only a device; the other kinds need host, user name and a valid port.
// Tunnel ports count for SSH alone, so a bad row left over from SSH does not block saving as RDP.
bool ConnectionEditorModel::canSave() const
{
    if (m_saving || m_secretsLoading) return false;
    if (m_proto == ConnectionProtocol::serial) return !trimmedSpacesAndTabs(serial.device).isEmpty();
    if (trimmedSpacesAndTabs(host).isEmpty() || trimmedSpacesAndTabs(username).isEmpty() || !parsePort(port))
        return false;
    return !(m_proto == ConnectionProtocol::ssh && anyTunnelPortInvalid());
}

// Works out what to store without storing it; the one thing it changes in the model is
// m_vaultCopyId. Each part is taken only where the chosen kind and sign-in use it, so values left
// over from another kind do not reach the record.
std::variant<ConnectionEditorModel::PreparedSave, ConnectionEditorError> ConnectionEditorModel::prepareSave()
{
    const bool isSSH = m_proto == ConnectionProtocol::ssh;
    const bool isRDP = m_proto == ConnectionProtocol::rdp;
    const bool keySignIn = isSSH && authType == SSHAuthType::privateKey;

    // Vault links, taken only where they apply.
    const bool passwordLinkApplies = (isSSH && authType == SSHAuthType::password) || (isRDP && !rdp.askCredentials);
    std::optional<QUuid> passwordLink = passwordLinkApplies ? vaultPasswordId : std::nullopt;
    const std::optional<QUuid> keyLink = keySignIn ? vaultKeyId : std::nullopt;
    std::optional<std::pair<VaultItem, QString>> vaultCopy;

    // A copy is made only when no vault item is chosen already and there is a password to put in
    // it.
    if (passwordLinkApplies && !passwordLink && saveToVault && !m_password.isEmpty()) {
        VaultItem entry;
        // A retry after a refused save replaces the entry it already made.
        entry.id = m_vaultCopyId.value_or(QUuid::createUuid());
        m_vaultCopyId = entry.id;
        // Without a name the entry is called after its sign-in: user "root" on host "web1" gives
        // "root@web1".
        entry.name = name.isEmpty() ? username + QStringLiteral("@") + host : name;
        entry.username = username;
        entry.kind = VaultKind::password;
        entry.group = QStringLiteral("General");
        vaultCopy = std::make_pair(entry, m_password);
        // From here on the record links to the copy, and linked() keeps the password out of the
        // connection's own secrets.
        passwordLink = entry.id;
    }
    // The copy counts as in the vault: the save stores it before anything else.
    const auto linked = [&](const std::optional<QUuid>& id) {
        return id && (vaultHas(id) || (vaultCopy && vaultCopy->first.id == *id));
    };

    SSHConnection record;
    record.id = m_id;
    record.name = trimmedSpacesAndTabs(name);
    record.host = m_proto == ConnectionProtocol::serial ? QString() : trimmedSpacesAndTabs(host);
    record.port = m_proto == ConnectionProtocol::serial ? 0 : parseInteger(port).value_or(defaultPortText(m_proto).toLongLong());
    record.username = m_proto == ConnectionProtocol::serial ? QString() : trimmedSpacesAndTabs(username);
    // RDP signs in with a password, so a key type left over from SSH is not stored with it.
    record.authType = isRDP ? SSHAuthType::password : authType;
    // A group that is blank or made of separators alone becomes "General"; any other text is
    // stored as it stands.
    record.group =
        (!trimmedSpacesAndTabs(group).isEmpty() && !splitGroupPath(group).isEmpty()) ? group : QStringLiteral("General");
    record.privateKeyPath = keySignIn ? privateKeyPath : std::nullopt;
    if (m_existing) {
        record.createdAt = m_existing->createdAt;
    } else {
        // Whole seconds, as connections.json keeps them, so the record handed
        // on equals the one read back later.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Takes off the millisecond part: 12:00:05.678 less 678 ms is 12:00:05.000.
        record.createdAt = now.addMSecs(-now.time().msec());
    }
    record.lastConnectedAt = m_existing ? m_existing->lastConnectedAt : std::nullopt;
    record.proto = m_proto;
    if (isRDP && !trimmedSpacesAndTabs(domain).isEmpty()) record.domain = domain;
    if (isRDP) {
        record.rdp = rdp;
        // A negative delay becomes 0 and one above the maximum becomes the maximum.
        record.rdp->afterLoginDelayMs = std::clamp<qint64>(rdp.afterLoginDelayMs, 0, maximumAfterLoginDelayMs);
    }
    if (m_proto == ConnectionProtocol::serial) record.serial = serial;
    // A command of spaces and tabs alone counts as none, and its answer is then left out as well.
    const bool hasCommand = isSSH && !trimmedSpacesAndTabs(preCommand).isEmpty();
    if (hasCommand) record.preCommand = preCommand;
    if (isSSH && !tunnels.isEmpty()) record.tunnels = tunnels;
    if (isSSH) record.jumpConnectionId = jumpConnectionId;
    // Written only when true, since fill() reads a missing value as false.
    if (isSSH && askPassword) record.askPassword = true;
    record.vaultPasswordId = passwordLink;
    record.vaultKeyId = keyLink;
    if (hasCommand) record.onConnectAnswer = onConnectAnswer;
    record.colorLabel = colorLabel;

    // The secrets. A password is kept only where a session signs in with it;
    // while a vault link points at nothing, the connection's own secret stays.
    const bool passwordUsed = (isSSH && authType == SSHAuthType::password && !askPassword)
                              || (isRDP && !rdp.askCredentials);
    ConnectionSecrets secrets;
    if (passwordUsed && !linked(passwordLink)) secrets.password = m_password;
    if (keySignIn && !linked(keyLink)) secrets.privateKey = m_privateKey;
    if (isRDP && !rdp.gatewayUseSameCredentials) secrets.gatewayPassword = m_gatewayPassword;
    // A secret that could not be read is unknown, not empty: unless the user
    // typed or chose a new one, or it is no longer used, its item stays.
    const std::pair<SecretField, bool> stillUsed[] = {
        {SecretField::password, passwordUsed && !linked(passwordLink)},
        {SecretField::privateKey, keySignIn && !linked(keyLink)},
        {SecretField::gatewayPassword, isRDP && !rdp.gatewayUseSameCredentials},
    };
    // If the private key could not be read and the user changes only the name, the key is empty,
    // unedited and still in use, so it is marked unreadable. Once the user imports a key or
    // changes to password sign-in, the mark is not set.
    for (const auto& [field, used] : stillUsed)
        if (used && m_unreadable.testFlag(field) && !m_edited.testFlag(field) && secrets.value(field).isEmpty())
            secrets.unreadable |= field;

    return PreparedSave{record, secrets, vaultCopy};
}

// Last step of a save, run with the keyring's answer. An empty set of refused fields means that
// the secrets were stored; returning no value reports success.
std::optional<ConnectionEditorError> ConnectionEditorModel::finishSave(const PreparedSave& prepared,
                                                                       SecretFields refused)
{
    // The record is written only once its secrets are all in the keyring: a
    // refused save leaves the earlier record and secrets as they were.
    if (refused) return ConnectionEditorError::keyringRefused(refused);
    // Marking each field unreadable tells the store to leave the keyring items alone. Plain empty
    // secrets could be taken for cleared ones.
    ConnectionSecrets leaveAlone;
    for (SecretField field : allSecretFields) leaveAlone.unreadable |= field;
    m_connections.upsert(prepared.record, leaveAlone); // the secrets are stored already

    // A chosen icon wins over an earlier removal. With neither, the stored icon is not touched.
    if (icon) m_connections.setCustomIcon(m_id, *icon);
    else if (iconCleared) m_connections.removeCustomIcon(m_id);

    // What is stored now is what the keyring holds.
    m_unreadable = prepared.secrets.unreadable;
    return std::nullopt;
}

// Returns without calling done when saving is not possible, so callers check canSave() first.
// Otherwise done gets either an error with an empty record, or no error and the record as stored.
void ConnectionEditorModel::save(KeyringWorker& worker,
                                 std::function<void(std::optional<ConnectionEditorError>, SSHConnection)> done)
{
    if (!canSave()) return;
    auto prepared = prepareSave();
    if (auto* error = std::get_if<ConnectionEditorError>(&prepared)) {
        done(*error, {});
        return;
    }
    PreparedSave job = std::get<PreparedSave>(prepared);
    // Set before the signal, so that listeners asking canSave() already see false and a second
    // save cannot start.
    m_saving = true;
    Q_EMIT changed();
    if (!job.vaultCopy) {
        storeSecrets(worker, job, std::move(done));
        return;
    }
    const auto [entry, password] = *job.vaultCopy;
    // The vault copy goes first because the record will link to it. The callback holds its own
    // copy of the job, since this function may have returned by the time it runs. After a refusal
    // m_vaultCopyId stays set, so the next try writes the same entry and not a second one.
    m_vault.upsert(entry, password, false, this,
                   [this, worker = &worker, job, done = std::move(done)](const VaultWriteResult& written) mutable {
                       if (!written.done) {
                           // Lowered before the signal, so the Save button is enabled again for
                           // the retry.
                           m_saving = false;
                           Q_EMIT changed();
                           done(ConnectionEditorError::vaultRefused(), {});
                           return;
                       }
                       storeSecrets(*worker, job, std::move(done));
                   });
}

// The first function does the keyring work on its own copies of the id and secrets and touches no
// member of the model. The second takes the answer, and only there is the record written.
void ConnectionEditorModel::storeSecrets(KeyringWorker& worker, const PreparedSave& job,
                                         std::function<void(std::optional<ConnectionEditorError>, SSHConnection)> done)
{
    worker.perform<SecretFields>(
        [id = job.record.id, secrets = job.secrets](const SecretServiceKeychain& keychain) {
            return storeSecretsAllOrNone(keychain, id, secrets);
        },
        this,
        [this, job, done = std::move(done)](std::optional<SecretFields> refused) {
            m_saving = false;
            // No value means that the keyring did not answer, which is not the same as an empty
            // set, where it answered and refused nothing.
            auto error = refused ? finishSave(job, *refused) : ConnectionEditorError::keyringNoAnswer();
            Q_EMIT changed();
            // Called last, after the flag and the signal, because the dialog closes itself in this
            // callback on success.
            done(error, error ? SSHConnection{} : job.record);
        });
}

} // namespace vorel
