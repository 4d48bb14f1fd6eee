// Key lines that come from outside (imports, restored backups, pasted keys)
// turned into the command typed into a terminal. Whatever the line, a
// command that is made must be one single-quoted script with nothing a login
// shell reads specially, and its printf format must give the line back.

#include "FuzzQuiet.h"
#include "Vault/Views/PublicKeyCommand.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> command = vorel::PublicKeyCommand::appendToAuthorizedKeys(line);
    if (!command) return 0;
    const QString prefix = QStringLiteral("sh -c '");
    if (!command->startsWith(prefix) || !command->endsWith(QLatin1Char('\''))) std::abort();
    const QString script = command->mid(prefix.size(), command->size() - prefix.size() - 1);
    for (const QChar c : script)
        if (c == QLatin1Char('\'') || c == QLatin1Char('!') || c == QLatin1Char('`') || c.unicode() < 0x20 || c.unicode() > 0x7e)
            std::abort();
    // The format between printf's quotes, its octal escapes undone.
    const qsizetype start = script.indexOf(QStringLiteral("printf \"")) + 8;
    const qsizetype end = script.indexOf(QStringLiteral("\\n\" >>"), start);
    if (start < 8 || end < 0) std::abort();
    const QString format = script.mid(start, end - start);
    QByteArray bytes;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('\\')) {
            if (i + 3 >= format.size()) std::abort();
            bytes.append(char(format.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
        } else {
            if (format.at(i) == QLatin1Char('%') || format.at(i) == QLatin1Char('"') || format.at(i) == QLatin1Char('$'))
                std::abort();
            bytes.append(char(format.at(i).unicode()));
        }
    }
    if (bytes != line.trimmed().toUtf8()) std::abort();
    return 0;
}
