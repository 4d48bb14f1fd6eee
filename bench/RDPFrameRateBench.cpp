// Frames per second and CPU per frame of a remote desktop that changes
// every pixel all the time, 1920 x 1080, from FreeRDP's shadow server on
// Xvfb: Vorel's engine with its frame store and renderer (each frame handed
// to the renderer and painted on the main thread, as the canvas has it
// drawn) against FreeRDP's own xfreerdp client on a second Xvfb display, one
// after the other against the same server in one run. The main thread sleeps
// between events, as the application's does.
//
// xfreerdp reports no frame count, so the two are compared by CPU time per
// second of the same stream; Vorel's frames per second and CPU per frame
// are printed as well.
//
//   cmake --preset bench && cmake --build --preset bench --target rdpframe_rate_bench
//   build/bench/bench/rdpframe_rate_bench [seconds]
#include "RemoteDesktop/RDPFrameRenderer.h"
#include "RemoteDesktop/RDPFrameStore.h"
#include "RemoteDesktop/RDPCertificateDelegate.h"
#include "support/ChildProcess.h"
#include "support/RDPShadowServerFixture.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include "MainThreadLoop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace vorel;

namespace {

constexpr int desktopWidth = 1920;
constexpr int desktopHeight = 1080;

// The animator: a full-screen window on the shared display whose every
// pixel changes sixty times a second.
class Animation : public QWidget {
public:
    Animation()
    {
        timer_.setInterval(16);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            ++step_;
            update();
        });
        timer_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, desktopWidth, desktopHeight);
        gradient.setColorAt(0, QColor::fromHsv(step_ * 7 % 360, 200, 230));
        gradient.setColorAt(1, QColor::fromHsv((step_ * 7 + 180) % 360, 200, 120));
        painter.fillRect(rect(), gradient);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(120);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(step_));
    }

private:
    QTimer timer_;
    int step_ = 0;
};

int animate(int argc, char** argv)
{
    QApplication app(argc, argv);
    Animation animation;
    animation.showFullScreen();
    return app.exec();
}

class TrustOnce final : public RDPCertificateDelegate {
public:
    void askCertificate(const std::shared_ptr<RDPCertificatePrompt>& prompt) override { prompt->answer(1); }
};

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process, from /proc.
double childSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--animate") return animate(argc, argv);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    test::RDPShadowServerFixture server(desktopWidth, desktopHeight);
    test::ProcessLaunch animatorLaunch;
    animatorLaunch.argv = {"/proc/self/exe", "--animate"};
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) animatorLaunch.argv[0] = self;
    animatorLaunch.environment = {{"DISPLAY", server.display().name()}, {"QT_QPA_PLATFORM", "xcb"}};
    test::ChildProcess animator(animatorLaunch);
    bench::runMainLoopFor(1500);

    // Vorel.
    TrustOnce trust;
    RDPFrameStore store;
    store.setCertificateFolder(QString::fromStdString(test::makeTempDir("rdpbench")));
    store.setCertificateDelegate(&trust);
    RDPFrameRenderer renderer;
    // Each frame is also painted on the main thread into a desktop-sized
    // image, as the canvas paints it into its window (repaints merged while
    // one is queued).
    QImage screen(desktopWidth, desktopHeight, QImage::Format_RGB32);
    std::atomic<bool> repaintQueued{false};
    renderer.onFrameReady = [&] {
        if (repaintQueued.exchange(true)) return;
        QMetaObject::invokeMethod(&app, [&] {
            repaintQueued = false;
            QPainter painter(&screen);
            renderer.paint(painter, QRectF(screen.rect()));
        }, Qt::QueuedConnection);
    };
    std::atomic<long> frames{0};
    store.setFrameSink([&](const QImage& frame) {
        renderer.show(frame);
        frames.fetch_add(1, std::memory_order_relaxed);
    });
    RDPConnectRequest request;
    request.host = QStringLiteral("127.0.0.1");
    request.port = quint16(server.port());
    request.user = QStringLiteral("bench");
    request.password = QStringLiteral("bench");
    request.width = desktopWidth;
    request.height = desktopHeight;
    request.redirectClipboard = false;
    request.clipboardMode = RDPClipboardMode::disabled;
    store.connect(request);
    QElapsedTimer waited;
    waited.start();
    while (!store.connected() && waited.elapsed() < 30000) bench::runMainLoopFor(50);
    if (!store.connected()) {
        std::fprintf(stderr, "Vorel did not connect to the shadow server\n");
        return 1;
    }
    bench::runMainLoopFor(3000);
    const long framesBefore = frames.load();
    const double cpuBefore = processSeconds();
    QElapsedTimer measured;
    measured.start();
    bench::runMainLoopFor(seconds * 1000);
    const double elapsed = measured.elapsed() / 1000.0;
    const long vorelFrames = frames.load() - framesBefore;
    const double vorelCPU = processSeconds() - cpuBefore;
    store.shutdown(std::chrono::seconds(5));

    // xfreerdp, on a display of its own.
    test::XvfbDisplay local(desktopWidth, desktopHeight);
    test::ProcessLaunch client;
    client.argv = {"xfreerdp", "/v:127.0.0.1:" + std::to_string(server.port()), "/cert:ignore", "/u:bench", "/p:bench",
        "/size:" + std::to_string(desktopWidth) + "x" + std::to_string(desktopHeight), "-clipboard"};
    client.environment = {{"DISPLAY", local.name()}, {"HOME", test::makeTempDir("xfreerdphome")}};
    test::ChildProcess xfreerdp(client);
    bench::runMainLoopFor(6000);
    if (!xfreerdp.running()) {
        std::fprintf(stderr, "xfreerdp did not stay connected\n");
        return 1;
    }
    const double theirsBefore = childSeconds(xfreerdp.pid());
    QElapsedTimer theirsTimer;
    theirsTimer.start();
    bench::runMainLoopFor(seconds * 1000);
    const double theirsElapsed = theirsTimer.elapsed() / 1000.0;
    const double theirsCPU = childSeconds(xfreerdp.pid()) - theirsBefore;

    const double vorelPerSecond = vorelCPU / elapsed;
    const double theirsPerSecond = theirsCPU / theirsElapsed;
    std::printf("full-screen update stream, %dx%d, %d s each\n", desktopWidth, desktopHeight, seconds);
    std::printf("Vorel:    %.1f frames/s, %.1f ms CPU per second, %.2f ms CPU per frame\n", vorelFrames / elapsed,
        vorelPerSecond * 1000, vorelFrames ? vorelCPU * 1000 / vorelFrames : 0.0);
    std::printf("xfreerdp: %.1f ms CPU per second (no frame count of its own)\n", theirsPerSecond * 1000);
    std::printf("CPU per second, Vorel / xfreerdp: %.2f\n", theirsPerSecond > 0 ? vorelPerSecond / theirsPerSecond : 0.0);
    return 0;
}
