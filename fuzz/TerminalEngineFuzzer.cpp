// The terminal engine on a hostile server's bytes: output in chunks of
// varying size with resizes, searches, selections and scrolling between the
// writes, through the control-string stage (OSC 52 and OSC 133 handlers, a
// command capture on the screen text) and the guard in front of libvterm.
// No input may crash, hang, or leave the cursor off the screen.

#include "FuzzInput.h"
#include "FuzzQuiet.h"
#include "Assistant/CommandOutputCapture.h"
#include "Terminal/PromptMarks.h"
#include "Terminal/TerminalEngine.h"
#include "Terminal/TerminalSearch.h"
#include "Terminal/TerminalSelection.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    vorel::fuzz::FuzzInput in(data, size);
    vorel::TerminalEngine engine(1 + in.byte() % 40, in.byte() % 120, 50);
    QByteArray sink;
    qsizetype clipboard = 0;
    engine.setSendFunction([&](const QByteArray& bytes, vorel::SendOrigin) { sink += bytes; });
    engine.setOscHandler(52, [&](QByteArrayView payload) { clipboard += payload.size(); });
    // A shell's command-end mark finishes the capture of its output, and the
    // next command starts one, as the session does.
    vorel::CommandOutputCapture capture;
    vorel::PromptMarks marks;
    engine.setOscHandler(133, [&](QByteArrayView payload) {
        marks.record(engine, engine.atBottom());
        if (payload.startsWith("D")) capture.finish(engine, engine.atBottom());
        if (payload.startsWith("C")) capture.begin(engine, engine.atBottom(), QUuid());
    });
    while (!in.empty()) {
        const std::uint8_t op = in.byte();
        switch (op % 8) {
        case 0: engine.resize(in.byte() % 60, in.byte() % 160); break;
        case 1: {
            const QString needle = QString::fromUtf8(vorel::fuzz::asBytes(in.take(1 + in.byte() % 4)));
            vorel::TerminalSearch::find(engine, needle, {engine.linesDropped() + in.byte() % 80, in.byte() % 160},
                op & 8, (op & 16) ? Qt::CaseInsensitive : Qt::CaseSensitive);
            break;
        }
        case 2: {
            const int a = in.byte(), b = in.byte(), c = in.byte(), d = in.byte();
            engine.textBetween({a % 200 - 10, b % 100 - 10}, {c % 200 - 10, d % 100 - 10});
            vorel::TerminalSelection selection;
            const std::int64_t top = engine.linesDropped();
            selection.begin({top + b % 100 - 10, a % 200 - 10}, static_cast<vorel::TerminalSelection::Unit>(op / 8 % 3), engine);
            selection.extend({top + d % 100 - 10, c % 200 - 10}, engine);
            selection.text(engine);
            if (op & 64) selection.selectAll(engine);
            selection.text(engine);
            break;
        }
        case 3:
            if (op & 8)
                engine.scrollUp(in.byte() % 40);
            else
                engine.scrollDown(in.byte() % 40);
            break;
        default: engine.write(vorel::fuzz::asBytes(in.take(1 + in.byte() * (op % 8 == 7 ? 16 : 1)))); break;
        }
        const auto cursor = engine.cursor();
        if (cursor.line < 0 || cursor.line >= engine.rows() || cursor.column < 0 || cursor.column >= engine.columns()) std::abort();
        if (sink.size() > (1 << 20)) sink.clear();
    }
    vorel::TerminalLine line;
    for (int index = 0; index < engine.lineCount(); ++index) engine.readLine(index, line);
    return 0;
}
