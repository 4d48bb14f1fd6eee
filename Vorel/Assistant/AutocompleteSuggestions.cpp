/*
 * Builds the completion list in two passes through one shared filter: the history of the given
 * connection, then the fixed commands. The filter remembers the texts already taken, so a command
 * found in the history is not repeated from the fixed list, and its return value tells the running
 * loop that the list is full.
 */
#include "Assistant/AutocompleteSuggestions.h"

#include <QSet>

namespace vorel::AutocompleteSuggestions {

const QStringList& builtInCommands()
{
    static const QStringList commands{
        QStringLiteral("ls -la"), QStringLiteral("cd "), QStringLiteral("pwd"), QStringLiteral("cat "),
        QStringLiteral("tail -f "), QStringLiteral("head "), QStringLiteral("less "), QStringLiteral("grep -rn "),
        QStringLiteral("find . -name "), QStringLiteral("df -h"), QStringLiteral("du -sh *"),
        QStringLiteral("free -m"), QStringLiteral("top"), QStringLiteral("htop"), QStringLiteral("ps aux"),
        QStringLiteral("kill -9 "), QStringLiteral("uptime"), QStringLiteral("whoami"),
        QStringLiteral("systemctl status "), QStringLiteral("systemctl restart "), QStringLiteral("journalctl -xe"),
        QStringLiteral("journalctl -u "), QStringLiteral("docker ps"), QStringLiteral("docker logs -f "),
        QStringLiteral("docker compose up -d"), QStringLiteral("docker compose down"),
        QStringLiteral("git status"), QStringLiteral("git pull"), QStringLiteral("git log --oneline -n 20"),
        QStringLiteral("nano "), QStringLiteral("vim "), QStringLiteral("chmod +x "), QStringLiteral("chown -R "),
        QStringLiteral("tar -xzf "), QStringLiteral("unzip "), QStringLiteral("apt update"),
        QStringLiteral("apt install "), QStringLiteral("yum install "), QStringLiteral("wget "),
        QStringLiteral("curl -I "),
    };
    return commands;
}

QStringList suggestions(const QString& typedLine, const std::optional<QUuid>& connectionId,
                        const QList<HistoryEntry>& entries)
{
    QStringList result;
    // Every command starts with the empty string, so without this check an empty line would be
    // offered unrelated commands.
    if (typedLine.isEmpty())
        return result;
    QSet<QString> taken;
    // Stops at the sixth match; the whole history is walked only when fewer exist.
    auto offer = [&](const QString& command) {
        // For "git sta" this accepts "git status"; once "git status" is typed in full, that text
        // is refused because nothing is left to complete.
        if (!command.startsWith(typedLine) || command == typedLine || taken.contains(command))
            return false;
        taken.insert(command);
        result.append(command);
        return result.size() >= maximumCount;
    };
    if (connectionId) {
        for (const HistoryEntry& entry : entries) {
            // The connection is compared first, so a command from another connection neither takes
            // a place nor enters the set of taken texts.
            if (entry.connectionId == connectionId && offer(entry.command))
                return result;
        }
    }
    for (const QString& command : builtInCommands()) {
        if (offer(command))
            return result;
    }
    return result;
}

} // namespace vorel::AutocompleteSuggestions
