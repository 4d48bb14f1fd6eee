/*
 * Converts a tunnel to JSON and back under the same five keys, so a key renamed in one direction
 * must be renamed in the other.
 */
#include "Core/TunnelSpec.h"

#include "Core/JsonCoders.h"

namespace vorel {

QJsonObject TunnelSpec::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), json::uuidString(id)},
        {QStringLiteral("localPort"), localPort},
        {QStringLiteral("remoteHost"), remoteHost},
        {QStringLiteral("remotePort"), remotePort},
        {QStringLiteral("enabled"), enabled},
    };
}

TunnelSpec TunnelSpec::fromJson(const QJsonObject& object)
{
    TunnelSpec tunnel;
    // The new id lasts only if the tunnel is written back: reading the same object again gives
    // another one.
    tunnel.id = json::optionalUuid(object, QStringLiteral("id")).value_or(QUuid::createUuid());
    tunnel.localPort = json::requiredInteger(object, QStringLiteral("localPort"));
    tunnel.remoteHost = json::optionalString(object, QStringLiteral("remoteHost")).value_or(QStringLiteral("localhost"));
    tunnel.remotePort = json::requiredInteger(object, QStringLiteral("remotePort"));
    // Absent means enabled, matching the struct's own default.
    tunnel.enabled = json::optionalBool(object, QStringLiteral("enabled")).value_or(true);
    return tunnel;
}

} // namespace vorel
