#pragma once

#include "Core/ConnectionKinds.h"
#include "Core/JsonCoders.h"
#include "Core/OnConnectAnswer.h"
#include "Core/TunnelSpec.h"
#include "Core/RDPSettings.h"
#include "Core/SerialSettings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorel {

// The saved-connection record, for every kind of connection. A plain value:
// two records are equal only when every field is, an absent optional field
// differing from a present empty one.
struct SSHConnection {
    QUuid id;
    QString name;
    QString host;
    qint64 port = 22;          // any value; range checks belong where a user types a port
    QString username;
    SSHAuthType authType = SSHAuthType::systemKey;
    QString group;
    std::optional<QString> privateKeyPath;
    QDateTime createdAt;
    std::optional<QDateTime> lastConnectedAt;
    ConnectionProtocol proto = ConnectionProtocol::ssh;
    std::optional<QString> domain;
    std::optional<RDPSettings> rdp;
    std::optional<SerialSettings> serial;
    std::optional<QString> preCommand;
    std::optional<QList<TunnelSpec>> tunnels;
    std::optional<QUuid> jumpConnectionId;
    std::optional<bool> askPassword;
    std::optional<QUuid> vaultPasswordId;
    std::optional<QUuid> vaultKeyId;
    std::optional<OnConnectAnswer> onConnectAnswer;
    std::optional<qint64> sortIndex;
    TabColor colorLabel = TabColor::none;

    bool operator==(const SSHConnection&) const = default;

    // The JSON object of the record, its dates in the form of the file that
    // holds it (ISO-8601 text in connections.json, numbers in backups).
    // Optional fields are written only when present, so no value is null.
    QJsonObject toJson(DateForm dates = DateForm::iso8601) const;
    // A complete record or a JsonDecodeError naming the key path: missing
    // keys and nulls fall back, wrong types and unknown cases fail.
    static SSHConnection fromJson(const QJsonObject& object, DateForm dates = DateForm::iso8601);

    // The plain title: the name, else the serial device name, else user@host.
    QString title() const;
    // The title as lists show it, masked as "***" while host hiding is on.
    QString displayTitle() const;
    // One line saying where the connection goes.
    QString endpointSummary() const;
};

// Whole arrays: one failing record fails the array.
QJsonArray encodeConnections(const QList<SSHConnection>& connections, DateForm dates = DateForm::iso8601);
QList<SSHConnection> decodeConnections(const QJsonArray& array, DateForm dates = DateForm::iso8601);

// The process-wide mirror of the central state's host hiding, false at start.
bool hideHostsFlag();
void setHideHostsFlag(bool on);

// Consistent with equality (equal records hash alike); covers the identity
// and the endpoint, which tell records apart in practice.
size_t qHash(const SSHConnection& connection, size_t seed = 0) noexcept;

} // namespace vorel
