// What a hostile far side draws while lines are typed: the echo judge and
// the keys typed ahead of a prompt read the screen it leaves, with output in
// chunks, Returns, prompt marks and resizes in any order, on a small terminal
// whose rows leave the scrollback quickly. No input may crash or hang, each
// line gets at most one verdict, and no more lines wait than the bound.

#include "FuzzInput.h"
#include "FuzzQuiet.h"
#include "Sessions/EchoWatch.h"
#include "Sessions/TypeAhead.h"
#include "Terminal/TerminalEngine.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    vorel::fuzz::FuzzInput in(data, size);
    vorel::TerminalEngine terminal(1 + in.byte() % 12, 1 + in.byte() % 60, in.byte() % 8);
    std::set<int> judged;
    vorel::EchoWatch watch([&](const vorel::EchoWatch::Line& line, bool) {
        if (!judged.insert(line.text.section(QLatin1Char(' '), 0, 0).toInt()).second) std::abort(); // judged twice
    });
    terminal.setLineFeedWatcher([&] { watch.lineFeed(terminal); });
    vorel::TypeAhead typeAhead;
    int lines = 0;
    while (!in.empty()) {
        switch (in.byte() % 7) {
        case 0:
        case 1: // output, drawn
            terminal.write(vorel::fuzz::asBytes(in.take(in.byte())).toByteArray());
            watch.outputDrawn(terminal);
            if (typeAhead.holding()) (void)typeAhead.drawnWhole(terminal);
            break;
        case 2: { // a typed line and its Return; its number, then its keys
            const QString keys = QString::fromUtf8(vorel::fuzz::asBytes(in.take(in.byte() % 40)));
            const vorel::TerminalPlace at{vorel::TerminalPlace::cursor(terminal).row - in.byte() % 3, in.byte() % 61};
            // The verdict names the line by the number it begins with.
            const QString lineText = QString::number(lines++) + QLatin1Char(' ') + keys;
            const bool edited = (in.byte() & 1) != 0;
            const bool behindOutput = (in.byte() & 1) != 0;
            watch.submit(terminal,
                vorel::EchoWatch::Line{lineText, at, edited, behindOutput, {at.row, at.row, true, false}});
            break;
        }
        case 3:
            watch.promptMark(terminal, (in.byte() & 1) != 0);
            break;
        case 4:
            typeAhead.promptStarted(terminal, QString::fromUtf8(vorel::fuzz::asBytes(in.take(in.byte() % 20))), (in.byte() & 1) != 0);
            break;
        case 5:
            typeAhead.promptEnded(terminal);
            if (typeAhead.holding()) (void)typeAhead.drawnTail(terminal);
            break;
        case 6:
            terminal.resize(1 + in.byte() % 12, 1 + in.byte() % 60);
            break;
        }
    }
    if (judged.size() > std::size_t(lines)) std::abort();
    return 0;
}
