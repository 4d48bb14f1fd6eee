// The clipboard channel against our own small RDP server: text both ways,
// each copy awaited, with the terminator and line-break rules, and what
// each direction mode offers and asks for from the start.
#include "RemoteDesktop/RDPClipboardBridge.h"
#include "RemoteDesktop/RDPFrameStore.h"
#include "support/RDPTestServerFixture.h"
#include "support/TestEnvironment.h"
#include "tests/RemoteDesktop/RDPTestSupport.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using namespace std::chrono_literals;

class RDPClipboardPeerTest : public ::testing::Test {
protected:
    RDPTestServerFixture server;
    CertificateAnswerer once{1};
    StoreOutcomes outcomes;
    RDPClipboardBridge bridge;
    RDPFrameStore store;

    void connect(RDPClipboardMode mode)
    {
        store.setCertificateFolder(QString::fromStdString(makeTempDir("rdpcerts")));
        store.setCertificateDelegate(&once);
        store.setClipboardBridge(&bridge);
        outcomes.watch(store);
        RDPConnectRequest request = loopbackRequest(server.port());
        request.redirectClipboard = true;
        request.clipboardMode = mode;
        store.connect(request);
        ASSERT_TRUE(pumpUntil([&] { return store.connected() || !outcomes.failed.isEmpty(); }, 30s))
            << server.events();
        ASSERT_TRUE(store.connected()) << server.events();
        // The first format list follows the capabilities.
        ASSERT_TRUE(waitFor("CLIENT_FORMATS")) << server.events();
    }

    bool waitFor(const std::string& text, int times = 1)
    {
        return pumpUntil([&] { return server.count(text) >= times; }, 20s);
    }

    void TearDown() override { EXPECT_TRUE(store.shutdown(5s)); }
};

std::string hexOf(const QString& text, bool terminator)
{
    return utf16Hex(text.toStdU16String(), terminator);
}

TEST_F(RDPClipboardPeerTest, TextBothWaysAHundredTimesEach)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("first"));
    connect(RDPClipboardMode::bidirectional);
    EXPECT_EQ(server.count("CLIENT_CAPS " + std::to_string(0x02 | 0x04 | 0x08)), 1) << server.events();
    ASSERT_TRUE(waitFor("CLIENT_FORMATS 13\n")) << server.events();

    // This computer to the remote one: sent with its own line breaks and
    // one terminating zero unit.
    for (int i = 0; i < 100; ++i) {
        const QString text = QStringLiteral("local %1\nsecond line\r\n\u00e7\u011f \U0001F600").arg(i);
        QGuiApplication::clipboard()->setText(text);
        ASSERT_TRUE(waitFor("CLIENT_FORMATS 13\n", i + 2)) << i << server.events();
        server.command("REQUEST_TEXT");
        ASSERT_TRUE(waitFor("CLIENT_TEXT " + hexOf(text, true) + "\n")) << i << server.events();
    }
    const int advertised = server.count("CLIENT_FORMATS");

    // The remote computer to this one: Windows line breaks kept, every
    // zero unit removed; a pasted text is not offered back.
    for (int i = 0; i < 100; ++i) {
        const QString text = QStringLiteral("remote %1\r\nnext\u0000line").arg(i);
        server.command("OFFER_TEXT " + hexOf(text, true));
        ASSERT_TRUE(waitFor("SERVER_DATA_REQUESTED 13", i + 1)) << i << server.events();
        QString expected = text;
        expected.remove(QChar(u'\0'));
        ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text() == expected; }, 20s))
            << i << QGuiApplication::clipboard()->text().toStdString();
    }
    // A request after the last paste is answered after any offer the paste
    // caused, so the count is settled.
    server.command("REQUEST_TEXT");
    ASSERT_TRUE(waitFor("CLIENT_TEXT " + hexOf(QStringLiteral("remote 99\r\nnextline"), true) + "\n"))
        << server.events();
    EXPECT_EQ(server.count("CLIENT_FORMATS"), advertised) << server.events();
    EXPECT_EQ(server.count("CLIENT_FAIL"), 0);
    EXPECT_EQ(outcomes.dropped, 0);
}

TEST_F(RDPClipboardPeerTest, ToThisComputerOnlyOffersNothingAndAnswersWithFailures)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("private"));
    connect(RDPClipboardMode::toLocal);
    EXPECT_EQ(server.count("CLIENT_FORMATS\n"), 1) << server.events();
    EXPECT_EQ(server.count("CLIENT_FORMATS 13"), 0);
    server.command("REQUEST_TEXT");
    ASSERT_TRUE(waitFor("CLIENT_FAIL 13")) << server.events();
    EXPECT_EQ(server.count("CLIENT_TEXT"), 0);

    // Local changes are not offered; remote text still arrives.
    QGuiApplication::clipboard()->setText(QStringLiteral("still private"));
    server.command("OFFER_TEXT " + hexOf(QStringLiteral("from afar"), true));
    ASSERT_TRUE(waitFor("SERVER_DATA_REQUESTED 13")) << server.events();
    ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("from afar"); }));
    EXPECT_EQ(server.count("CLIENT_FORMATS 13"), 0) << server.events();
}

TEST_F(RDPClipboardPeerTest, ToTheRemotePCOnlyNeverAsksForTheServersData)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("outgoing"));
    connect(RDPClipboardMode::toRemote);
    ASSERT_TRUE(waitFor("CLIENT_FORMATS 13\n")) << server.events();
    server.command("OFFER_TEXT " + hexOf(QStringLiteral("ignored"), true));
    // Answered in order: had the offer led to a request, it would have come first.
    server.command("REQUEST_TEXT");
    ASSERT_TRUE(waitFor("CLIENT_TEXT " + hexOf(QStringLiteral("outgoing"), true) + "\n")) << server.events();
    EXPECT_EQ(server.count("SERVER_DATA_REQUESTED"), 0) << server.events();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("outgoing"));
}

} // namespace
} // namespace vorel::test
