/*
 * Reads two environment switches and prints tagged diagnostic lines to standard output when
 * logging is on.
 */
#include "RemoteDesktop/RDPDiagnostics.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>

namespace vorel {

namespace {

bool switchOn(const char* name) { return qgetenv(name) == "1"; }

} // namespace

bool RDPDiagnostics::loggingOn()
{
    // A function-local static is initialised once, even with several threads calling, so later
    // changes to the variable have no effect.
    static const bool on = switchOn("VOREL_RDP_LOG");
    return on;
}

bool RDPDiagnostics::statisticsOn()
{
    static const bool on = switchOn("VOREL_RDP_STATS");
    return on;
}

void RDPDiagnostics::print(const QString& line)
{
    if (!loggingOn()) return;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed per line, so output sent to a pipe or file appears at once.
    std::fflush(stdout);
}

QString RDPDiagnostics::tag(const void* object)
{
    // Address 4660 gives "#660"; two objects can share a tag.
    return QStringLiteral("#%1").arg(quint64(reinterpret_cast<std::uintptr_t>(object) % 1000));
}

QString RDPDiagnostics::size(int width, int height) { return QStringLiteral("%1x%2").arg(width).arg(height); }

} // namespace vorel
