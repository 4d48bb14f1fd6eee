// Feeds 64 MiB of mixed terminal output (or a full-screen program's redraws) (plain text, SGR colours, cursor
// movement, scrolling) through the terminal widget offscreen, the way a
// session does (chunks of 32 KiB, waiting while the view is behind), and
// through libvterm alone, and reports both speeds, their ratio and the peak
// memory with the scrollback full. CPU time per MiB (this process's, from
// getrusage) goes beside each speed, as it holds on a busy machine where the
// speeds do not. With "waiting", the output arrives while typed lines that
// the far side never shows wait for their echo (16 unless given: the most a
// session holds), each line feed and each drawn chunk looked at by the echo
// judge as a session has it: run once with and once without to compare.
//
//   cmake --preset bench && cmake --build --preset bench
//   build/bench/bench/Terminal/terminal_bench [MiB] [scrollback lines] [mixed|redraw] [waiting [lines]]

#include "MixedOutput.h"
#include "Sessions/EchoWatch.h"
#include "Terminal/Views/TerminalView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <vterm.h>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Rate {
    double bytesPerSecond = 0;
    double cpuMsPerMiB = 0;
};

int noPush(int, const VTermScreenCell*, void*)
{
    return 1;
}

Rate libvtermAlone(const QByteArray& input)
{
    VTerm* vt = vterm_new(30, 100);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = noPush;
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(screen, 1);
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuSeconds();
    constexpr qsizetype chunk = 32 * 1024;
    for (qsizetype at = 0; at < input.size(); at += chunk) {
        vterm_input_write(vt, input.constData() + at, static_cast<size_t>(std::min(chunk, input.size() - at)));
        vterm_screen_flush_damage(screen);
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    vterm_free(vt);
    return {input.size() / seconds, cpu * 1000 / (input.size() / 1048576.0)};
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 64;
    const bool redraw = argc > 3 && std::strcmp(argv[3], "redraw") == 0;
    const QByteArray input = redraw ? vorel::bench::redrawOutput(mib * 1024 * 1024) : vorel::bench::mixedOutput(mib * 1024 * 1024);
    const long baseline = peakKiB();

    vorel::TerminalView view(nullptr, QSize(1000, 600));
    view.setScrollback(argc > 2 ? std::atoi(argv[2]) : vorel::TerminalView::defaultScrollback);
    view.show();
    int paints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint) ++*count;
            return false;
        }
    } counter(&paints);
    view.installEventFilter(&counter);

    const bool waiting = argc > 4 && std::strcmp(argv[4], "waiting") == 0;
    const int waitingLines = !waiting ? 0
        : argc > 5 ? std::clamp(std::atoi(argv[5]), 1, int(vorel::EchoWatch::maxWaiting))
                   : int(vorel::EchoWatch::maxWaiting);
    int verdicts = 0;
    vorel::EchoWatch echo([&](const vorel::EchoWatch::Line&, bool) { ++verdicts; });
    if (waiting) {
        vorel::TerminalEngine& engine = view.engine();
        for (int line = 0; line < waitingLines; ++line) {
            // Each typed on a row of its own, so the judge looks for each.
            engine.write("\r\n");
            const vorel::TerminalPlace at = vorel::TerminalPlace::cursor(engine);
            // Keys the generated output never holds, typed behind output.
            echo.submit(engine, {QStringLiteral("\u00e6\u00f8\u00e5-secret-%1").arg(line), at, false, true,
                                    {at.row, at.row, true, false}});
        }
        engine.setLineFeedWatcher([&] { echo.lineFeed(view.engine()); });
        QObject::connect(&view, &vorel::TerminalView::outputConsumed, &view, [&] { echo.outputDrawn(view.engine()); });
    }

    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuSeconds();
    constexpr qsizetype chunk = 32 * 1024;
    constexpr qint64 bound = 1024 * 1024; // what a session keeps in flight
    for (qsizetype at = 0; at < input.size(); at += chunk) {
        view.feed(QByteArrayView(input).sliced(at, std::min(chunk, input.size() - at)));
        while (view.pendingOutputBytes() > bound) QCoreApplication::processEvents();
    }
    while (view.pendingOutputBytes() > 0) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const double widgetSeconds = clock.nsecsElapsed() / 1e9;
    const double widgetCpu = (cpuSeconds() - cpuBefore) * 1000 / (input.size() / 1048576.0);
    const double widgetRate = input.size() / widgetSeconds;
    const long widgetPeak = peakKiB();

    const Rate engine = libvtermAlone(input);

    std::printf("input:            %lld MiB %s output, %dx%d terminal\n", static_cast<long long>(mib), redraw ? "redraw" : "mixed",
        view.columns(), view.rows());
    if (waiting)
        std::printf("typed lines:      %d waiting for an echo that never comes (%d judged)\n", waitingLines, verdicts);
    std::printf("widget:           %.1f MiB/s (%.2f s, %d paints), CPU %.1f ms/MiB\n", widgetRate / 1048576.0, widgetSeconds,
        paints, widgetCpu);
    std::printf("libvterm alone:   %.1f MiB/s, CPU %.1f ms/MiB\n", engine.bytesPerSecond / 1048576.0, engine.cpuMsPerMiB);
    std::printf("ratio:            %.2f (widget / libvterm), %.2f by CPU time\n", widgetRate / engine.bytesPerSecond,
        engine.cpuMsPerMiB / widgetCpu);
    std::printf("scrollback:       %d lines held, %lld dropped, ~%.1f MiB\n", view.engine().scrollbackCount(),
        static_cast<long long>(view.engine().linesDropped()), view.engine().scrollbackBytes() / 1048576.0);
    std::printf("peak memory:      %.1f MiB (%.1f MiB before the widget; the input itself is %.1f MiB)\n", widgetPeak / 1024.0,
        baseline / 1024.0, input.size() / 1048576.0);
    return 0;
}
