// ~/.ssh/config text on hostile input: any bytes decoded as UTF-8 must parse
// without crashing, and every record it yields has an importable port.

#include "FuzzQuiet.h"
#include "Backup/ImportedPorts.h"
#include "Backup/SSHConfigParser.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vorel::SSHConfigHosts hosts = vorel::SSHConfigParser::parse(text, QStringLiteral("me"));
    for (const vorel::SSHConnection& c : hosts.connections)
        if (!vorel::hasImportablePorts(c) || c.name.contains(QLatin1Char('*')) || c.name.startsWith(QLatin1Char('!')))
            std::abort();
    return 0;
}
