/*
 * Gives each connection state a fixed lowercase name; the optional text of a failure or disconnect
 * has no part in it.
 */
#include "SSH/SSHConnectionState.h"

namespace vorel {

QString SSHConnectionState::caseName() const
{
    switch (value) {
    case Case::disconnected: return QStringLiteral("disconnected");
    case Case::failed: return QStringLiteral("failed");
    case Case::idle: return QStringLiteral("idle");
    case Case::connecting: return QStringLiteral("connecting");
    case Case::connected: return QStringLiteral("connected");
    }
    return QString();
}

} // namespace vorel
