// `cat` of a generated file in a Vorel local session and in st, each a real
// window of 120x40 cells with the same font at the same size on one Xvfb
// display, timed from start to exit in the same run, in turns, so both see
// the same machine load. Two inputs: mixed output (a busy build or log) and
// the redraws of a full-screen program (colour changes, wide characters,
// cursor moves). For each, prints every round, the median speeds, the spread
// and the ratio Vorel / st (above 1.0: Vorel is faster); then the
// widget-against-libvterm figure of terminal_bench on the mixed input.
//
// The Vorel side is the application's own path: the central state opens a
// local session as the toolbar's "new local terminal" does (the login shell
// on the session's transport, the terminal view the view layer made for the
// session, the theme store's font), and the user types `exec cat FILE` into
// the shell.
//
// The machine may be shared, so each round also reports CPU seconds per MiB:
// the terminal's own (with the shell and cat, from getrusage of the reaped
// child) and the X server's while it drew for that terminal (st leaves glyph
// drawing to the server, Vorel sends finished images). Those figures do not
// depend on what else runs.
//
//   cmake --preset bench && cmake --build --preset bench --target terminal_cat_bench terminal_bench
//   build/bench/bench/Terminal/terminal_cat_bench [MiB, default 64] [rounds, default 5]
//   build/bench/bench/Terminal/terminal_cat_bench --generate mixed|redraw FILE [MiB]   (one input, for a profiler)
//   build/bench/bench/Terminal/terminal_cat_bench --view FILE   (the Vorel side alone; needs DISPLAY)
//
// Needs Xvfb, dbus-daemon and st (Debian's stterm). The program runs itself
// with --view FILE as the Vorel side. Both terminals start as in a desktop
// session: a session bus and a private runtime folder are there, so neither
// pays for looking for them.

#include "MixedOutput.h"
#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "Sessions/TerminalSession.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "support/ChildProcess.h"
#include "support/SessionBus.h"
#include "support/XvfbDisplay.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QProcess>
#include <QScreen>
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

constexpr int fontPixels = 12; // st's default size
const char* const fontFamily = "DejaVu Sans Mono";

// The Vorel side: a local session of 120x40 cells, opened as the application
// opens one, whose shell is told to run cat.
int runView(int argc, char** argv, const QString& file)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorel"));
    vorel::TerminalViewRegistry::install();
    vorel::ConnectionStore connections;
    vorel::HistoryStore history;
    vorel::ThemeStore themes;
    themes.setFontName(QString::fromLatin1(fontFamily));
    themes.setFontSize(fontPixels * 72.0 / QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    vorel::AppState state(&connections, &history, &themes);
    state.openLocalTerminal();
    const std::shared_ptr<vorel::TerminalSession> session = state.sessions().front();
    vorel::TerminalView& view = *vorel::TerminalViewRegistry::view(session->id());
    const vorel::TerminalFont& metrics = view.terminalFont();
    view.resize(static_cast<int>(std::ceil(columns * metrics.cellWidth())), static_cast<int>(std::ceil(rows * metrics.cellHeight())));
    view.show();
    QCoreApplication::processEvents();
    const int pixels = QFontInfo(metrics.regular()).pixelSize();
    if (view.columns() != columns || view.rows() != rows || pixels != fontPixels) {
        std::fprintf(stderr, "view is %dx%d at %d px, not %dx%d at %d px\n", view.columns(), view.rows(), pixels, columns, rows,
            fontPixels);
        return 2;
    }
    int status = 1;
    QObject::connect(session.get(), &vorel::TerminalSession::changed, &app, [&](vorel::TerminalSession::Field field) {
        if (field != vorel::TerminalSession::Field::state) return;
        if (session->state().is(vorel::SSHConnectionState::Case::disconnected)) {
            status = session->state().text == QStringLiteral("exited") ? 0 : 1;
            QCoreApplication::quit();
        } else if (session->state().is(vorel::SSHConnectionState::Case::failed)) {
            QCoreApplication::quit();
        }
    });
    // Typed as a user would; the shell reads it once it is ready.
    view.send("exec cat '" + file.toLocal8Bit() + "'\r", vorel::SendOrigin::user);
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

enum class Input { mixed, redraw };

const char* inputName(Input input)
{
    return input == Input::mixed ? "mixed" : "redraw";
}

const char* inputDescription(Input input)
{
    return input == Input::mixed ? "mixed output (text, colours, wide characters, long lines)"
                                 : "full-screen redraws (colour changes, wide characters, cursor moves)";
}

bool writeInput(const QString& path, Input input, qint64 mib)
{
    QFile file(path);
    const qint64 size = mib * 1024 * 1024;
    const QByteArray bytes = input == Input::mixed ? vorel::bench::mixedOutput(size) : vorel::bench::redrawOutput(size);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}


struct Side {
    std::vector<double> times;
    std::vector<double> cpu;
    std::vector<double> serverCpu;
};

// Rounds of st and Vorel on one input, in turns; prints each round and the medians.
void compare(Input input, const std::string& file, qint64 mib, int rounds, vorel::test::ProcessLaunch st,
    vorel::test::ProcessLaunch vorelView, pid_t server)
{
    st.argv.insert(st.argv.end(), {"-e", "cat", file});
    vorelView.argv.push_back(file);
    std::printf("\n%s: %lld MiB of %s\n", inputName(input), static_cast<long long>(mib), inputDescription(input));
    Side stSide;
    Side vorelSide;
    std::vector<double> ratios;
    const double bytes = static_cast<double>(mib) * 1024 * 1024;
    const double mibs = static_cast<double>(mib);
    for (int round = 1; round <= rounds; ++round) {
        // Alternate which goes first, so neither always meets a warmer cache.
        Run stRun;
        Run vorelRun;
        if (round % 2) {
            stRun = timeRun(st, server);
            vorelRun = timeRun(vorelView, server);
        } else {
            vorelRun = timeRun(vorelView, server);
            stRun = timeRun(st, server);
        }
        if (stRun.seconds <= 0 || vorelRun.seconds <= 0) continue;
        stSide.times.push_back(stRun.seconds);
        vorelSide.times.push_back(vorelRun.seconds);
        ratios.push_back(stRun.seconds / vorelRun.seconds);
        stSide.cpu.push_back(stRun.cpu / mibs);
        vorelSide.cpu.push_back(vorelRun.cpu / mibs);
        stSide.serverCpu.push_back(stRun.serverCpu / mibs);
        vorelSide.serverCpu.push_back(vorelRun.serverCpu / mibs);
        std::printf("round %d: st %.2f s (%.1f MiB/s), Vorel %.2f s (%.1f MiB/s), ratio %.2f;"
                    " CPU ms/MiB st %.1f + X %.1f, Vorel %.1f + X %.1f\n",
            round, stRun.seconds, bytes / stRun.seconds / 1048576.0, vorelRun.seconds, bytes / vorelRun.seconds / 1048576.0,
            stRun.seconds / vorelRun.seconds, stRun.cpu / mibs * 1000, stRun.serverCpu / mibs * 1000,
            vorelRun.cpu / mibs * 1000, vorelRun.serverCpu / mibs * 1000);
        std::fflush(stdout);
    }
    if (ratios.empty()) {
        std::printf("no complete round\n");
        return;
    }
    const int done = static_cast<int>(ratios.size());
    std::printf("st:      %.1f MiB/s (median of %d); CPU %.1f ms/MiB, X server %.1f ms/MiB\n",
        bytes / median(stSide.times) / 1048576.0, done, median(stSide.cpu) * 1000, median(stSide.serverCpu) * 1000);
    std::printf("Vorel:   %.1f MiB/s (median of %d); CPU %.1f ms/MiB, X server %.1f ms/MiB\n",
        bytes / median(vorelSide.times) / 1048576.0, done, median(vorelSide.cpu) * 1000, median(vorelSide.serverCpu) * 1000);
    std::printf("ratio:   %.2f Vorel / st (median; rounds from %.2f to %.2f)\n", median(ratios),
        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("CPU:     %.2f st / Vorel, terminal alone; %.2f with the X server (above 1.0: Vorel costs less)\n",
        median(stSide.cpu) / median(vorelSide.cpu),
        (median(stSide.cpu) + median(stSide.serverCpu)) / (median(vorelSide.cpu) + median(vorelSide.serverCpu)));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--view") return runView(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc >= 4 && std::string(argv[1]) == "--generate")
        return writeInput(QString::fromLocal8Bit(argv[3]), std::string(argv[2]) == "redraw" ? Input::redraw : Input::mixed,
                   argc > 4 ? std::atoll(argv[4]) : 64)
            ? 0
            : 1;

    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 64;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir directory;
    vorel::test::XvfbDisplay display(1920, 1200);
    const vorel::test::SessionBus bus(directory.path().toStdString());
    const std::string runtime = directory.filePath(QStringLiteral("run")).toStdString();
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::vector<std::pair<std::string, std::string>> desktop{
        {"DISPLAY", display.name()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"XDG_RUNTIME_DIR", runtime}};
    const std::string logPath = directory.filePath(QStringLiteral("log")).toStdString();

    vorel::test::ProcessLaunch st;
    st.argv = {"stterm", "-f", std::string(fontFamily) + ":pixelsize=" + std::to_string(fontPixels), "-g",
        std::to_string(columns) + "x" + std::to_string(rows)};
    st.environment = desktop;
    st.stdoutPath = logPath;
    // The Vorel side keeps its settings, data and shell start-up in a home of its own.
    const std::string home = directory.filePath(QStringLiteral("home")).toStdString();
    std::filesystem::create_directory(home);
    vorel::test::ProcessLaunch vorelView;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    vorelView.argv = {self.string(), "--view"};
    vorelView.environment = desktop;
    vorelView.environment.insert(vorelView.environment.end(),
        {{"QT_QPA_PLATFORM", "xcb"}, {"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"}, {"VOREL_DATA_DIR", home + "/vorel"}, {"SHELL", "/bin/sh"}});
    vorelView.stdoutPath = logPath;

    std::printf("%dx%d cells, %s %d px, Xvfb %s\n", columns, rows, fontFamily, fontPixels, display.name().c_str());
    for (const Input input : {Input::mixed, Input::redraw}) {
        const QString path = directory.filePath(QString::fromLatin1(inputName(input)) + QStringLiteral(".txt"));
        if (!writeInput(path, input, mib)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        compare(input, path.toStdString(), mib, rounds, st, vorelView, display.pid());
        QFile::remove(path);
    }

    // The widget against libvterm alone, in-process and offscreen.
    const std::string beside = (self.parent_path() / "terminal_bench").string();
    vorel::test::ProcessLaunch widget;
    widget.argv = {beside, std::to_string(mib)};
    widget.stdoutPath = directory.filePath(QStringLiteral("widget")).toStdString();
    std::printf("\n");
    if (timeRun(widget).seconds > 0) {
        QFile out(QString::fromStdString(widget.stdoutPath));
        if (out.open(QIODevice::ReadOnly)) std::printf("%s", out.readAll().constData());
    }
    return 0;
}
