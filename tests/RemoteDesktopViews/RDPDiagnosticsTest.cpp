// The printed diagnostics: with VOREL_RDP_LOG exactly "1" the canvases and
// the store print their size and hand-over lines on standard output, with
// any other value nothing. The switch is read once per process, so the test
// runs again in child processes with the switch set and reads what they print.
#include "RemoteDesktop/RDPFrameStore.h"
#include "RemoteDesktop/Views/RDPCanvas.h"
#include "support/RunCommand.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

const char* const childMarker = "VOREL_RDP_DIAGNOSTICS_CHILD";

// Two canvases of one store hand the frames over and ask for sizes.
void handOverAndResize()
{
    RDPFrameStore store;
    RDPCanvas first(&store, false);
    first.resize(400, 300);
    first.show();
    first.grab(); // a paint pass, which lays the canvas out
    first.requestOwnSize();
    first.requestOwnSize(); // the same size again: not sent
    RDPCanvas second(&store, false); // takes the sink while hidden
    second.resize(500, 400);
    first.requestOwnSize(); // the owner is hidden: the shown canvas takes over
    second.show();
    second.requestOwnSize(); // the first one owns the sink: nothing is asked
}

QString childOutput(const std::string& logSwitch)
{
    CommandOptions options;
    options.environment = {{childMarker, "1"}, {"VOREL_RDP_LOG", logSwitch}};
    options.timeout = std::chrono::seconds(60);
    const CommandResult run =
        runCommand({"/proc/self/exe", "--gtest_filter=RDPDiagnostics.LinesArePrintedOnlyWhenTheSwitchIsExactlyOne"},
            options);
    EXPECT_TRUE(run.succeeded()) << run.output << run.errors;
    return QString::fromStdString(run.output);
}

TEST(RDPDiagnostics, LinesArePrintedOnlyWhenTheSwitchIsExactlyOne)
{
    if (qEnvironmentVariableIsSet(childMarker)) {
        handOverAndResize();
        return;
    }
    const QString printed = childOutput("1");
    const char* const expected[] = {
        R"(\[RDP\] setFrameSize #\d{1,3} 400x300)",
        R"(\[RDP\] layout #\d{1,3} 400x300)",
        R"(\[RDP\] scheduleResize #\d{1,3} → 400x300 px)",
        R"(\[RDP\] requestResize 400x300 gonderiliyor)",
        R"(\[RDP\] requestResize 400x300 YINELEME, GONDERILMEDI)",
        R"(\[RDP\] sink DEVRALINDI #\d{1,3})",
        R"(\[RDP\] setFrameSize #\d{1,3} 500x400)",
        R"(\[RDP\] scheduleResize ATLANDI \(sahip degil\) #\d{1,3} 500x400)",
    };
    qsizetype from = 0;
    for (const char* line : expected) {
        const QRegularExpression pattern(QStringLiteral("^") + QString::fromUtf8(line) + QStringLiteral("$"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = pattern.match(printed, from);
        ASSERT_TRUE(match.hasMatch()) << line << " after offset " << from << " in:\n" << printed.toStdString();
        from = match.capturedEnd();
    }

    // Only exactly "1" counts: a near miss prints nothing.
    EXPECT_FALSE(childOutput("1 ").contains(QStringLiteral("[RDP]")));
}

} // namespace
} // namespace vorel::test
