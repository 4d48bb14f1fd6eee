#include "Assistant/CommandOutputCapture.h"
#include "Terminal/TerminalEngine.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vorel;

TEST(CommandOutputCapture, TrimsTheEndAndBoundsLinesAndCharacters)
{
    auto lines = [](int count, int width) {
        QStringList list;
        for (int i = 0; i < count; ++i) list << QString(width, QLatin1Char('a' + i % 26));
        return list.join(QLatin1Char('\n'));
    };
    const QString note = QStringLiteral("\nOutput truncated");
    struct Case {
        const char* name;
        QString input;
        QString expected;
    };
    const std::vector<Case> cases{
        {"blank lines at the end go, a blank first line stays", QStringLiteral("\none\n\ntwo  \n \t\n\u00a0\n"),
            QStringLiteral("\none\n\ntwo  ")},
        {"only blank lines", QStringLiteral("\n  \n\t\n"), QString()},
        {"exactly 500 lines", lines(500, 3), lines(500, 3)},
        {"501 lines keep the first 500", lines(501, 3), lines(500, 3) + note},
        {"300 lines of 300 characters keep 65,536", lines(300, 300), lines(300, 300).left(65536) + note},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandOutputCapture::trimOutput(c.input), c.expected) << c.name;

    // The character bound counts user-perceived characters: a flag is never split.
    const QString flags = QString(65535, QLatin1Char('x')) + QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7");
    EXPECT_EQ(CommandOutputCapture::trimOutput(flags), QString(65535, QLatin1Char('x')) + QStringLiteral("\U0001F1E9\U0001F1EA") + note);
}

namespace {
void feed(TerminalEngine& engine, const char* text)
{
    engine.write(QByteArray(text));
}
} // namespace

TEST(CommandOutputCapture, ReadsTheRowsBetweenTheCommandAndTheNextPrompt)
{
    TerminalEngine engine(5, 40, 100);
    CommandOutputCapture capture;
    const QUuid id = QUuid::createUuid();

    // A command that prints nothing: the prompt comes back right below it.
    feed(engine, "$ true");
    capture.begin(engine, true, id);
    feed(engine, "\r\n$ ");
    EXPECT_FALSE(capture.finish(engine, true));
    EXPECT_FALSE(capture.isCapturing());

    // Output that scrolls past the screen, with some lines dropped from the
    // scrollback: the capture starts at the oldest line still held.
    TerminalEngine small(3, 40, 2);
    feed(small, "$ seq 6");
    capture.begin(small, true, id);
    feed(small, "\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n$ ");
    const auto result = capture.finish(small, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, id);
    EXPECT_EQ(result->second, QStringLiteral("3\n4\n5\n6"));

    // Scrolled back, or a full-screen program on the alternate screen: nothing.
    feed(engine, "ls");
    capture.begin(engine, false, id);
    EXPECT_FALSE(capture.isCapturing());
    capture.begin(engine, true, id);
    feed(engine, "\r\nfile\r\n\x1b[?1049h");
    EXPECT_FALSE(capture.finish(engine, true));
    feed(engine, "\x1b[?1049l");
    capture.begin(engine, true, id);
    feed(engine, "\x1b[?1049h");
    capture.begin(engine, true, id);
    EXPECT_FALSE(capture.isCapturing());
}
