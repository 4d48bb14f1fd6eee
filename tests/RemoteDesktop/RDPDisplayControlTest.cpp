// Resizes through the display-control channel against our own small RDP
// server, which takes every layout the client sends.
#include "RemoteDesktop/RDPFrameStore.h"
#include "support/RDPTestServerFixture.h"
#include "support/TestEnvironment.h"
#include "tests/RemoteDesktop/RDPTestSupport.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using namespace std::chrono_literals;

TEST(RDPDisplayControlTest, TwentyResizesEachHonoured)
{
    RDPTestServerFixture server;
    CertificateAnswerer once{1};
    StoreOutcomes outcomes;
    RDPFrameStore store;
    store.setCertificateFolder(QString::fromStdString(makeTempDir("rdpcerts")));
    store.setCertificateDelegate(&once);
    outcomes.watch(store);
    // A resize asked for before the channel opens is delivered when it does.
    store.connect(loopbackRequest(server.port(), 800, 600));
    store.requestResize(1025, 769);
    ASSERT_TRUE(pumpUntil([&] { return store.connected() || !outcomes.failed.isEmpty(); }, 30s)) << server.events();
    ASSERT_TRUE(store.connected()) << server.events();
    ASSERT_TRUE(pumpUntil([&] { return server.count("LAYOUT 1024x768\n") == 1; }, 30s)) << server.events();

    for (int i = 0; i < 20; ++i) {
        const int width = 640 + i * 34;
        const int height = 480 + i * 20;
        store.requestResize(width + 1, height + 1); // odd sizes are rounded down
        const std::string layout = "LAYOUT " + std::to_string(width) + "x" + std::to_string(height) + "\n";
        ASSERT_TRUE(pumpUntil([&] { return server.count(layout) == 1; }, 30s)) << i << server.events();
        ASSERT_TRUE(pumpUntil([&] {
            return store.client() && store.client()->desktopWidth() == quint32(width) &&
                store.client()->desktopHeight() == quint32(height);
        }, 30s)) << i;
    }
    // The same size again is not sent again.
    store.requestResize(640 + 19 * 34, 480 + 19 * 20);
    pumpFor(200ms);
    EXPECT_EQ(server.count("LAYOUT"), 21);
    EXPECT_EQ(outcomes.dropped, 0);
    EXPECT_TRUE(store.shutdown(5s));
}

} // namespace
} // namespace vorel::test
