/*
 * Converts the answer to and from a JSON object in which the key names the case. An empty
 * m_vaultItem stands for the connection's own password, and fromJson() reads back what toJson()
 * writes.
 */
#include "Core/OnConnectAnswer.h"

#include "Core/JsonCoders.h"

namespace vorel {

QJsonObject OnConnectAnswer::toJson() const
{
    if (!m_vaultItem) return QJsonObject{{QStringLiteral("connectionPassword"), QJsonObject()}};
    return QJsonObject{
        {QStringLiteral("vault"), QJsonObject{{QStringLiteral("_0"), json::uuidString(*m_vaultItem)}}}};
}

OnConnectAnswer OnConnectAnswer::fromJson(const QJsonObject& object)
{
    const bool hasPassword = object.contains(QStringLiteral("connectionPassword"));
    const bool hasVault = object.contains(QStringLiteral("vault"));
    // Equal flags mean both keys or neither; either way the case would be ambiguous.
    if (hasPassword == hasVault) throw JsonDecodeError(QStringLiteral("Invalid number of keys found, expected one."));
    if (hasPassword) {
        // Called for its check alone; the object's content is not used.
        json::asObject(object.value(QStringLiteral("connectionPassword")), QStringLiteral("\"connectionPassword\""));
        return connectionPassword();
    }
    const QJsonObject payload = json::asObject(object.value(QStringLiteral("vault")), QStringLiteral("\"vault\""));
    try {
        return vault(json::requiredUuid(payload, QStringLiteral("_0")));
    } catch (const JsonDecodeError& error) {
        // Puts the outer key in front, so the message shows where in the object the id was wrong.
        throw JsonDecodeError(QStringLiteral("\"vault\": ") + QString::fromUtf8(error.what()));
    }
}

} // namespace vorel
