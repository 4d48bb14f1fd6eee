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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <regex>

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

// A file of `size` bytes of a pattern of its own.
QByteArray writePattern(const QString& path, qsizetype size, int seed)
{
    QDir().mkpath(QFileInfo(path).path());
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + seed) % 251);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size) ADD_FAILURE() << "cannot write " << path.toStdString();
    return bytes;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(RDPClipboardPeerTest, FilesFromTheRemoteArriveWholeAndCutAtTheirDeclaredSizes)
{
    const QString offer = QString::fromStdString(makeTempDir("offer"));
    const QByteArray small = writePattern(offer + "/a.txt", 5, 1);
    const QByteArray big = writePattern(offer + "/dir/big.bin", 200000, 2); // several 64 KiB requests
    writePattern(offer + "/dir/sub/empty", 0, 3);
    connect(RDPClipboardMode::bidirectional);

    struct Case {
        const char* mode;
        qsizetype bigSize; // as the server declares it
    };
    // GENEROUS declares files 1,000 bytes short and answers with more than asked.
    for (const Case c : {Case{"", 200000}, Case{" GENEROUS", 199000}}) {
        SCOPED_TRACE(c.mode);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        server.command("OFFER_FILES " + offer.toStdString() + c.mode);
        QStringList pasted;
        ASSERT_TRUE(pumpUntil([&] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            pasted.clear();
            if (data)
                for (const QUrl& url : data->urls()) pasted << url.toLocalFile();
            return pasted.size() == 2;
        }, 20s)) << server.events();
        ASSERT_EQ(QFileInfo(pasted[0]).fileName(), "a.txt");
        ASSERT_EQ(QFileInfo(pasted[1]).fileName(), "dir");
        EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat("x-special/gnome-copied-files"));
        EXPECT_EQ(contents(pasted[0]), small);
        EXPECT_TRUE(contents(pasted[1] + "/big.bin") == big.left(c.bigSize)) << contents(pasted[1] + "/big.bin").size();
        EXPECT_EQ(contents(pasted[1] + "/sub/empty"), QByteArray());
    }
    EXPECT_EQ(outcomes.dropped, 0);
}

TEST_F(RDPClipboardPeerTest, FilesFromThisComputerReachTheRemoteWholeInAnswersNoLargerThanAsked)
{
    const QString local = QString::fromStdString(makeTempDir("copy"));
    const QByteArray one = writePattern(local + "/one.txt", 3, 4);
    const QByteArray inner = writePattern(local + "/tree/inner.bin", 300000, 5);
    // Several requests' worth, the last one short. (FreeRDP 2.11's server
    // library loses clipboard messages of a few MiB, and on a heavily loaded
    // machine it once lost a single MiB's answer; so the test server asks
    // for a quarter MiB at a time.)
    const qsizetype asked = 1 << 18;
    const QByteArray large = writePattern(local + "/tree/deep/large.bin", 2 * asked + 100000, 6);
    connect(RDPClipboardMode::bidirectional);

    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(local + "/one.txt"), QUrl::fromLocalFile(local + "/tree")});
    QGuiApplication::clipboard()->setMimeData(data);
    ASSERT_TRUE(waitFor("CLIENT_FORMATS 49408 49409")) << server.events();

    const QString out = QString::fromStdString(makeTempDir("pulled"));
    server.command("PULL_FILES " + out.toStdString() + " " + std::to_string(asked));
    ASSERT_TRUE(waitFor("PULL_DONE")) << server.events();
    EXPECT_EQ(server.count("PULL_DONE 3"), 1) << server.events();
    EXPECT_EQ(server.count("PULL_FAIL"), 0) << server.events();
    EXPECT_EQ(contents(out + "/one.txt"), one);
    EXPECT_TRUE(contents(out + "/tree/inner.bin") == inner);
    EXPECT_TRUE(contents(out + "/tree/deep/large.bin") == large);
    const std::string events = server.events();
    const std::regex chunk("CHUNK " + std::to_string(asked) + " (\\d+)");
    int answers = 0;
    for (auto it = std::sregex_iterator(events.begin(), events.end(), chunk); it != std::sregex_iterator(); ++it, ++answers)
        EXPECT_LE(std::stoll((*it)[1]), asked);
    EXPECT_EQ(answers, 1 + 2 + 3);
}

} // namespace
} // namespace vorel::test
