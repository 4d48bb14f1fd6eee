/*
 * Checks how the text of an OpenSSH client configuration becomes connection records, and how those
 * records are merged into the saved ones. The parser tests work on strings: parsed flattens each
 * record to one row that a table can compare. The import test writes a real file below the home
 * directory and runs the import twice on one store, so the second run meets the records of the
 * first.
 */
#include "Backup/SSHConfigImport.h"
#include "Backup/RecordOnlySecrets.h"
#include "Backup/SSHConfigParser.h"
#include "Core/ConnectionStore.h"
#include "support/TextFiles.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// name|host|user|port for each imported record.
QStringList parsed(const QString& text)
{
    // "me" is the user name for blocks that give none, which is why it appears in so many expected
    // rows. Refused records leave no row here; their count is checked in the next test.
    QStringList rows;
    for (const SSHConnection& c : SSHConfigParser::parse(text, QStringLiteral("me")).connections)
        rows.append(QStringLiteral("%1|%2|%3|%4").arg(c.name, c.host, c.username).arg(c.port));
    return rows;
}

} // namespace

TEST(SSHConfigParser, ReadsHostBlocksAsSshDoes)
{
    struct Case {
        const char* what;
        QString text;
        QStringList expected;
    };
    // Some neighbouring rows differ in a way that is easy to lose. A HostName line without a value
    // gives an empty host, while no HostName line at all gives the pattern. "Port abc" is no
    // number and falls back to 22, but a number outside 1 to 65535 refuses the block. In the last
    // row 0, 65536 and a number too large for an integer all refuse, and 65535 is just accepted.
    const Case cases[] = {
        {"plain block, defaults", "Host web\n  HostName 10.0.0.5\n", {"web|10.0.0.5|me|22"}},
        {"two patterns share the block", "Host web db\nHostName 10.0.0.5\nUser bob\nPort 2222",
         {"web|10.0.0.5|bob|2222", "db|10.0.0.5|bob|2222"}},
        {"no HostName uses the pattern", "Host box\n", {"box|box|me|22"}},
        {"comments and blank lines only", "# a\n\n   # b\n\t\n", {}},
        {"lines before the first Host are dropped", "User root\nHost a\n", {"a|a|me|22"}},
        {"tabs indent like spaces", "Host\ta\n\tHostName\th\n", {"a|h|me|22"}},
        {"CR LF line ends", "Host a\r\nHostName h\r\n", {"a|h|me|22"}},
        {"equals sign forms", "Host=a\nHOSTNAME = h\nuser= u\nPort =2200", {"a|h|u|2200"}},
        {"only the first equals sign separates", "Host a\nHostName=h=1\nUser = x=y", {"a|h=1|x=y|22"}},
        {"comment after a value", "Host a # my box\nUser bob # the admin\nPort 22 # ssh", {"a|a|bob|22"}},
        {"hash inside a word stays", "Host a#1\nUser b#c", {"a#1|a#1|b#c|22"}},
        {"quotes group words and go", "Host \"my box\"\nUser \"a b\"\nHostName \"h#1\"", {"my box|h#1|a b|22"}},
        {"unclosed quote on Host gives no block", "Host a\nHost \"b\nHostName h", {"a|a|me|22"}},
        {"unclosed quote elsewhere is ignored", "Host a\nUser \"b\nUser c", {"a|a|c|22"}},
        {"first HostName, User and Port win", "Host a\nHostName h1\nHostName h2\nUser u1\nUser u2\nPort 2201\nPort 2202",
         {"a|h1|u1|2201"}},
        {"Match ends the block", "Host a\nHostName h\nMatch host x\nUser evil\nPort 2\nHost b\n",
         {"a|h|me|22", "b|b|me|22"}},
        {"wildcards and negations are skipped", "Host *.example ?x * !bad ok\n", {"ok|ok|me|22"}},
        {"empty values: empty host and user, port 22", "Host a\nHostName\nUser\nPort", {"a|||22"}},
        {"port that is not a number", "Host a\nPort abc", {"a|a|me|22"}},
        {"ports out of range refuse the block", "Host a b\nPort 0\nHost c\nPort 65536\nHost d\nPort 99999999999999999999\nHost e\nPort 65535",
         {"e|e|me|65535"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.what;
}

TEST(SSHConfigParser, CountsRefusedRecordsAndNotesInclude)
{
    const SSHConfigHosts hosts = SSHConfigParser::parse(
        QStringLiteral("Include ~/.ssh/config.d/*\nHost a b\nPort -1\nHost c\nPort +70000\nHost d\n"), QStringLiteral("me"));
    EXPECT_EQ(hosts.connections.size(), 1);
    // Counted per record and not per block: "Host a b" with port -1 refuses two, and "Host c" with
    // +70000 refuses one. A sign in front still makes it a number, so these do not fall back to
    // 22.
    EXPECT_EQ(hosts.refused, 3);
    EXPECT_TRUE(hosts.hasInclude);
    const SSHConnection& d = hosts.connections.first();
    EXPECT_EQ(d.group, QStringLiteral("SSH Config"));
    EXPECT_EQ(d.authType, SSHAuthType::systemKey);
    EXPECT_EQ(d.proto, ConnectionProtocol::ssh);
    // A configuration file sets none of these optional fields, so they must stay unset instead of
    // holding empty values.
    EXPECT_FALSE(d.privateKeyPath || d.tunnels || d.sortIndex || d.vaultPasswordId || d.onConnectAnswer);
}

TEST(SSHConfigImport, AddsNewHostsOnceAndSaysSoWithTheCounts)
{
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.ssh"));
    ConnectionStore store;
    // The file has not been written yet at this point. An absent configuration is reported like
    // one without new hosts, not as an error.
    EXPECT_EQ(SSHConfigImport::runUserConfig(store).message(), QStringLiteral("No new servers found in ~/.ssh/config."));

    // Has the same host, port and user name as the "desk.example" block will get. It differs in
    // protocol and name, so it shows that neither of them takes part in the duplicate check.
    SSHConnection rdp;
    rdp.id = QUuid::createUuid();
    rdp.name = QStringLiteral("desk");
    rdp.host = QStringLiteral("desk.example");
    rdp.port = 22;
    rdp.username = SSHConfigParser::loginName();
    rdp.proto = ConnectionProtocol::rdp;
    store.upsert(rdp, recordOnlySecrets());

    writeTextFile((QDir::homePath() + QStringLiteral("/.ssh/config")).toStdString(),
                  "Include extra.conf\n"
                  "Host web db\n  HostName 10.0.0.5\n"
                  "Host desk.example\n"
                  "Host big\n  Port 70000\n"
                  "Host Web2\n  HostName 10.0.0.5\n  User Other\n");
    // Of the other blocks, "web" is new, "big" is refused for port 70000, and "Web2" shares the
    // address of "web" but has another user, so it counts as a different server. That makes two
    // added and one refused.
    const SSHConfigImport::Result first = SSHConfigImport::runUserConfig(store);
    // db matches web just added, desk.example matches the saved RDP record.
    EXPECT_EQ(first.added, 2);
    EXPECT_EQ(first.message(), QStringLiteral("2 connection(s) imported from ~/.ssh/config.\n\n"
                                              "1 connection(s) skipped: a port outside 1–65535.\n\n"
                                              "Files named by Include lines were not read; hosts defined there were not imported."));
    QStringList names;
    for (const SSHConnection& c : store.connections()) names.append(c.name);
    EXPECT_TRUE(names.contains(QStringLiteral("web")) && names.contains(QStringLiteral("Web2")));
    EXPECT_FALSE(names.contains(QStringLiteral("db")));

    const SSHConfigImport::Result second = SSHConfigImport::runUserConfig(store);
    EXPECT_EQ(second.added, 0);
    // The start alone is compared, because the file still has its refused port and its Include
    // line, and notes about them may follow.
    EXPECT_TRUE(second.message().startsWith(QStringLiteral("No new servers found in ~/.ssh/config.")));
}
