// Interrupt and echo latency while a terminal is flooded, in real windows on
// an Xvfb display of its own.
//
// 1. Ctrl-C into `cat` of 1 GiB (a 64 MiB file of mixed output sixteen
//    times) in a local session, and over SSH through a real sshd on
//    loopback: the time from the key to the last change of what the window
//    shows.
// 2. While `cat` floods a hidden tab, keys typed into a shell in the visible
//    tab: the time from each key to the paint that shows its echo.
//
// Both kinds of session are made as the application makes them, with their
// transports and the views the view layer keeps for them; the local shells
// are /bin/sh with a plain prompt.
//
// Keys enter through the window's event queue, behind whatever the
// application is busy with, as a real key would.
//
//   build/bench/bench/Terminal/terminal_latency_bench [rounds, default 3]

#include "MainThreadLoop.h"
#include "MixedOutput.h"
#include "PrivateDesktop.h"
#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "Terminal/Views/TerminalView.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/LocalProcess.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "support/SshdFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using Clock = QElapsedTimer;

using vorel::bench::pumpFor;
using vorel::bench::pumpUntil;
using vorel::bench::postKeyPress;

// Notes the time of every paint of a view that shows a different screen
// than the paint before.
class ChangeWatcher : public QObject {
public:
    ChangeWatcher(vorel::TerminalView& view, const Clock& clock)
        : view_(view)
        , clock_(clock)
    {
        view.installEventFilter(this);
    }
    qint64 lastChange() const { return lastChange_; }
    std::function<void(const QString&)> onPaint;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const QString screen = view_.engine().screenText() + QString::number(view_.engine().linesDropped());
            if (screen != last_) {
                last_ = screen;
                lastChange_ = clock_.elapsed();
            }
            if (onPaint) onPaint(screen);
        }
        return false;
    }

private:
    vorel::TerminalView& view_;
    const Clock& clock_;
    QString last_;
    qint64 lastChange_ = 0;
};

// Ctrl-C after the flood has run for a while; the time from the key until
// the window stops changing.
double interruptLatency(vorel::TerminalView& view, const Clock& clock)
{
    ChangeWatcher watcher(view, clock);
    pumpFor(1500);
    const qint64 pressed = clock.elapsed();
    postKeyPress(&view, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    // Quiet for two seconds: the output has stopped.
    pumpUntil([&] { return clock.elapsed() - std::max(watcher.lastChange(), pressed) > 2000; }, 60000);
    return (watcher.lastChange() - pressed) / 1000.0;
}

QByteArray floodCommand(const QString& file)
{
    QByteArray command = "exec cat";
    for (int i = 0; i < 16; ++i) command += " '" + file.toLocal8Bit() + "'";
    return command + "\r";
}

// A local session whose shell has shown its prompt.
std::shared_ptr<vorel::TerminalSession> openLocal(vorel::HistoryStore& history)
{
    auto session = vorel::TerminalSession::initLocal(QStringLiteral("Local"), &history);
    session->startLocalShell();
    const vorel::TerminalEngine& engine = session->terminal().engine();
    pumpUntil([&] { return engine.screenText().contains(QLatin1Char('$')); }, 5000);
    return session;
}

double localInterrupt(const QString& file, const Clock& clock)
{
    vorel::HistoryStore history;
    auto session = openLocal(history);
    vorel::TerminalView& view = *vorel::TerminalViewRegistry::view(session->id());
    view.resize(1000, 640);
    view.show();
    view.send(floodCommand(file), vorel::SendOrigin::user);
    const double latency = interruptLatency(view, clock);
    session->disconnect();
    return latency;
}

// Key-to-echo times in a shell in the visible tab while the hidden tab floods.
std::vector<double> echoLatencies(const QString& file, const Clock& clock)
{
    vorel::HistoryStore history;
    auto floodSession = openLocal(history);
    auto shellSession = openLocal(history);
    QTabWidget tabs;
    tabs.resize(1000, 680);
    vorel::TerminalView* flood = vorel::TerminalViewRegistry::view(floodSession->id());
    vorel::TerminalView* shell = vorel::TerminalViewRegistry::view(shellSession->id());
    tabs.addTab(flood, QStringLiteral("flood"));
    tabs.addTab(shell, QStringLiteral("shell"));
    tabs.show();
    flood->send(floodCommand(file), vorel::SendOrigin::user);
    pumpFor(300);
    tabs.setCurrentIndex(1);
    shell->setFocus();
    pumpFor(500);

    ChangeWatcher watcher(*shell, clock);
    std::vector<double> latencies;
    int typed = 0;
    qint64 pressedAt = 0;
    bool waiting = false;
    watcher.onPaint = [&](const QString& screen) {
        if (waiting && screen.count(QLatin1Char('x')) >= typed) {
            latencies.push_back((clock.elapsed() - pressedAt) / 1000.0);
            waiting = false;
        }
    };
    for (int i = 0; i < 20 && floodSession->localProcess().isRunning(); ++i) {
        ++typed;
        waiting = true;
        pressedAt = clock.elapsed();
        postKeyPress(shell, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        pumpUntil([&] { return !waiting; }, 5000);
        pumpFor(80);
    }
    floodSession->disconnect();
    shellSession->disconnect();
    // The views belong to their sessions, not to the tabs.
    flood->setParent(nullptr);
    shell->setParent(nullptr);
    return latencies;
}

double sshInterrupt(const QString& file, const Clock& clock)
{
    vorel::test::SshdFixture sshd;
    const auto key = sshd.generateUserKey("ed25519");
    const auto folder = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / ".ssh";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(key.privatePath, folder / "id_ed25519", std::filesystem::copy_options::overwrite_existing);
    vorel::SSHService::installAsFactory();
    vorel::VorelHostKeyDelegate::setAsker([](const vorel::HostKeyQuestion&, std::function<void(bool)> answer) { answer(true); });

    vorel::SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.host = QString::fromStdString(sshd.host());
    connection.port = sshd.port();
    connection.username = QString::fromStdString(sshd.userName());
    connection.createdAt = QDateTime::currentDateTimeUtc();
    connection.authType = vorel::SSHAuthType::systemKey;
    vorel::HistoryStore history;
    auto session = vorel::TerminalSession::initSSH(connection, &history);
    vorel::TerminalView* view = vorel::TerminalViewRegistry::view(session->id());
    view->resize(1000, 640);
    view->show();
    session->startSSH(vorel::ConnectionSecrets{}, view->columns(), view->rows(), std::nullopt);
    pumpUntil([&] { return session->state().is(vorel::SSHConnectionState::Case::connected); }, 30000);
    if (!session->state().is(vorel::SSHConnectionState::Case::connected)) {
        std::fprintf(stderr, "ssh: not connected\n");
        return -1;
    }
    pumpFor(1000);
    QByteArray command = "exec cat";
    for (int i = 0; i < 16; ++i) command += " " + file.toUtf8();
    view->send(command + "\n", vorel::SendOrigin::user);
    const double latency = interruptLatency(*view, clock);
    session->disconnect();
    pumpFor(500);
    vorel::VorelHostKeyDelegate::setAsker(nullptr);
    return latency;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const vorel::bench::PrivateDesktop desktop(1280, 1024);
    if (!desktop.ready()) return 1;
    QApplication app(argc, argv);
    vorel::TerminalViewRegistry::install();

    const QString file = desktop.filePath(QStringLiteral("mixed.txt"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(vorel::bench::mixedOutput(64 * 1024 * 1024)) < 0) return 1;
    }
    Clock clock;
    clock.start();
    std::vector<double> local;
    std::vector<double> ssh;
    std::vector<double> echo;
    for (int round = 1; round <= rounds; ++round) {
        local.push_back(localInterrupt(file, clock));
        const double overSsh = sshInterrupt(file, clock);
        if (overSsh >= 0) ssh.push_back(overSsh);
        const std::vector<double> keys = echoLatencies(file, clock);
        echo.insert(echo.end(), keys.begin(), keys.end());
        std::printf("round %d: Ctrl-C local %.3f s, over SSH %.3f s; echo median %.3f s, worst %.3f s (%zu keys)\n", round,
            local.back(), overSsh, median(keys), keys.empty() ? 0.0 : *std::max_element(keys.begin(), keys.end()), keys.size());
        std::fflush(stdout);
    }
    std::printf("Ctrl-C to quiet screen, local: median %.3f s, worst %.3f s (goal 0.5 s)\n", median(local),
        *std::max_element(local.begin(), local.end()));
    if (!ssh.empty())
        std::printf("Ctrl-C to quiet screen, SSH:   median %.3f s, worst %.3f s (goal 0.5 s)\n", median(ssh),
            *std::max_element(ssh.begin(), ssh.end()));
    if (!echo.empty())
        std::printf("echo in another tab:           median %.3f s, worst %.3f s over %zu keys (goal 0.050 s)\n", median(echo),
            *std::max_element(echo.begin(), echo.end()), echo.size());
    return 0;
}
