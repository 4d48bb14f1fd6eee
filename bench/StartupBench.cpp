// Start-up with many saved connections, offscreen: from the moment the
// application object is created (the stores read their files, the central
// state is built, the main window is made and shown) until the sidebar's
// list has painted for the first time with every connection in it.
//
// With a large history (2,000 entries of 64 K characters of output, about
// 197 MB, within the application's own bounds; and 4,800 such entries, about
// 472 MB, under the largest live-list setting) the same start-up is measured
// to the window's first paint, and on until the history has been read, with
// the peak resident memory of that start.
//
// The first start of the process is reported on its own, from the top of
// main() (the QApplication, the platform plugin and the fonts included). The
// benchmark then starts the application again and again in the same process.
//
//   cmake --preset bench && cmake --build --preset bench
//   build/bench/bench/startup_bench [--benchmark_filter=...]
#include "App/SceneRegistry.h"
#include "Assistant/HistoryFileFormat.h"
#include "Assistant/HistoryStore.h"
#include "App/VorelApp.h"
#include "Core/ConnectionStore.h"
#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"
#include "Core/StoreFile.h"
#include "Core/UserDefaults.h"
#include "MainWindow/MainWindow.h"
#include "Sidebar/ConnectionTreeModel.h"
#include "Sidebar/ConnectionTreeView.h"
#include "Sidebar/SidebarView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace vorel;

namespace {

constexpr int savedConnections = 1000;

// A list like a team's: SSH servers in nested groups, some RDP machines and
// serial consoles, some with tunnels, most connected before.
QList<SSHConnection> sampleConnections(int count)
{
    QList<SSHConnection> list;
    for (int i = 0; i < count; ++i) {
        SSHConnection c;
        c.id = QUuid::createUuid();
        c.name = QStringLiteral("server-%1").arg(i, 4, 10, QLatin1Char('0'));
        c.host = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
        c.username = QStringLiteral("admin");
        c.group = QStringLiteral("Site %1/Rack %2").arg(i % 12).arg(i % 5);
        c.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc());
        if (i % 4 != 0) c.lastConnectedAt = c.createdAt.addDays(i % 90);
        if (i % 10 == 0) c.tunnels = QList<TunnelSpec>{TunnelSpec{QUuid::createUuid(), 8000 + i % 1000, QStringLiteral("db"), 5432, true}};
        if (i % 25 == 0) {
            c.proto = ConnectionProtocol::rdp;
            c.rdp = RDPSettings{};
        } else if (i % 40 == 0) {
            c.proto = ConnectionProtocol::serial;
        }
        if (i % 7 == 0) c.colorLabel = TabColor::blue;
        list.append(c);
    }
    return list;
}

void writeConnections(int count)
{
    StoreFile::write(QDir(dataDirectory()).filePath(QStringLiteral("connections.json")),
        json::encode(encodeConnections(sampleConnections(count))));
}

// Notes the first paint of the sidebar's list.
class FirstSidebarPaint : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<ConnectionTreeView*>(watched->parent())) painted = true;
        return false;
    }
};

int connectionRows(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    int rows = 0;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        if (index.data(ConnectionTreeModel::KindRole).toInt() == int(ConnectionTreeModel::ItemKind::connection)) ++rows;
        rows += connectionRows(model, index);
    }
    return rows;
}

// The offscreen platform warns at every window it raises; the benchmark's
// table is easier to read without it.
QtMessageHandler qtHandler = nullptr;
void withoutRaiseWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("does not support raise()"))) return;
    if (qtHandler) qtHandler(type, context, text);
}

// Every start is one after a clean exit: the crash-report sheet an unclean
// one brings is not part of start-up.
void markCleanExit()
{
    UserDefaults::setValue(QStringLiteral("vorel.cleanExit"), true);
}

// Starts the application and runs its events until the sidebar has painted;
// returns the main window (owned by the application).
MainWindow* startUntilSidebarPainted(std::unique_ptr<VorelApp>& app)
{
    FirstSidebarPaint watcher;
    qApp->installEventFilter(&watcher);
    app = std::make_unique<VorelApp>();
    app->launch();
    while (!watcher.painted) QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&watcher);
    return qobject_cast<MainWindow*>(app->scenes().window(SceneKind::mainWindow));
}

void checkSidebar(MainWindow* window, int expected)
{
    const int shown = window ? connectionRows(*window->sidebar()->model()) : -1;
    if (shown != expected) {
        std::fprintf(stderr, "the sidebar shows %d connections, not %d\n", shown, expected);
        std::exit(1);
    }
}

// One start after a clean exit, timed from `clock`'s start to the sidebar's
// first paint (the iteration's time); the clock goes on running.
std::unique_ptr<VorelApp> timedStart(benchmark::State& state, int connections, QElapsedTimer& clock)
{
    markCleanExit();
    std::unique_ptr<VorelApp> app;
    clock.start();
    MainWindow* window = startUntilSidebarPainted(app);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    checkSidebar(window, connections);
    return app;
}

void BM_StartUpToShownMainWindow(benchmark::State& state)
{
    const int count = int(state.range(0));
    writeConnections(count);
    for (auto _ : state) {
        QElapsedTimer clock;
        std::unique_ptr<VorelApp> app = timedStart(state, count, clock);
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["connections"] = count;
}
BENCHMARK(BM_StartUpToShownMainWindow)->Arg(0)->Arg(savedConnections)->Arg(10 * savedConnections)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// history.json with that many entries, each as long as the output capture
// keeps (65,536 characters, a quarter of them outside ASCII: box drawing, as
// tools print), about 98 KB each: 197 MB at the default limit of 2,000.
qint64 writeLargeHistory(int count)
{
    QString output;
    output.reserve(65536);
    while (output.size() < 65536) output += output.size() % 80 < 20 ? QStringLiteral("\u2500") : QStringLiteral("x");
    QList<HistoryEntry> entries;
    for (int i = 0; i < count; ++i) {
        HistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.command = QStringLiteral("journalctl -u service-%1 --no-pager").arg(i);
        entry.connectionId = QUuid::createUuid();
        entry.connectionName = QStringLiteral("server-%1").arg(i % 100);
        entry.timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc()).addSecs(-60 * i);
        entry.output = output;
        entry.exitCode = 0;
        entries.append(entry);
    }
    const QByteArray bytes = HistoryFileFormat::encodeLiveFile(entries);
    StoreFile::write(QDir(dataDirectory()).filePath(QStringLiteral("history.json")), bytes);
    return bytes.size();
}

void removeHistory()
{
    QFile::remove(QDir(dataDirectory()).filePath(QStringLiteral("history.json")));
}

// The peak resident memory since the last reset, in MiB.
double peakResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_StartUpWithLargeHistory(benchmark::State& state)
{
    const int count = int(state.range(0));
    // The live list keeps them all (the setting goes up to 5,000).
    const QString limitKey = QStringLiteral("vorel.historyLimit");
    if (count > 2000) UserDefaults::setValue(limitKey, qint64(5000));
    writeConnections(savedConnections);
    const qint64 fileBytes = writeLargeHistory(count);
    double readMs = 0;
    double peak = 0;
    for (auto _ : state) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetPeakResident();
        QElapsedTimer clock;
        std::unique_ptr<VorelApp> app = timedStart(state, savedConnections, clock);
        while (!app->history()->isLoaded()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        readMs = double(clock.nsecsElapsed()) / 1e6;
        peak = peakResidentMiB();
        if (app->history()->entries().size() != count) {
            std::fprintf(stderr, "the history holds %lld entries, not %d\n", qlonglong(app->history()->entries().size()),
                count);
            std::exit(1);
        }
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    removeHistory();
    UserDefaults::remove(limitKey);
    state.counters["history_MB"] = double(fileBytes) / 1e6;
    state.counters["history_read_ms"] = readMs;
    state.counters["peak_RSS_MiB"] = peak;
}
BENCHMARK(BM_StartUpWithLargeHistory)->Arg(2000)->Arg(4800)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    // Never touch the user's own data, settings, keyring or browser sockets.
    QTemporaryDir root;
    const QByteArray base = root.path().toUtf8();
    for (const char* folder : {"/home", "/config", "/data", "/cache", "/runtime", "/vorel"}) {
        QDir().mkpath(root.path() + QLatin1String(folder));
    }
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", base + "/home");
    qputenv("XDG_CONFIG_HOME", base + "/config");
    qputenv("XDG_DATA_HOME", base + "/data");
    qputenv("XDG_CACHE_HOME", base + "/cache");
    qputenv("XDG_RUNTIME_DIR", base + "/runtime");
    qputenv("VOREL_DATA_DIR", base + "/vorel");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + base + "/runtime/no-bus");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    writeConnections(savedConnections);

    qtHandler = qInstallMessageHandler(withoutRaiseWarnings);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorel"));
    {
        // A first run has no clean-exit flag yet: nothing to mark.
        std::unique_ptr<VorelApp> app;
        MainWindow* window = startUntilSidebarPainted(app);
        const double ms = double(sinceMain.nsecsElapsed()) / 1e6;
        checkSidebar(window, savedConnections);
        std::printf("First start in this process, top of main() to the sidebar's first paint, %d connections: %.1f ms\n",
            savedConnections, ms);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
