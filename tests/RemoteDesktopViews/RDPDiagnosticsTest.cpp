// The printed diagnostics: with VOREL_RDP_LOG exactly "1" the canvases and
// the store print their size and hand-over lines on standard output, with
// any other value nothing. The switch is read once per process, so each case
// runs this program again with the switch set and reads what it printed.
#include "RemoteDesktop/RDPFrameStore.h"
#include "RemoteDesktop/Views/RDPCanvas.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace vorel::test {
namespace {

// Run only by the test below, in a process of its own.
TEST(RDPDiagnosticsChild, DISABLED_CanvasesHandOverAndResize)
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

std::optional<QString> childOutput(const std::optional<QByteArray>& logSwitch)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("VOREL_RDP_LOG"));
    if (logSwitch) environment.insert(QStringLiteral("VOREL_RDP_LOG"), QString::fromLatin1(*logSwitch));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=RDPDiagnosticsChild.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(child.readAllStandardOutput());
}

TEST(RDPDiagnostics, LinesArePrintedOnlyWhenTheSwitchIsExactlyOne)
{
    const std::optional<QString> printed = childOutput(QByteArray("1"));
    ASSERT_TRUE(printed);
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
        const QRegularExpressionMatch match = pattern.match(*printed, from);
        ASSERT_TRUE(match.hasMatch()) << line << " after offset " << from << " in:\n" << printed->toStdString();
        from = match.capturedEnd();
    }

    for (const std::optional<QByteArray>& off : {std::optional<QByteArray>{}, std::optional<QByteArray>("1 ")}) {
        const std::optional<QString> quiet = childOutput(off);
        ASSERT_TRUE(quiet);
        EXPECT_FALSE(quiet->contains(QStringLiteral("[RDP]"))) << (off ? off->constData() : "(unset)");
    }
}

} // namespace
} // namespace vorel::test
