#pragma once

#include "Backup/SSHConfigParser.h"

#include <QString>

namespace vorel {

class ConnectionStore;

// Adds the hosts of ~/.ssh/config that are not saved yet to the connection
// store. A host is already saved when a record (of any kind, including one
// added earlier in the same run) has the same host, user name and port,
// compared exactly. Records are saved without secrets. Main thread.
class SSHConfigImport {
public:
    struct Result {
        qsizetype added = 0;
        qsizetype refused = 0;
        bool hasInclude = false;
        // What the sidebar reports.
        QString message() const;
    };

    static Result run(ConnectionStore& store, const SSHConfigHosts& hosts);
    // Reads and imports the current user's ~/.ssh/config; a missing or
    // unreadable file adds nothing.
    static Result runUserConfig(ConnectionStore& store);
};

} // namespace vorel
