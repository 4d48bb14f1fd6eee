#include "Assistant/VorelGateway.h"

#include <gtest/gtest.h>

using namespace vorel;

namespace {

struct Expected {
    QString command;
    bool dangerous = false;
};

void expectPlan(const QString& reply, const std::vector<Expected>& expected)
{
    const QList<PlannedCommand> plan = VorelGateway::parsePlannedCommands(reply);
    ASSERT_EQ(plan.size(), qsizetype(expected.size())) << reply.toStdString();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(plan[i].command, expected[i].command) << reply.toStdString();
        EXPECT_EQ(plan[i].dangerous, expected[i].dangerous) << reply.toStdString();
    }
}

} // namespace

TEST(PlanParser, CleansEachLineByTheRules)
{
    // Numbers go (with or without a space after them), then bullets, then
    // backticks anywhere; fences and blank lines give nothing.
    expectPlan(QStringLiteral("1. df -h\n2)du -sh /var\n  10.   ls"), {{"df -h"}, {"du -sh /var"}, {"ls"}});
    expectPlan(QStringLiteral("- apt update\n* apt upgrade\n*bold stays"), {{"apt update"}, {"apt upgrade"}, {"*bold stays"}});
    expectPlan(QStringLiteral("1. - uptime\n- 1. uptime"), {{"uptime"}, {"1. uptime"}});
    expectPlan(QStringLiteral("```bash\n`echo `date``\n```\n\n   \n"), {{"echo date"}});
    expectPlan(QStringLiteral("ls\r\nps aux\r\n"), {{"ls"}, {"ps aux"}});
    expectPlan(QStringLiteral("a\u2028b\u2029c\u0085d\x0b" "e\x0c" "f\rg"), {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}, {"g"}});
    expectPlan(QString(), {});
    // Prose that survives the rules is a command too.
    expectPlan(QStringLiteral("That is not possible."), {{"That is not possible."}});
}

TEST(PlanParser, TheDangerMarkerCutsTheLineAndFlagsIt)
{
    expectPlan(QStringLiteral("1. rm -rf /tmp/x  # DANGER\n2. reboot # danger: restarts\n# Danger\nls"),
        {{"rm -rf /tmp/x", true}, {"reboot", true}, {"ls"}});
    expectPlan(QStringLiteral("echo '#DANGER' # not the marker"), {{"echo '#DANGER' # not the marker"}});
}

TEST(PlanParser, ControlCharactersNeverReachAPlannedCommand)
{
    // An escape sequence, a bell, a NUL, DEL and a C1 control are removed; a
    // tab becomes a space; a marker split by a control character still counts.
    const QString reply = QStringLiteral("echo \x1b[2J\x1b]0;pwned\x07ok\u0000\u007f\u009b\n"
                                         "ls\t-l\nrm -rf /srv # DAN\x1bGER");
    const QList<PlannedCommand> plan = VorelGateway::parsePlannedCommands(reply);
    ASSERT_EQ(plan.size(), 3);
    EXPECT_EQ(plan[0].command, QStringLiteral("echo [2J]0;pwnedok"));
    EXPECT_EQ(plan[1].command, QStringLiteral("ls -l"));
    EXPECT_EQ(plan[2].command, QStringLiteral("rm -rf /srv"));
    EXPECT_TRUE(plan[2].dangerous);
    for (const PlannedCommand& command : plan)
        for (const QChar c : command.command) EXPECT_NE(c.category(), QChar::Other_Control);
    EXPECT_NE(plan[0].id, plan[1].id);
}

TEST(PlanParser, BidirectionalControlsAreRemovedAndJoinersStay)
{
    // Each embedding, override and isolate would make the command read on
    // screen otherwise than the shell reads it.
    for (const char16_t control : {u'\u202a', u'\u202b', u'\u202c', u'\u202d', u'\u202e', u'\u2066', u'\u2067',
             u'\u2068', u'\u2069'}) {
        SCOPED_TRACE(int(control));
        const QString reply = QStringLiteral("1. rm -rf /srv/") + QChar(control) + QStringLiteral("txt.old  # DANGER\n")
            + QChar(control) + QStringLiteral("ls");
        const QList<PlannedCommand> plan = VorelGateway::parsePlannedCommands(reply);
        ASSERT_EQ(plan.size(), 2);
        EXPECT_EQ(plan[0].command, QStringLiteral("rm -rf /srv/txt.old"));
        EXPECT_TRUE(plan[0].dangerous);
        EXPECT_EQ(plan[1].command, QStringLiteral("ls"));
    }
    // Other format characters are text: the joiner of an emoji and the marks of scripts.
    expectPlan(QStringLiteral("echo \U0001f469\u200d\U0001f4bb \u200f\u200e"), {{QStringLiteral("echo \U0001f469\u200d\U0001f4bb \u200f\u200e")}});
}
