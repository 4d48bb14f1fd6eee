// The echo judge on a real terminal engine, fed what a far side sends in the
// chunks a long link delivers them: each case types lines (sent with their
// Return before any echo came back) and draws output, then reads the
// verdicts in the order the lines were typed.
#include "Sessions/EchoWatch.h"
#include "Terminal/TerminalEngine.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

using namespace vorel;

namespace {

struct Step {
    // A line sent before its echo came, one whose echo the far side drew as
    // it was typed (a short link), or output.
    enum class Kind { line, shownLine, output };
    Kind kind;
    QByteArray bytes;
};

Step line(const char* text) { return {Step::Kind::line, text}; }
Step shownLine(const char* text) { return {Step::Kind::shownLine, text}; }
Step output(const char* bytes) { return {Step::Kind::output, bytes}; }

// "text: echoed" or "text: hidden" for each verdict.
QStringList judge(const std::vector<Step>& steps)
{
    TerminalEngine terminal(24, 80, 1000);
    QStringList verdicts;
    EchoWatch watch([&](const EchoWatch::Line& line, bool echoed) {
        verdicts << line.text + (echoed ? QStringLiteral(": echoed") : QStringLiteral(": hidden"));
    });
    terminal.setLineFeedWatcher([&] { watch.lineFeed(terminal); });
    for (const Step& step : steps) {
        if (step.kind == Step::Kind::output) {
            terminal.write(step.bytes);
            watch.outputDrawn(terminal);
            continue;
        }
        const TerminalPlace at = TerminalPlace::cursor(terminal);
        if (step.kind == Step::Kind::shownLine) {
            terminal.write(step.bytes);
            watch.outputDrawn(terminal);
        }
        watch.submit(terminal, EchoWatch::Line{QString::fromUtf8(step.bytes), at, false, false,
                                   EchoWatch::Submission{at.row, at.row, true, false}});
    }
    return verdicts;
}

} // namespace

TEST(EchoWatch, LinesAreJudgedByWhatTheFarSideDrawsAfterTheirReturn)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QStringList verdicts;
    };
    const std::vector<Case> cases{
        {"the echo comes after the Return", {output("$ "), line("ls"), output("ls"), output("\r\nfile\r\n$ ")},
            {QStringLiteral("ls: echoed")}},
        {"a line feed without the echo answers a hidden line",
            {output("Password: "), line("hunter2"), output("\r\n"), output("$ ")}, {QStringLiteral("hunter2: hidden")}},
        {"a secret at a prompt that follows an answered command is hidden",
            {output("$ "), line("sudo ls"), output("sudo ls"), output("\r\n[sudo] password for u: "), line("s3cret"),
                output("\r\nfile\r\n$ ")},
            {QStringLiteral("sudo ls: echoed"), QStringLiteral("s3cret: hidden")}},
        // The earlier command's echo is drawn, but its line feed and output
        // are still on the way when the next line is sent: those line feeds
        // answer nothing of the next line.
        {"output still owed to an echoed line does not answer the next",
            {output("$ "), line("echo two"), output("echo two"), line("echo three"), output("\r\ntwo\r\n"),
                output("$ "), output("echo three\r\nthree\r\n$ ")},
            {QStringLiteral("echo two: echoed"), QStringLiteral("echo three: echoed")}},
        {"nor does output of a line found echoed at once",
            {output("$ "), shownLine("echo two"), line("echo three"), output("\r\ntwo\r\n$ "),
                output("echo three\r\nthree\r\n$ ")},
            {QStringLiteral("echo two: echoed"), QStringLiteral("echo three: echoed")}},
        {"nor does the output of a command whose echo and line feed came",
            {output("$ "), line("echo two"), output("echo two\r\n"), line("echo three"), output("two\r\n$ "),
                output("echo three\r\nthree\r\n$ ")},
            {QStringLiteral("echo two: echoed"), QStringLiteral("echo three: echoed")}},
        {"a hidden line with no line feed is judged by the next line shown",
            {output("PIN: "), line("2580"), output("$ "), line("echo next"), output("echo next\r\nnext\r\n$ ")},
            {QStringLiteral("2580: hidden"), QStringLiteral("echo next: echoed")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judge(c.steps).join(QStringLiteral("; ")).toStdString(),
            c.verdicts.join(QStringLiteral("; ")).toStdString()) << c.name;
}
