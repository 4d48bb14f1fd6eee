// `cat` of one generated file of mixed terminal output in Vorel's local
// terminal view and in st, each a real window of 120x40 cells on an Xvfb
// display of its own, timed from start to exit in the same run, in turns, so
// both see the same machine load. Prints every round, the median speeds, the
// spread, and the ratio Vorel / st (above 1.0: Vorel is faster); then the
// widget-against-libvterm figure of terminal_bench on the same input.
//
// The machine may be shared, so each round also reports CPU seconds per MiB:
// the terminal's own (with cat, from getrusage of the reaped child) and the X
// server's while it drew for that terminal (st leaves glyph drawing to the
// server, Vorel sends finished images). Those figures do not depend on what
// else runs.
//
//   cmake --preset bench && cmake --build --preset bench --target terminal_cat_bench terminal_bench
//   build/bench/bench/Terminal/terminal_cat_bench [MiB, default 64] [rounds, default 5]
//   build/bench/bench/Terminal/terminal_cat_bench --generate FILE [MiB]   (the input alone, for a profiler)
//
// Needs Xvfb, dbus-daemon and st (Debian's stterm). The program runs itself
// with --view FILE as the Vorel side. Both terminals start as in a desktop
// session: a session bus and a private runtime folder are there, so neither
// pays for looking for them.

#include "MixedOutput.h"
#include "Terminal/Views/VorelLocalTerminalView.h"
#include "support/ChildProcess.h"
#include "support/SessionBus.h"
#include "support/XvfbDisplay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int columns = 120;
constexpr int rows = 40;

// The Vorel side: a local terminal view of 120x40 cells running cat.
int runView(int argc, char** argv, const QString& file)
{
    QApplication app(argc, argv);
    vorel::VorelLocalTerminalView view;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12); // st's default size
    view.setTerminalFont(font);
    const vorel::TerminalFont& metrics = view.terminalFont();
    view.resize(static_cast<int>(std::ceil(columns * metrics.cellWidth())), static_cast<int>(std::ceil(rows * metrics.cellHeight())));
    view.show();
    QCoreApplication::processEvents();
    if (view.columns() != columns || view.rows() != rows) {
        std::fprintf(stderr, "view is %dx%d, not %dx%d\n", view.columns(), view.rows(), columns, rows);
        return 2;
    }
    int status = 1;
    QObject::connect(&view, &vorel::VorelLocalTerminalView::processTerminated, &app, [&](int code) {
        status = code;
        QCoreApplication::quit();
    });
    QStringList environment = QProcess::systemEnvironment();
    environment << QStringLiteral("TERM=xterm-256color");
    view.startProcess(QStringLiteral("/bin/cat"), {file}, environment, {}, QDir::tempPath());
    app.exec();
    return status;
}

// CPU seconds (user and system) of the children reaped so far, with theirs.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds a running process has used so far, from /proc; 0 when unknown.
double processCpuSeconds(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Run {
    double seconds = 0; // wall clock, start to exit
    double cpu = 0; // the terminal and cat
    double serverCpu = 0; // the X server meanwhile
};

Run timeRun(const vorel::test::ProcessLaunch& launch, pid_t server = -1)
{
    Run run;
    const double cpuBefore = childrenCpuSeconds();
    const double serverBefore = processCpuSeconds(server);
    const auto start = std::chrono::steady_clock::now();
    vorel::test::ChildProcess child(launch);
    if (!child.waitForExit(std::chrono::minutes(10))) {
        std::fprintf(stderr, "%s did not finish\n", launch.argv[0].c_str());
        return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = childrenCpuSeconds() - cpuBefore;
    run.serverCpu = processCpuSeconds(server) - serverBefore;
    const std::optional<int> status = child.waitStatus();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        std::fprintf(stderr, "%s ended with status %d\n", launch.argv[0].c_str(), status.value_or(-1));
    return run;
}

bool writeInput(const QString& path, qint64 mib)
{
    QFile file(path);
    const QByteArray bytes = vorel::bench::mixedOutput(mib * 1024 * 1024);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--view") return runView(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc >= 3 && std::string(argv[1]) == "--generate")
        return writeInput(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoll(argv[3]) : 64) ? 0 : 1;

    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 64;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("mixed.txt"));
    if (!writeInput(path, mib)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    vorel::test::XvfbDisplay display(1920, 1200);
    const vorel::test::SessionBus bus(directory.path().toStdString());
    const std::string runtime = directory.filePath(QStringLiteral("run")).toStdString();
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::vector<std::pair<std::string, std::string>> desktop{
        {"DISPLAY", display.name()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"XDG_RUNTIME_DIR", runtime}};
    const std::string file = path.toStdString();
    const std::string logPath = directory.filePath(QStringLiteral("log")).toStdString();

    vorel::test::ProcessLaunch st;
    st.argv = {"stterm", "-g", std::to_string(columns) + "x" + std::to_string(rows), "-e", "cat", file};
    st.environment = desktop;
    st.stdoutPath = logPath;
    vorel::test::ProcessLaunch vorelView;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    vorelView.argv = {self.string(), "--view", file};
    vorelView.environment = desktop;
    vorelView.environment.emplace_back("QT_QPA_PLATFORM", "xcb");
    vorelView.stdoutPath = logPath;

    std::printf("input:   %lld MiB mixed output (text, colours, wide characters, long lines), %dx%d cells, Xvfb %s\n",
        static_cast<long long>(mib), columns, rows, display.name().c_str());
    std::vector<double> stTimes;
    std::vector<double> vorelTimes;
    std::vector<double> ratios;
    std::vector<double> stCpu;
    std::vector<double> vorelCpu;
    std::vector<double> stServerCpu;
    std::vector<double> vorelServerCpu;
    const double bytes = static_cast<double>(mib) * 1024 * 1024;
    const double mibs = static_cast<double>(mib);
    for (int round = 1; round <= rounds; ++round) {
        // Alternate which goes first, so neither always meets a warmer cache.
        Run stRun;
        Run vorelRun;
        if (round % 2) {
            stRun = timeRun(st, display.pid());
            vorelRun = timeRun(vorelView, display.pid());
        } else {
            vorelRun = timeRun(vorelView, display.pid());
            stRun = timeRun(st, display.pid());
        }
        stTimes.push_back(stRun.seconds);
        vorelTimes.push_back(vorelRun.seconds);
        ratios.push_back(stRun.seconds / vorelRun.seconds);
        stCpu.push_back(stRun.cpu / mibs);
        vorelCpu.push_back(vorelRun.cpu / mibs);
        stServerCpu.push_back(stRun.serverCpu / mibs);
        vorelServerCpu.push_back(vorelRun.serverCpu / mibs);
        std::printf("round %d: st %.2f s (%.1f MiB/s), Vorel %.2f s (%.1f MiB/s), ratio %.2f;"
                    " CPU ms/MiB st %.1f + X %.1f, Vorel %.1f + X %.1f\n",
            round, stRun.seconds, bytes / stRun.seconds / 1048576.0, vorelRun.seconds, bytes / vorelRun.seconds / 1048576.0,
            stRun.seconds / vorelRun.seconds, stRun.cpu / mibs * 1000, stRun.serverCpu / mibs * 1000,
            vorelRun.cpu / mibs * 1000, vorelRun.serverCpu / mibs * 1000);
        std::fflush(stdout);
    }
    std::printf("st:      %.1f MiB/s (median of %d); CPU %.1f ms/MiB, X server %.1f ms/MiB\n", bytes / median(stTimes) / 1048576.0,
        rounds, median(stCpu) * 1000, median(stServerCpu) * 1000);
    std::printf("Vorel:   %.1f MiB/s (median of %d); CPU %.1f ms/MiB, X server %.1f ms/MiB\n",
        bytes / median(vorelTimes) / 1048576.0, rounds, median(vorelCpu) * 1000, median(vorelServerCpu) * 1000);
    std::printf("ratio:   %.2f Vorel / st (median; rounds from %.2f to %.2f)\n", median(ratios),
        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("CPU:     %.2f st / Vorel, terminal alone; %.2f with the X server (above 1.0: Vorel costs less)\n",
        median(stCpu) / median(vorelCpu),
        (median(stCpu) + median(stServerCpu)) / (median(vorelCpu) + median(vorelServerCpu)));
    std::fflush(stdout);

    // The widget against libvterm alone, in-process and offscreen.
    const std::string beside = (self.parent_path() / "terminal_bench").string();
    vorel::test::ProcessLaunch widget;
    widget.argv = {beside, std::to_string(mib)};
    widget.stdoutPath = directory.filePath(QStringLiteral("widget")).toStdString();
    if (timeRun(widget).seconds > 0) {
        QFile out(QString::fromStdString(widget.stdoutPath));
        if (out.open(QIODevice::ReadOnly)) std::printf("%s", out.readAll().constData());
    }
    return 0;
}
