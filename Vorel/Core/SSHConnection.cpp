/*
 * Converts saved connections to and from JSON and builds the texts that stand for them on screen.
 * Lists go through encodeConnections and decodeConnections, which call toJson and fromJson per
 * entry; nested settings, tunnels and answers are converted by their own types. Each nested decode
 * runs under decodingAt, so an error collects its path on the way out, and one bad entry fails the
 * whole list. Display titles also depend on a process-wide flag and a stored preference for hiding
 * hosts.
 */
#include "Core/SSHConnection.h"

#include "Core/UserDefaults.h"
#include "Core/RawValueEnum.h"

#include <QHashFunctions>

#include <atomic>

namespace vorel {

namespace {

// Atomic so that it can be set on one thread while another builds a title.
std::atomic<bool> hideHosts{false};

// The last component of a device path ("/dev/ttyUSB0" gives "ttyUSB0").
QString lastPathComponent(const QString& path)
{
    // Trailing slashes go first, so "/dev/ttyUSB0/" also gives "ttyUSB0". The size check keeps a
    // path made only of slashes from becoming empty; it ends as "/". Without any slash lastIndexOf
    // gives -1, and mid(0) returns the whole text.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    if (trimmed == QStringLiteral("/")) return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

bool hostHidingOn()
{
    // Either source is enough: clearing the flag does not show hosts while the stored preference
    // is on.
    if (hideHostsFlag()) return true;
    return UserDefaults::boolValue(QStringLiteral("vorel.hideHosts"));
}

template <typename T>
void insertIfPresent(QJsonObject& object, const QString& key, const std::optional<T>& value)
{
    // An empty optional leaves its key out instead of writing null; a present but empty text is
    // still written, so the two stay distinct.
    if (value) object.insert(key, *value);
}

void insertUuidIfPresent(QJsonObject& object, const QString& key, const std::optional<QUuid>& value)
{
    if (value) object.insert(key, json::uuidString(*value));
}

template <typename T>
T requiredChoice(const QJsonObject& object, const QString& key, const auto& table)
{
    // read itself throws for a text that names no case, so nothing here means that the key is
    // missing or null.
    const auto value = table.read(object, key);
    if (!value) throw JsonDecodeError(QStringLiteral("\"%1\": missing").arg(key));
    return *value;
}

} // namespace

// Relaxed order is enough because the flag stands alone: no other data is published through it.
bool hideHostsFlag() { return hideHosts.load(std::memory_order_relaxed); }
void setHideHostsFlag(bool on) { hideHosts.store(on, std::memory_order_relaxed); }

QJsonObject SSHConnection::toJson(DateForm dates) const
{
    // These ten keys are always written. The ones added below appear only when their field holds a
    // value, and fromJson reads a missing one back as an empty optional.
    QJsonObject object{
        {QStringLiteral("id"), json::uuidString(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("host"), host},
        {QStringLiteral("port"), port},
        {QStringLiteral("username"), username},
        {QStringLiteral("authType"), sshAuthTypeValues.rawValue(authType)},
        {QStringLiteral("group"), group},
        {QStringLiteral("createdAt"), json::encodeDate(createdAt, dates)},
        {QStringLiteral("proto"), connectionProtocolValues.rawValue(proto)},
        {QStringLiteral("colorLabel"), tabColorValues.rawValue(colorLabel)},
    };
    insertIfPresent(object, QStringLiteral("privateKeyPath"), privateKeyPath);
    if (lastConnectedAt) object.insert(QStringLiteral("lastConnectedAt"), json::encodeDate(*lastConnectedAt, dates));
    insertIfPresent(object, QStringLiteral("domain"), domain);
    if (rdp) object.insert(QStringLiteral("rdp"), rdp->toJson());
    if (serial) object.insert(QStringLiteral("serial"), serial->toJson());
    insertIfPresent(object, QStringLiteral("preCommand"), preCommand);
    // A present but empty list is written as [], so it comes back as an empty list and not as an
    // absent one.
    if (tunnels) {
        QJsonArray array;
        for (const TunnelSpec& tunnel : *tunnels) array.append(tunnel.toJson());
        object.insert(QStringLiteral("tunnels"), array);
    }
    insertUuidIfPresent(object, QStringLiteral("jumpConnectionId"), jumpConnectionId);
    insertIfPresent(object, QStringLiteral("askPassword"), askPassword);
    insertUuidIfPresent(object, QStringLiteral("vaultPasswordId"), vaultPasswordId);
    insertUuidIfPresent(object, QStringLiteral("vaultKeyId"), vaultKeyId);
    if (onConnectAnswer) object.insert(QStringLiteral("onConnectAnswer"), onConnectAnswer->toJson());
    insertIfPresent(object, QStringLiteral("sortIndex"), sortIndex);
    return object;
}

SSHConnection SSHConnection::fromJson(const QJsonObject& object, DateForm dates)
{
    // Keys are read in a fixed order, so the first failure is the one reported.
    SSHConnection c;
    c.id = json::requiredUuid(object, QStringLiteral("id"));
    c.name = json::requiredString(object, QStringLiteral("name"));
    c.host = json::requiredString(object, QStringLiteral("host"));
    c.port = json::requiredInteger(object, QStringLiteral("port"));
    c.username = json::requiredString(object, QStringLiteral("username"));
    // Unlike proto and colorLabel below, authType has no fallback: a record without it is refused.
    c.authType = requiredChoice<SSHAuthType>(object, QStringLiteral("authType"), sshAuthTypeValues);
    c.group = json::requiredString(object, QStringLiteral("group"));
    c.privateKeyPath = json::optionalString(object, QStringLiteral("privateKeyPath"));
    c.createdAt = json::requiredDate(object, QStringLiteral("createdAt"), dates);
    c.lastConnectedAt = json::optionalDate(object, QStringLiteral("lastConnectedAt"), dates);
    // Only a missing or null proto falls back to ssh; a text that names no protocol still throws.
    c.proto = connectionProtocolValues.read(object, QStringLiteral("proto")).value_or(ConnectionProtocol::ssh);
    c.domain = json::optionalString(object, QStringLiteral("domain"));
    // An absent object leaves rdp empty, while an empty object gives settings made wholly of
    // defaults. A bad colour depth of 17 is reported as "rdp": "colorDepth": unknown value 17.
    if (const auto rdp = json::optionalObject(object, QStringLiteral("rdp")))
        c.rdp = decodingAt(QStringLiteral("\"rdp\""), [&] { return RDPSettings::fromJson(*rdp); });
    if (const auto serial = json::optionalObject(object, QStringLiteral("serial")))
        c.serial = decodingAt(QStringLiteral("\"serial\""), [&] { return SerialSettings::fromJson(*serial); });
    c.preCommand = json::optionalString(object, QStringLiteral("preCommand"));
    if (const auto array = json::optionalArray(object, QStringLiteral("tunnels"))) {
        // Filled apart and moved into the record once every entry has decoded; the index in the
        // path counts from 0.
        QList<TunnelSpec> list;
        list.reserve(array->size());
        for (qsizetype i = 0; i < array->size(); ++i) {
            const QString where = QStringLiteral("\"tunnels\"[%1]").arg(i);
            list.append(decodingAt(where, [&] { return TunnelSpec::fromJson(json::asObject(array->at(i), where)); }));
        }
        c.tunnels = std::move(list);
    }
    c.jumpConnectionId = json::optionalUuid(object, QStringLiteral("jumpConnectionId"));
    c.askPassword = json::optionalBool(object, QStringLiteral("askPassword"));
    c.vaultPasswordId = json::optionalUuid(object, QStringLiteral("vaultPasswordId"));
    c.vaultKeyId = json::optionalUuid(object, QStringLiteral("vaultKeyId"));
    if (const auto answer = json::optionalObject(object, QStringLiteral("onConnectAnswer")))
        c.onConnectAnswer = decodingAt(QStringLiteral("\"onConnectAnswer\""), [&] { return OnConnectAnswer::fromJson(*answer); });
    c.colorLabel = tabColorValues.read(object, QStringLiteral("colorLabel")).value_or(TabColor::none);
    c.sortIndex = json::optionalInteger(object, QStringLiteral("sortIndex"));
    return c;
}

QString SSHConnection::title() const
{
    // A given name wins over everything. Otherwise a serial connection shows the last part of its
    // device path, or "Serial" when it has no settings, and the others show user@host.
    if (!name.isEmpty()) return name;
    if (proto == ConnectionProtocol::serial)
        return serial ? lastPathComponent(serial->device) : QStringLiteral("Serial");
    return username + QLatin1Char('@') + host;
}

QString SSHConnection::displayTitle() const
{
    // Hiding covers only titles derived from the address: a name the connection was given is shown
    // as it is, even if it contains the host.
    if (!name.isEmpty()) return name;
    const QString plain = title();
    // A serial title holds a device name and no host, so it is not masked.
    if (proto == ConnectionProtocol::serial) return plain;
    if (hostHidingOn() && !plain.isEmpty()) return QStringLiteral("***");
    return plain;
}

QString SSHConnection::endpointSummary() const
{
    // A serial connection has no user or port to show, so its line summary follows the device name
    // instead.
    if (proto == ConnectionProtocol::serial && serial)
        return lastPathComponent(serial->device) + QStringLiteral(" \u00b7 ") + serial->lineSummary();
    return QStringLiteral("%1@%2:%3").arg(username, host).arg(port);
}

QJsonArray encodeConnections(const QList<SSHConnection>& connections, DateForm dates)
{
    QJsonArray array;
    for (const SSHConnection& connection : connections) array.append(connection.toJson(dates));
    return array;
}

QList<SSHConnection> decodeConnections(const QJsonArray& array, DateForm dates)
{
    QList<SSHConnection> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        // The outermost part of the error path: a bad colour depth in the third connection reads
        // [2]: "rdp": "colorDepth": unknown value 17.
        const QString where = QStringLiteral("[%1]").arg(i);
        list.append(decodingAt(where, [&] { return SSHConnection::fromJson(json::asObject(array.at(i), where), dates); }));
    }
    return list;
}

size_t qHash(const SSHConnection& connection, size_t seed) noexcept
{
    // Connections that differ only in other fields share a hash and are told apart by comparison.
    // Changing one of these five fields changes the hash, so an element already in a hash
    // container must not be edited in place.
    return qHashMulti(seed, connection.id, connection.name, connection.host, connection.port, connection.username);
}

} // namespace vorel
