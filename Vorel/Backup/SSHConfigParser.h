#pragma once

#include "Core/SSHConnection.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vorel {

// What ~/.ssh/config offers for import.
struct SSHConfigHosts {
    QList<SSHConnection> connections;  // in file order, group "SSH Config"
    qsizetype refused = 0;             // records refused for a port outside 1..65535
    bool hasInclude = false;           // the file names other files, which are not read
};

// Reads the Host blocks of an OpenSSH client configuration with their
// HostName, User and Port, as ssh itself reads them: words are separated by
// spaces and tabs, double quotes group words and are removed, "#" at the start
// of a word starts a comment, the keyword ends at the first space or "=", the
// first HostName, User and Port of a block win, and a Match line ends the
// block before it (its lines belong to no block). Patterns with "*" or "?"
// and negated ("!") patterns name no single host and are not imported.
class SSHConfigParser {
public:
    static SSHConfigHosts parse(const QString& text, const QString& loginName,
                                const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The content of ~/.ssh/config as UTF-8; nothing when it is missing,
    // unreadable or not UTF-8.
    static std::optional<QString> readUserConfig();
    // The login name of the user running the application.
    static QString loginName();
};

} // namespace vorel
