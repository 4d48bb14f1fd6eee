// The assistant panel while a long reply arrives, in a real window on an
// Xvfb display of its own: a local shell and the panel side by side, the
// panel's conversation owned by that shell, and a chat service of ours on
// loopback streaming the reply.
//
// For plans of 10, 1,000 and 20,000 commands, and for a reply that streams
// until it passes the size cap: keys typed into the shell meanwhile, the
// time from each key to the paint that shows its echo, and the process's
// resident memory (before, at its peak, and once the panel shows the
// outcome).
//
// Keys enter through the window's event queue, behind whatever the
// application is busy with, as a real key would.
//
//   cmake --preset bench && cmake --build --preset bench --target assistant_panel_bench
//   build/bench/bench/assistant_panel_bench

#include "MainThreadLoop.h"
#include "PrivateDesktop.h"
#include "Assistant/AIChatModel.h"
#include "Assistant/AssistantSecrets.h"
#include "Assistant/ChatCompletionStream.h"
#include "Assistant/HistoryStore.h"
#include "Assistant/VorelGateway.h"
#include "Assistant/Views/AIPanelView.h"
#include "Core/Keychain.h"
#include "Core/KeyringWorker.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/LocalProcess.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "support/KeyringFixture.h"
#include "support/LocalHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = QElapsedTimer;

using vorel::bench::pumpFor;
using vorel::bench::pumpUntil;

long statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts a new peak of the resident set (VmHWM) from the present size.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

std::string eventLine(const QString& piece)
{
    const QJsonObject chunk{{QStringLiteral("choices"),
        QJsonArray{QJsonObject{{QStringLiteral("index"), 0}, {QStringLiteral("delta"), QJsonObject{{QStringLiteral("content"), piece}}}}}}};
    return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact).toStdString() + "\n\n";
}

// The reply cut into pieces of about `pieceSize` characters, wherever the cut falls.
std::vector<std::string> streamed(const QString& reply, qsizetype pieceSize, bool done)
{
    std::vector<std::string> chunks;
    for (qsizetype at = 0; at < reply.size(); at += pieceSize) chunks.push_back(eventLine(reply.mid(at, pieceSize)));
    if (done) chunks.push_back("data: [DONE]\n\n");
    return chunks;
}

QString plan(int commands)
{
    QString text;
    for (int i = 1; i <= commands; ++i) {
        text += QStringLiteral("%1. ls -la /srv/data/%2").arg(i).arg(i);
        if (i % 50 == 0) text += QStringLiteral("  # DANGER");
        text += QLatin1Char('\n');
    }
    return text;
}

vorel::test::HttpRoute route(const std::string& path, std::vector<std::string> chunks)
{
    vorel::test::HttpRoute r;
    r.method = "POST";
    r.path = path + "/chat/completions";
    r.headers = {{"Content-Type", "text/event-stream"}};
    r.chunks = std::move(chunks);
    return r;
}

// Notes the paints of a view and what it showed.
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(vorel::TerminalView& view)
        : view_(view)
    {
        view.installEventFilter(this);
    }
    std::function<void(const QString&)> onPaint;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && onPaint) onPaint(view_.engine().screenText());
        return false;
    }

private:
    vorel::TerminalView& view_;
};

struct Figures {
    std::vector<double> echo; // seconds
    long baseKiB = 0;
    long peakKiB = 0;
    long afterKiB = 0;
    double shownAfter = 0; // seconds from the send until the panel shows the outcome
};

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

struct Bench {
    vorel::TerminalView& shell;
    vorel::AIChatModel& model;
    vorel::AIPanelView& panel;
    int typed = 0;

    bool outcomeShown() const
    {
        if (model.sending()) return false;
        const QWidget* conversation = panel.conversation();
        return conversation->findChild<QPushButton*>(QStringLiteral("run"))
            || conversation->findChild<QLabel*>(QStringLiteral("error"));
    }

    Figures run(const QString& request)
    {
        model.clearConversation();
        pumpFor(300);
        ::malloc_trim(0);
        Figures figures;
        figures.baseKiB = statusKiB("VmRSS:");
        resetPeak();

        Clock clock;
        PaintWatcher watcher(shell);
        bool waiting = false;
        qint64 pressedAt = 0;
        watcher.onPaint = [&](const QString& screen) {
            if (waiting && screen.count(QLatin1Char('x')) >= typed) {
                figures.echo.push_back((clock.elapsed() - pressedAt) / 1000.0);
                waiting = false;
            }
        };
        model.setInput(request);
        clock.start();
        model.send();
        qint64 shownAt = -1;
        int afterShown = 0;
        while (afterShown < 5 && clock.elapsed() < 600'000) {
            ++typed;
            waiting = true;
            pressedAt = clock.elapsed();
            vorel::bench::postKeyPress(&shell, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            pumpUntil([&] { return !waiting; }, 300'000);
            pumpFor(50);
            if (shownAt < 0 && outcomeShown()) shownAt = clock.elapsed();
            if (shownAt >= 0) ++afterShown;
        }
        figures.shownAfter = shownAt / 1000.0;
        figures.peakKiB = statusKiB("VmHWM:");
        figures.afterKiB = statusKiB("VmRSS:");
        // A fresh line for the next round's count.
        shell.send("\x15", vorel::SendOrigin::user);
        pumpUntil([&] { return !shell.engine().screenText().contains(QLatin1Char('x')); }, 5000);
        typed = 0;
        return figures;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const vorel::bench::PrivateDesktop desktop(1600, 1000);
    if (!desktop.ready()) return 1;
    vorel::test::KeyringFixture keyring;
    QApplication app(argc, argv);
    vorel::TerminalViewRegistry::install();
    if (!vorel::keychainSave(QStringLiteral("t"), vorel::AssistantSecrets::serviceCredentialAccount,
            vorel::KeychainAccessibility::afterFirstUnlock))
        return 1;

    constexpr qsizetype cap = vorel::ChatCompletionStream::maxReplyBytes;
    QString pastCap;
    for (int i = 0; pastCap.size() <= cap + 4096; ++i) pastCap += QStringLiteral("find /var/log -name '*.%1' -size +10M\n").arg(i);
    struct Scenario {
        const char* name;
        std::string path;
        std::vector<std::string> chunks;
    };
    const std::vector<Scenario> scenarios{{"plan of 10 commands", "/p10", streamed(plan(10), 512, true)},
        {"plan of 1,000 commands", "/p1000", streamed(plan(1000), 512, true)},
        {"plan of 20,000 commands", "/p20000", streamed(plan(20000), 512, true)},
        {"reply streaming to the 1 MiB cap", "/cap", streamed(pastCap, 256, false)}};
    std::vector<vorel::test::HttpRoute> routes;
    for (const Scenario& s : scenarios) routes.push_back(route(s.path, s.chunks));
    vorel::test::LocalHttpServer server(routes);

    vorel::HistoryStore history;
    auto session = vorel::TerminalSession::initLocal(QStringLiteral("Local"), &history);
    session->startLocalShell();
    vorel::TerminalView& shell = *vorel::TerminalViewRegistry::view(session->id());
    vorel::KeyringWorker worker;
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->addWidget(&shell, 1);
    std::printf("%-34s %8s %10s %10s | %9s %9s %9s | %s\n", "", "keys", "echo med", "echo worst", "RSS base",
        "RSS peak", "RSS after", "outcome shown after");
    for (const Scenario& s : scenarios) {
        vorel::VorelGateway gateway(QUrl(QString::fromStdString(server.url(s.path))), nullptr);
        vorel::AIChatModel model(gateway, worker);
        model.setOwner(session);
        vorel::AIPanelView panel(model);
        panel.setFixedWidth(380);
        row->addWidget(&panel);
        window.resize(1400, 900);
        window.show();
        shell.setFocus();
        pumpUntil([&] { return shell.engine().screenText().contains(QLatin1Char('$')); }, 5000);
        pumpFor(500);
        Bench bench{shell, model, panel};
        const Figures f = bench.run(QStringLiteral("list the data"));
        std::printf("%-34s %8zu %9.3fs %9.3fs | %6ld MB %6ld MB %6ld MB | %.2f s\n", s.name, f.echo.size(), median(f.echo),
            worst(f.echo), f.baseKiB / 1024, f.peakKiB / 1024, f.afterKiB / 1024, f.shownAfter);
        std::fflush(stdout);
        model.clearConversation();
        pumpFor(200);
        row->removeWidget(&panel);
        panel.setParent(nullptr);
    }
    row->removeWidget(&shell);
    shell.setParent(nullptr); // the view belongs to its session
    session->disconnect();
    return 0;
}
