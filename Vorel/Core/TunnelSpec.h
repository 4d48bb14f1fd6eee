#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace vorel {

// One local port forward of an SSH connection.
struct TunnelSpec {
    QUuid id = QUuid::createUuid();
    qint64 localPort = 0;
    QString remoteHost = QStringLiteral("localhost");
    qint64 remotePort = 0;
    bool enabled = true;

    bool operator==(const TunnelSpec&) const = default;

    QJsonObject toJson() const;
    // The two ports are required; a missing id gives a new random one.
    static TunnelSpec fromJson(const QJsonObject& object);
};

} // namespace vorel
