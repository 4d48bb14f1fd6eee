/*
 * Saves parsed SSH config hosts that the store does not hold yet, and sums up the result for the
 * user. The parser supplies the candidates along with its own refusal count, which is carried over
 * unchanged. A host that is already known is skipped and appears in neither count.
 */
#include "Backup/SSHConfigImport.h"

#include "Backup/ImportedPorts.h"
#include "Backup/RecordOnlySecrets.h"
#include "Core/ConnectionStore.h"

#include <QCoreApplication>

#include <algorithm>

namespace vorel {

QString SSHConfigImport::Result::message() const
{
    // Each part becomes its own paragraph. With nothing added, 2 refused and an Include line, the
    // text has three, starting with the "No new servers" sentence.
    QStringList parts;
    parts.append(added < 1 ? QCoreApplication::translate("SSHConfigImport", "No new servers found in ~/.ssh/config.")
                           : QCoreApplication::translate("SSHConfigImport", "%1 connection(s) imported from ~/.ssh/config.")
                                 .arg(added));
    if (refused > 0) parts.append(refusedPortsMessage(refused));
    if (hasInclude)
        parts.append(QCoreApplication::translate(
            "SSHConfigImport", "Files named by Include lines were not read; hosts defined there were not imported."));
    return parts.join(QStringLiteral("\n\n"));
}

SSHConfigImport::Result SSHConfigImport::run(ConnectionStore& store, const SSHConfigHosts& hosts)
{
    Result result;
    result.refused = hosts.refused;
    result.hasInclude = hosts.hasInclude;
    for (const SSHConnection& candidate : hosts.connections) {
        // Fetched on each pass because upsert changes the list; this is how a host listed twice in
        // the file is saved once.
        const QList<SSHConnection>& saved = store.connections();
        const bool known = std::any_of(saved.cbegin(), saved.cend(), [&](const SSHConnection& c) {
            return c.host == candidate.host && c.username == candidate.username && c.port == candidate.port;
        });
        if (known) continue;
        store.upsert(candidate, recordOnlySecrets()); // a new record has no keyring items to write
        ++result.added;
    }
    return result;
}

SSHConfigImport::Result SSHConfigImport::runUserConfig(ConnectionStore& store)
{
    const std::optional<QString> text = SSHConfigParser::readUserConfig();
    // The empty result reads the same as a file without new hosts.
    if (!text) return {};
    return run(store, SSHConfigParser::parse(*text, SSHConfigParser::loginName()));
}

} // namespace vorel
