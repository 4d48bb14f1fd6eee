/*
 * Reads SSH config text into connection records, one for each plain name on a Host line. The text
 * is cut into lines, each line into a keyword and words, and a block reader gathers settings until
 * the next Host or Match line, or the end of the text, closes the block. Settings stay within
 * their own block, so values under "Host *" do not reach other hosts. Records with an unusable
 * port are counted instead of returned.
 */
#include "Backup/SSHConfigParser.h"

#include "Backup/ImportedPorts.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>
#include <QStringDecoder>

#include <pwd.h>
#include <unistd.h>

namespace vorel {

namespace {

const QString importGroup = QStringLiteral("SSH Config");

// Covers line feed, vertical tab, form feed and carriage return, plus the Unicode line and
// paragraph breaks. A CR LF pair counts as two breaks; the empty line between them is skipped by
// parse.
bool isConfigLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isConfigLineBreak(text.at(i))) continue;
        lines.append(text.mid(start, i - start));
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

// One line cut into its keyword and value words.
struct ConfigLine {
    QString keyword;      // lower case
    QStringList words;
    bool wellFormed = true;  // false on a quote that is never closed
};

// The keyword runs to the first space or "="; one "=" with spaces around it
// may follow. The rest splits into words at spaces outside double quotes; the
// quotes are removed, and a "#" that starts a word starts a comment.
ConfigLine readLine(const QString& line)
{
    ConfigLine result;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && line.at(i) != QLatin1Char(' ') && line.at(i) != QLatin1Char('=')) ++i;
    result.keyword = line.left(i).toLower();
    while (i < n && line.at(i) == QLatin1Char(' ')) ++i;
    // "Port 22", "Port=22" and "Port = 22" read alike. Only one "=" is consumed; a second becomes
    // part of the first word.
    if (i < n && line.at(i) == QLatin1Char('=')) ++i;
    while (i < n) {
        while (i < n && line.at(i) == QLatin1Char(' ')) ++i;
        if (i >= n || line.at(i) == QLatin1Char('#')) break;
        QString word;
        bool quoted = false;
        // Quotes may open inside a word, so a"b c"d gives the single word "ab cd". A "#" further
        // into a word is kept, as in web#1.
        for (; i < n && (quoted || line.at(i) != QLatin1Char(' ')); ++i) {
            if (line.at(i) == QLatin1Char('"'))
                quoted = !quoted;
            else
                word.append(line.at(i));
        }
        if (quoted) {
            // Words read before the open quote stay in the result, so the caller has to check this
            // flag before using them.
            result.wellFormed = false;
            return result;
        }
        result.words.append(word);
    }
    return result;
}

// "22", "+22", "-1": a number, which must then lie in the port range;
// 22 for an empty or non-numeric value. A number too large for 64 bits is
// out of range all the same.
qint64 readPort(const QString& value)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (!number.match(value).hasMatch()) return 22;
    bool ok = false;
    const qint64 port = value.toLongLong(&ok);
    // The -1 stands for a number too large to hold and later fails the port check, so the record
    // is refused and does not fall back to 22.
    return ok ? port : -1;
}

bool importablePattern(const QString& pattern)
{
    return !pattern.isEmpty() && !pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?'))
           && !pattern.startsWith(QLatin1Char('!'));
}

// Collects one block at a time. Lines go in through line(), finish() turns the open block into
// records, and take() hands over the hosts once the last block is finished.
class BlockReader {
public:
    BlockReader(QString loginName, QDateTime now) : m_loginName(std::move(loginName)), m_now(std::move(now)) {}

    void line(const ConfigLine& line)
    {
        const QString value = line.words.join(QLatin1Char(' '));
        if (line.keyword == QLatin1String("host")) {
            finish();
            // With a broken quote the pattern list stays empty, so the settings that follow are
            // gathered but produce no record.
            if (line.wellFormed) m_patterns = line.words;
        } else if (line.keyword == QLatin1String("match")) {
            finish(); // what follows belongs to no Host block
        } else if (line.keyword == QLatin1String("include")) {
            // Handled ahead of the quote check, so a malformed Include line is still reported.
            m_hosts.hasInclude = true;
        } else if (!line.wellFormed) {
            return;
        } else if (line.keyword == QLatin1String("hostname")) {
            // The first value in a block wins, as in ssh itself; later repeats are ignored.
            if (!m_hostname) m_hostname = value;
        } else if (line.keyword == QLatin1String("user")) {
            if (!m_user) m_user = value;
        } else if (line.keyword == QLatin1String("port")) {
            if (!m_port) m_port = readPort(value);
        }
    }

    void finish()
    {
        // "Host web db *.lan" with "Port 2222" gives two records, web and db, both on 2222. With
        // "Port 70000" it gives none and adds 2 to the refused count.
        for (const QString& pattern : std::as_const(m_patterns)) {
            if (!importablePattern(pattern)) continue;
            SSHConnection c;
            c.id = QUuid::createUuid();
            c.name = pattern;
            // Without a HostName line the pattern itself is the address to connect to.
            c.host = m_hostname.value_or(pattern);
            c.port = m_port.value_or(22);
            c.username = m_user.value_or(m_loginName);
            c.authType = SSHAuthType::systemKey;
            c.group = importGroup;
            c.createdAt = m_now;
            if (hasImportablePorts(c))
                m_hosts.connections.append(c);
            else
                ++m_hosts.refused;
        }
        // Clearing also drops settings that stood before the first Host line or under Match, so
        // they cannot leak into the next block.
        m_patterns.clear();
        m_hostname.reset();
        m_user.reset();
        m_port.reset();
    }

    SSHConfigHosts take() { return std::move(m_hosts); }

private:
    QString m_loginName;
    QDateTime m_now;
    SSHConfigHosts m_hosts;
    QStringList m_patterns;
    std::optional<QString> m_hostname;
    std::optional<QString> m_user;
    std::optional<qint64> m_port;
};

} // namespace

SSHConfigHosts SSHConfigParser::parse(const QString& text, const QString& loginName, const QDateTime& now)
{
    BlockReader reader(loginName, now);
    for (QString line : splitLines(text)) {
        // Done before trimming and splitting because readLine knows only spaces as separators;
        // tabs inside quotes become spaces too.
        line.replace(QLatin1Char('\t'), QLatin1Char(' '));
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        reader.line(readLine(line));
    }
    // No Host line follows the last block, so it has to be closed here or its hosts would be lost.
    reader.finish();
    return reader.take();
}

std::optional<QString> SSHConfigParser::readUserConfig()
{
    QFile file(QDir::homePath() + QStringLiteral("/.ssh/config"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder.decode(bytes);
    // Invalid UTF-8 rejects the whole file, so no record is saved with replacement characters in
    // its name or host.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

QString SSHConfigParser::loginName()
{
    // Asks the user database first and turns to the environment only when that has no entry.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace vorel
