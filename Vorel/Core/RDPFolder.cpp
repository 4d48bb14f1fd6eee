/*
 * Converts a shared folder to a JSON object of four keys and back, with missing texts read as
 * empty and a missing readOnly as false.
 */
#include "Core/RDPFolder.h"

#include "Core/JsonCoders.h"

namespace vorel {

QJsonObject RDPFolder::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), json::uuidString(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("path"), path},
        {QStringLiteral("readOnly"), readOnly},
    };
}

RDPFolder RDPFolder::fromJson(const QJsonObject& object)
{
    RDPFolder folder;
    // A record without an id gets a different one on each read, so two reads of it compare
    // unequal.
    folder.id = json::optionalUuid(object, QStringLiteral("id")).value_or(QUuid::createUuid());
    folder.name = json::optionalString(object, QStringLiteral("name")).value_or(QString());
    folder.path = json::optionalString(object, QStringLiteral("path")).value_or(QString());
    folder.readOnly = json::optionalBool(object, QStringLiteral("readOnly")).value_or(false);
    return folder;
}

} // namespace vorel
