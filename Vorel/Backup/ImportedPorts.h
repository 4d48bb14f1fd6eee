#pragma once

#include "Core/SSHConnection.h"

namespace vorel {

// Whether a record read from outside (a backup, ~/.ssh/config) may be saved:
// the port of an SSH or RDP record, and both ports of each of its tunnels,
// lie in 1..65535. A serial record has no network port (it keeps 0). A record
// that fails is refused whole and counted, rather than saved with a port no
// socket can hold.
bool hasImportablePorts(const SSHConnection& connection);

// The sentence that reports refused records, "" when there are none.
QString refusedPortsMessage(qsizetype refused);

} // namespace vorel
