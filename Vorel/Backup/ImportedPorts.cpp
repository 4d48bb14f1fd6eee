/*
 * Decides by port number whether a record from outside may be saved, and words the report on those
 * refused.
 */
#include "Backup/ImportedPorts.h"

#include <QCoreApplication>

namespace vorel {

namespace {

bool inRange(qint64 port)
{
    return port >= 1 && port <= 65535;
}

} // namespace

bool hasImportablePorts(const SSHConnection& connection)
{
    // Tested first, since the 0 a serial record keeps would fail the range check.
    if (connection.proto == ConnectionProtocol::serial) return true;
    if (!inRange(connection.port)) return false;
    // One bad tunnel port refuses the whole connection.
    if (connection.tunnels)
        for (const TunnelSpec& tunnel : *connection.tunnels)
            if (!inRange(tunnel.localPort) || !inRange(tunnel.remotePort)) return false;
    return true;
}

QString refusedPortsMessage(qsizetype refused)
{
    if (refused <= 0) return {};
    return QCoreApplication::translate("ImportedPorts", "%1 connection(s) skipped: a port outside 1–65535.")
        .arg(refused);
}

} // namespace vorel
