/*
 * Builds the failures that carry data, a status number or a ready text, and turns a failure of any
 * case into the sentence to show.
 */
#include "Assistant/GatewayError.h"

#include <QCoreApplication>

namespace vorel {

GatewayError GatewayError::server(qint64 status)
{
    GatewayError error(Case::server);
    error.m_status = status;
    return error;
}

GatewayError GatewayError::transport(const QString& description)
{
    GatewayError error(Case::transport);
    error.m_transportText = description;
    return error;
}

QString GatewayError::errorDescription() const
{
    switch (m_case) {
    case Case::quotaExceeded:
        return QCoreApplication::translate("GatewayError", "Daily AI quota reached. It resets at 00:00 UTC.");
    case Case::server:
        // The number fills %1 after translation, so 503 reads "AI server error (503)".
        return QCoreApplication::translate("GatewayError", "AI server error (%1). Please try again.").arg(m_status);
    case Case::transport:
        // Passed on exactly as given to transport(), so an empty description yields an empty
        // message.
        return m_transportText;
    case Case::insecureKey:
        return QCoreApplication::translate("GatewayError",
            "Vorel sends your API key only over https or to a service on this computer.");
    case Case::replyTooLarge:
        return QCoreApplication::translate("GatewayError", "The AI reply was longer than 1 MiB and was stopped.");
    }
    return {};
}

} // namespace vorel
