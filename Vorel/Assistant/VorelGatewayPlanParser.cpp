// The rules that turn a model's reply into planned commands.
#include "Assistant/VorelGateway.h"

#include <QRegularExpression>

namespace vorel {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.sliced(start, end - start);
}

const QRegularExpression& listNumber()
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*\\d+[\\.\\)]\\s*"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& bullet()
{
    static const QRegularExpression pattern(QStringLiteral("^[-*]\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

QString VorelGateway::withoutControlCharacters(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\t')
            clean += u' ';
        else if (c.category() != QChar::Other_Control)
            clean += c;
    }
    return clean;
}

QList<PlannedCommand> VorelGateway::parsePlannedCommands(const QString& text)
{
    QList<PlannedCommand> commands;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) continue;
        // Escape sequences and other control characters in a reply must not
        // become keys typed into the shell, nor hide a marker from the rules.
        QString line = trimmedSpacesAndTabs(withoutControlCharacters(text.sliced(start, i - start)));
        start = i + 1;
        if (line.isEmpty() || line.startsWith(QLatin1String("```"))) continue;
        line.remove(listNumber());
        line.remove(bullet());
        line.remove(u'`');
        bool dangerous = false;
        const qsizetype marker = line.indexOf(QLatin1String("# DANGER"), 0, Qt::CaseInsensitive);
        if (marker >= 0) {
            dangerous = true;
            line.truncate(marker);
        }
        line = trimmedSpacesAndTabs(line);
        if (!line.isEmpty()) commands.append(PlannedCommand{QUuid::createUuid(), line, dangerous});
    }
    return commands;
}

} // namespace vorel
