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

// The embeddings, overrides and isolates of bidirectional text: they make a
// command read differently on screen from what the shell receives. Other
// format characters (the zero-width joiner of emoji and scripts) stay.
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString VorelGateway::withoutControlCharacters(const QString& text)
{
    QString clean;
    clean.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\t')
            clean += u' ';
        else if (c.category() != QChar::Other_Control && !isBidiControl(c))
            clean += c;
    }
    return clean;
}

QString VorelGateway::completeLines(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && !isLineBreak(text[end - 1])) --end;
    return text.first(end);
}

QList<PlannedCommand> VorelGateway::parsePlannedCommands(const QString& text)
{
    QList<PlannedCommand> commands;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) continue;
        // Escape sequences and other control characters in a reply must not
        // become keys typed into the shell, nor hide a marker from the rules;
        // bidirectional controls must not make a command read otherwise than
        // it runs.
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
