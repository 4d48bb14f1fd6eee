// Debian's Chromium, headless, with a small unpacked test extension (its
// fixed key gives it a fixed origin) that talks to the shipped
// native-messaging host, which reaches the bridge and brings the answer back.
#include "BrowserTestSupport.h"

#include "BrowserBridge/BridgeServer.h"
#include "BrowserBridge/RequestDispatcher.h"
#include "BrowserBridge/VaultStoreBrowserVault.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace vorel {
namespace {

constexpr const char* extensionOrigin = "chrome-extension://gjgpecagmflkmajcflgjgehjjhdmepmp/";

TEST(Chromium, TheTestExtensionTalksToTheHost)
{
    VaultStore store;
    VaultStoreBrowserVault vault(&store);
    RequestDispatcher dispatcher;
    dispatcher.setVault(&vault);
    // Guards seen and browser, which the handler writes and the polling loop below reads. The
    // handler holds references to these locals, so they are declared before the server and outlive
    // it.
    std::mutex mutex;
    QStringList seen;
    QString browser;
    BridgeServer::Handler handler;
    handler.handle = [&](const QByteArray& body, const BridgeHandshake& handshake, const std::shared_ptr<BridgeWaits>& waits) {
        {
            // The inner block releases the lock before the dispatcher runs, so a slow answer does
            // not hold up the polling loop.
            const std::lock_guard lock(mutex);
            seen.append(QJsonDocument::fromJson(body).object().value("q").toString());
            browser = handshake.browser;
        }
        return dispatcher.handle(body, handshake, waits);
    };
    // The shipped host trusts Chromium by its program file; the bridge trusts the host.
    BridgeServer server(VOREL_SHIPPED_PROXY, handler);
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());

    const QString userData = QString::fromStdString(test::makeTempDir("chromium"));
    // QFile does not create missing folders, so the path has to exist before the manifest is
    // opened.
    QDir().mkpath(userData + "/NativeMessagingHosts");
    QFile manifest(userData + "/NativeMessagingHosts/com.kestrix.vorel.json");
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    // Chromium looks a host up by name: the file name without .json and the "name" value have to
    // agree, and the extension's origin has to be listed, or the connection is refused.
    manifest.write(QJsonDocument(QJsonObject{{"name", "com.kestrix.vorel"},
                                             {"description", "Vorel Vault"},
                                             {"path", VOREL_SHIPPED_PROXY},
                                             {"type", "stdio"},
                                             {"allowed_origins", QJsonArray{extensionOrigin}}})
                       .toJson());
    manifest.close();

    test::ProcessLaunch launch;
    launch.argv = {"/usr/bin/chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                   "--disable-features=DisableLoadExtensionCommandLineSwitch",
                   "--user-data-dir=" + userData.toStdString(),
                   "--load-extension=" VOREL_BRIDGE_TEST_DIR "/test_extension", "about:blank"};
    launch.stdoutPath = userData.toStdString() + "/chromium.log";
    test::ChildProcess chromium(launch);

    QElapsedTimer timer;
    timer.start();
    // Two requests are awaited because the second one carries the text checked at the end. The
    // wait also ends after 60 seconds or when Chromium exits, so a failed start does not hang the
    // test.
    const auto reported = [&] {
        const std::lock_guard lock(mutex);
        return seen.size() >= 2;
    };
    while (!reported() && timer.elapsed() < 60000 && chromium.running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The browser goes first and the server after it, so the results are read once both have been
    // told to stop.
    chromium.stop();
    server.stop();

    const std::lock_guard lock(mutex);
    QFile log(userData + "/chromium.log");
    log.open(QIODevice::ReadOnly);
    // An assertion rather than an expectation, because seen[1] below needs a second element. The
    // log is printed to show why Chromium sent too little.
    ASSERT_GE(seen.size(), 2) << "Chromium's log:\n" << log.readAll().toStdString();
    EXPECT_EQ(seen[1], "answered-General");
    EXPECT_EQ(browser, "Chromium");
}

} // namespace
} // namespace vorel
