// The remote desktop's pure rules: the session's connect request (domain
// split, sizes, folders), the after-login keys, cursors, the renderer's
// fit, certificate texts, how a session ended, and the store's state
// handling and resize filter.
#include "RemoteDesktop/RDPFrameRenderer.h"
#include "RemoteDesktop/RDPFrameStore.h"
#include "Sessions/RDPSessionController.h"

#include <QPainter>

#include <set>

#include <gtest/gtest.h>

namespace vorel {
namespace {

using Controller = RDPSessionController;

TEST(RDPSessionRules, DomainSplit)
{
    struct Case { QString user; std::optional<QString> domain; Controller::UserAndDomain expected; };
    // The name is split at its first backslash only, so "CORP\sub\alice" leaves "sub\alice". A
    // domain that is not blank wins: it is trimmed, and the user name then keeps its backslash.
    // Names with an @ stay whole and yield no domain.
    const QList<Case> cases{
        {"CORP\\alice", std::nullopt, {"alice", "CORP"}},
        {"CORP\\alice", QString(), {"alice", "CORP"}},
        {"CORP\\alice", " \tACME ", {"CORP\\alice", "ACME"}},
        {"CORP\\sub\\alice", std::nullopt, {"sub\\alice", "CORP"}},
        {"alice", "  ", {"alice", std::nullopt}},
        {"alice@corp.example", std::nullopt, {"alice@corp.example", std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Controller::splitDomain(c.user, c.domain), c.expected) << c.user.toStdString();
}

TEST(RDPSessionRules, SizeFromTheViewOrTheResolution)
{
    RDPSettings settings;
    settings.resolution = RDPResolution::r1366x768;
    using Size = std::pair<quint32, quint32>;
    EXPECT_EQ(Controller::connectSize(0, 0, settings), Size(1366, 768));
    // Width and height fall back separately. A view of 1600 by 0 keeps its width and takes 768
    // from the resolution, and a negative side counts as missing.
    EXPECT_EQ(Controller::connectSize(1600, 0, settings), Size(1600, 768));
    EXPECT_EQ(Controller::connectSize(-5, 700, settings), Size(1366, 700));
    // Absent settings and default settings lead to the same size.
    EXPECT_EQ(Controller::connectSize(0, 0, std::nullopt), Size(1280, 800));
    EXPECT_EQ(Controller::connectSize(0, 0, RDPSettings{}), Size(1280, 800));
}

TEST(RDPSessionRules, FoldersAreSharedOnlyWhenListedAndWritable)
{
    EXPECT_TRUE(Controller::sharedFolders(std::nullopt).shared.isEmpty());
    RDPSettings settings;
    // The last field marks a folder as read-only; this one is writable, so only the switch for
    // sharing keeps it out.
    settings.folders = {RDPFolder{QUuid::createUuid(), "Docs", "/home/u/Docs", false}};
    EXPECT_TRUE(Controller::sharedFolders(settings).shared.isEmpty()) << "sharing is off";
    settings.redirectFolders = true;
    settings.folders << RDPFolder{QUuid::createUuid(), "Keys", "/home/u/keys", true};
    const auto folders = Controller::sharedFolders(settings);
    // A read-only folder is left out of the shares, and its name is reported separately so that
    // the caller can tell the user.
    EXPECT_EQ(folders.shared, (QList<RDPSharedFolder>{{"Docs", "/home/u/Docs"}}));
    EXPECT_EQ(folders.readOnlyNames, QStringList{"Keys"});
    settings.folders.clear();
    EXPECT_TRUE(Controller::sharedFolders(settings).shared.isEmpty()) << "no home folder by default";
}

TEST(RDPSessionRules, RequestFromTheRecord)
{
    SSHConnection connection;
    connection.host = "win.example";
    connection.port = 3390;
    connection.username = "CORP\\alice";
    RDPSettings settings;
    settings.askCredentials = false;
    settings.colorDepth = RDPColorDepth::medium16;
    // Sharing in one direction still needs the clipboard channel, so the request has redirection
    // on and carries the mode beside it.
    settings.clipboardMode = RDPClipboardMode::toLocal;
    settings.gateway = "  gw.example:8443 ";
    settings.gatewayBypassLocal = false;
    settings.startProgram = true;
    settings.programPath = "notepad.exe";
    settings.programWorkingDir = "C:\\";
    settings.runAfterLogin = true;
    settings.afterLoginCommand = "calc";
    settings.afterLoginDelayMs = 250;
    connection.rdp = settings;
    ConnectionSecrets secrets;
    secrets.password = "stored";
    secrets.gatewayPassword = "gwpw";

    // The two absent values mean that nothing was typed, so user and password come from the record
    // and the stored secrets. The zeros stand for a view without a size.
    RDPConnectRequest r = Controller::buildRequest(connection, secrets, std::nullopt, std::nullopt, 0, 0, 200);
    EXPECT_EQ(r.host, "win.example");
    EXPECT_EQ(r.port, 3390);
    EXPECT_EQ(r.user, "alice");
    EXPECT_EQ(r.domain, QStringLiteral("CORP"));
    EXPECT_EQ(r.password, "stored");
    EXPECT_EQ(r.colorDepth, 16u);
    EXPECT_TRUE(r.redirectClipboard);
    EXPECT_EQ(r.clipboardMode, RDPClipboardMode::toLocal);
    EXPECT_EQ(r.gatewayHost, QStringLiteral("gw.example:8443"));
    EXPECT_FALSE(r.gatewayBypassLocal);
    EXPECT_EQ(r.desktopScale, 200u);
    EXPECT_EQ(r.startProgram, QStringLiteral("notepad.exe"));
    EXPECT_EQ(r.workingDirectory, QStringLiteral("C:\\"));
    EXPECT_EQ(r.afterLoginCommand, QStringLiteral("calc"));
    EXPECT_EQ(r.afterLoginDelayMs, 250);
    EXPECT_EQ(r.gatewayPassword, "gwpw");
    EXPECT_TRUE(r.sharedFolders.isEmpty());

    // Typed credentials win; an empty typed password is used as such.
    r = Controller::buildRequest(connection, secrets, QStringLiteral("bob"), QString(), 0, 0, 100);
    EXPECT_EQ(r.user, "bob");
    // The domain is taken from the user name actually used. "bob" has none, and CORP from the
    // stored name must not be carried over to another account.
    EXPECT_EQ(r.domain, std::nullopt);
    // A present but empty password differs from an absent one: it replaces the stored password,
    // where an absent one would fall back to it.
    EXPECT_EQ(r.password, "");

    connection.rdp->clipboardMode = RDPClipboardMode::disabled;
    // Program and folder stay filled in on the record; switching the option off is enough to keep
    // both out of the request.
    connection.rdp->startProgram = false;
    r = Controller::buildRequest(connection, secrets, std::nullopt, std::nullopt, 0, 0, 100);
    EXPECT_FALSE(r.redirectClipboard);
    EXPECT_FALSE(r.startProgram);
    EXPECT_FALSE(r.workingDirectory);

    // A record without any remote desktop settings still gives a complete request, built from
    // defaults such as 32-bit colour and a delay of 500 ms.
    connection.rdp.reset();
    r = Controller::buildRequest(connection, secrets, std::nullopt, std::nullopt, 0, 0, 100);
    EXPECT_EQ(r.colorDepth, 32u);
    EXPECT_TRUE(r.redirectClipboard);
    EXPECT_TRUE(r.gatewayBypassLocal);
    EXPECT_EQ(r.afterLoginDelayMs, 500);
    EXPECT_FALSE(r.afterLoginCommand);
}

TEST(RDPSessionRules, ReconnectBackOff)
{
    // The delay is three seconds per attempt, capped at 15: attempt 4 waits 12 seconds, and
    // attempts 5 to 10 wait 15. Attempts count from 1, hence the index n - 1.
    const QList<int> expected{3, 6, 9, 12, 15, 15, 15, 15, 15, 15};
    for (int n = 1; n <= 10; ++n) EXPECT_EQ(Controller::reconnectDelaySeconds(n), expected[n - 1]) << n;
}

TEST(RDPAfterLogin, KeysOfACommand)
{
    const auto sequence = RDPAfterLoginSequence::forCommand(QStringLiteral("dir \u00e9\U0001F600"));
    // The Windows key is held around R, which opens the Run dialog, so it goes down first and
    // comes up last. In each key the first flag is pressed or released and the second marks an
    // extended scancode.
    EXPECT_EQ(sequence.runDialog, (QList<RDPKeyEvent>{RDPScancodeKey{0x5B, true, true}, RDPScancodeKey{0x13, true, false},
                                      RDPScancodeKey{0x13, false, false}, RDPScancodeKey{0x5B, false, true}}));
    QList<RDPKeyEvent> command;
    // Text is sent as UTF-16 units, one event each. The emoji lies beyond 16 bits and goes out as
    // the pair 0xD83D, 0xDE00.
    for (quint16 unit : std::initializer_list<quint16>{u'd', u'i', u'r', u' ', 0xE9, 0xD83D, 0xDE00})
        command << RDPUnicodeKey{unit};
    // Enter is sent as a real key, pressed and released, after the last character.
    command << RDPScancodeKey{0x1C, true, false} << RDPScancodeKey{0x1C, false, false};
    EXPECT_EQ(sequence.command, command);
    // With an empty command even the Run dialog stays closed, as nothing would be typed into it.
    EXPECT_TRUE(RDPAfterLoginSequence::forCommand(QString()).runDialog.isEmpty());
    EXPECT_TRUE(RDPAfterLoginSequence::forCommand(QString()).command.isEmpty());
}

TEST(RDPCursor, ScaledAndFallbacks)
{
    RDPCursorData data{QByteArray(32 * 32 * 4, '\x7f'), 32, 32, 10, 6};
    RDPCursorImage at200 = RDPFrameStore::cursorImage(data, 200);
    // The cursor's pixels are physical ones. At 200 percent 32 pixels cover 16 logical units, and
    // the hot spot is halved with them, from (10, 6) to (5, 3), or clicks would land beside the
    // tip.
    EXPECT_EQ(at200.image.deviceIndependentSize().toSize(), QSize(16, 16));
    EXPECT_EQ(at200.hotSpot, QPoint(5, 3));
    RDPCursorImage at100 = RDPFrameStore::cursorImage(data, 100);
    EXPECT_EQ(at100.image.deviceIndependentSize().toSize(), QSize(32, 32));
    EXPECT_EQ(at100.hotSpot, QPoint(10, 6));
    EXPECT_TRUE(RDPFrameStore::cursorImage(RDPCursorData{}, 100).isArrow());
    // 32 * 32 * 4 needs 4096 bytes. With 4095 the arrow is used, as building the image would read
    // past the end of the data.
    data.rgba.chop(1);
    EXPECT_TRUE(RDPFrameStore::cursorImage(data, 100).isArrow()) << "too few bytes for the size";
}

TEST(RDPFrameRenderer, FitsWithBarsAndIgnoresAlpha)
{
    // The smaller of the two ratios decides: 1000 / 1920 gives a height of 1080 * 0.5208 = 562.5.
    // The remaining 437.5 is split in half, which puts the top at 218.75.
    const QRectF fitted = RDPFrameRenderer::fittedRect(QSizeF(1920, 1080), QRectF(0, 0, 1000, 1000));
    EXPECT_DOUBLE_EQ(fitted.width(), 1000);
    EXPECT_NEAR(fitted.height(), 562.5, 0.01);
    EXPECT_NEAR(fitted.top(), 218.75, 0.01);
    // A frame without width has no ratio to scale by, so the result is a null rectangle.
    EXPECT_TRUE(RDPFrameRenderer::fittedRect(QSizeF(0, 10), QRectF(0, 0, 10, 10)).isNull());

    // Frames reach the renderer through the store's relay, which copies
    // them once out of the engine's buffer, padded rows and all.
    RDPFrameRelay relay(nullptr);
    RDPFrameRenderer renderer;
    int ready = 0;
    renderer.onFrameReady = [&] { ++ready; };
    relay.setSink([&](const QImage& frame) { renderer.show(frame); });
    relay.deliver(nullptr, 0, 0, 0);
    // A null buffer is no frame even when its size looks right. The sink is not called, and replay
    // has nothing to show.
    relay.deliver(nullptr, 4, 2, 16);
    EXPECT_EQ(ready, 0);
    EXPECT_FALSE(relay.replay());
    // A 4x2 frame, pure red in BGRA with alpha 0 in every pixel, rows padded.
    std::vector<uchar> pixels(2 * 20, 0);
    // A row takes 20 bytes, 16 for its four pixels and 4 of padding, and red is the third byte of
    // a BGRA pixel. Reading the rows as packed would shift the second one.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) pixels[size_t(y * 20 + x * 4 + 2)] = 0xFF;
    relay.deliver(pixels.data(), 4, 2, 20);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(renderer.frameSize(), QSize(4, 2));
    // The engine's buffer may change at once; the frame shown does not.
    std::fill(pixels.begin(), pixels.end(), 0);
    QImage canvas(8, 8, QImage::Format_RGB32);
    // White occurs neither in the frame nor in the bars, so red and black below can only come from
    // the renderer.
    canvas.fill(Qt::white);
    {
        // The painter ends with this block, before the canvas is read.
        QPainter painter(&canvas);
        renderer.paint(painter, QRectF(0, 0, 8, 8));
    }
    // The 4 by 2 frame is doubled to 8 by 4, leaving two rows of bar above and two below. Pixel
    // (4, 4) is inside the picture, (4, 0) in the upper bar.
    EXPECT_EQ(canvas.pixel(4, 4), qRgb(255, 0, 0)) << "opaque although alpha is 0";
    EXPECT_EQ(canvas.pixel(4, 0), qRgb(0, 0, 0)) << "black bar above";
}

TEST(RDPFrameRelay, AFrameASinkKeepsIsNeverWrittenOverAndTwoImagesServeAKeeperOfTheLast)
{
    RDPFrameRelay relay(nullptr);
    // The source buffer is gone as soon as this helper returns, so what a sink still holds
    // afterwards must be the relay's own copy.
    const auto deliverShade = [&](uchar shade) {
        std::vector<uchar> pixels(3 * 2 * 4, shade);
        relay.deliver(pixels.data(), 3, 2, 12);
    };
    std::vector<QImage> kept;
    // Copying a QImage shares its pixels. Four kept copies therefore hold four of the relay's
    // images, and each new frame needs memory that none of them uses.
    relay.setSink([&](const QImage& frame) { kept.push_back(frame); });
    for (uchar shade : {10, 20, 30, 40}) deliverShade(shade);
    ASSERT_EQ(kept.size(), 4u);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].constBits()[0], 10 * (i + 1)) << i;

    // A sink that holds only the frame it got last, as the renderer does:
    // the relay's two images take turns, nothing is allocated per frame.
    kept.clear();
    QImage shown;
    std::set<const uchar*> buffers;
    relay.setSink([&](const QImage& frame) {
        // The assignment lets go of the frame before, which frees that image for the next
        // delivery. A sink that held two frames would force a third image.
        shown = frame;
        // constBits gives the address without detaching; bits would copy the shared pixels and
        // show a new address each time.
        buffers.insert(frame.constBits());
    });
    for (uchar shade = 1; shade <= 6; ++shade) {
        deliverShade(shade);
        EXPECT_EQ(shown.constBits()[0], shade);
    }
    EXPECT_EQ(buffers.size(), 2u);
    // The sink's copy is emptied first, so the shade 6 found below must have come through replay.
    shown = QImage();
    EXPECT_TRUE(relay.replay());
    EXPECT_EQ(shown.constBits()[0], 6);
    EXPECT_EQ(relay.lastSize(), std::make_pair(3, 2));

    // Frames that changed a part: each image catches up on everything drawn
    // since it was written last, the other image's frame included.
    std::vector<uchar> engine(3 * 2 * 4, 1);
    // Without a rectangle the whole frame counts as changed, which gives the partial updates below
    // a known start of all ones.
    relay.deliver(engine.data(), 3, 2, 12);
    const auto pixelOf = [&](int x, int y) { return shown.constBits()[y * shown.bytesPerLine() + x * 4]; };
    engine[size_t(0 * 12 + 1 * 4)] = 9;
    // This goes into the image that still holds an older shade. Copying only the given pixel would
    // leave the rest stale, so the full delivery before it has to be caught up as well.
    EXPECT_TRUE(relay.deliver(engine.data(), 3, 2, 12, QRect(1, 0, 1, 1)));
    EXPECT_EQ(pixelOf(1, 0), 9);
    engine[size_t(1 * 12 + 2 * 4)] = 7;
    // Now it is the turn of the image last written before the 9 was drawn. It needs pixel (1, 0)
    // from the previous delivery besides its own (2, 1), or the 9 would vanish from every second
    // frame.
    EXPECT_TRUE(relay.deliver(engine.data(), 3, 2, 12, QRect(2, 1, 1, 1)));
    EXPECT_EQ(pixelOf(1, 0), 9);
    EXPECT_EQ(pixelOf(2, 1), 7);
    EXPECT_EQ(pixelOf(0, 0), 1);
    // A change wholly outside the desktop is no frame.
    EXPECT_FALSE(relay.deliver(engine.data(), 3, 2, 12, QRect(5, 5, 2, 2)));
}

TEST(RDPCertificateText, ServerTextsCannotFakeLines)
{
    RDPCertificateFacts facts;
    facts.host = "h";
    facts.port = 3389;
    facts.subject = RDPCertificateQuestion::shown("CN=evil\nFingerprint:\nAA:BB\u202e");
    // Bytes that are not valid UTF-8 are shown as a question mark, the same as a null text.
    facts.issuer = RDPCertificateQuestion::shown("\xff\xfe");
    facts.fingerprint = "11:22";
    facts.commonName = "x";
    facts.flags = RDPCertificateQuestion::flagMismatch | RDPCertificateQuestion::flagGateway;
    const auto q = RDPCertificateQuestion::firstUse(facts);
    // Only the heading written by the question itself is followed by a line break; the one in the
    // subject is followed by an escape.
    EXPECT_EQ(q.body.count(QStringLiteral("Fingerprint:\n")), 1);
    EXPECT_TRUE(q.body.contains(QStringLiteral("Subject: CN=evil\\u{000A}Fingerprint:\\u{000A}AA:BB\\u{202E}\n")));
    EXPECT_TRUE(q.body.contains(QStringLiteral("Issuer: ?\n")));
    // With both flags set the gateway note comes first and the name warning after it.
    EXPECT_TRUE(q.body.startsWith(QStringLiteral("This certificate belongs to the RD Gateway, not the server itself.\n\n"
                                                 "\u26a0\ufe0e The certificate's name (x) does not match")));
    EXPECT_EQ(RDPCertificateQuestion::shown(nullptr), "?");
    // A host holding a placeholder is not substituted into.
    facts.host = "%2";
    EXPECT_TRUE(RDPCertificateQuestion::firstUse(facts).body.contains(QStringLiteral("connecting to %2:3389.")));
    // The argument is the index of the button, the result FreeRDP's answer: 1 accepts and
    // remembers, 2 accepts for this session, 0 refuses.
    EXPECT_EQ(q.resultFor(0), 1u);
    EXPECT_EQ(q.resultFor(1), 2u);
    EXPECT_EQ(q.resultFor(2), 0u);
    const auto changed = RDPCertificateQuestion::changedCertificate(facts);
    // For a changed certificate the first button refuses, so the two questions do not share one
    // mapping of buttons.
    EXPECT_EQ(changed.resultFor(0), 0u);
    EXPECT_EQ(changed.resultFor(1), 1u);
}

TEST(RDPEngineEvent, HowASessionEnded)
{
    struct Case { unsigned info; RDPEndReason reason; bool sentence; };
    // Codes 0x0B and 0x0C count as closed by the user, and 0x01 to 0x05 as ended by the server,
    // the only group here with a sentence to show. Both 0 and 0x07 count as a dropped connection,
    // without a message.
    for (const Case& c : {Case{0, RDPEndReason::dropped, false}, {0x0B, RDPEndReason::closedByUser, false},
             {0x0C, RDPEndReason::closedByUser, false}, {0x01, RDPEndReason::endedByServer, true},
             {0x02, RDPEndReason::endedByServer, true}, {0x03, RDPEndReason::endedByServer, true},
             {0x04, RDPEndReason::endedByServer, true}, {0x05, RDPEndReason::endedByServer, true},
             {0x07, RDPEndReason::dropped, false}}) {
        const auto event = RDPEngineEvent::endedWith(c.info);
        EXPECT_EQ(event.state, RDPEngineState::ended);
        EXPECT_EQ(event.reason, c.reason) << c.info;
        EXPECT_EQ(!event.message.isEmpty(), c.sentence) << c.info;
    }
}

struct Counts {
    int connected = 0, dropped = 0, closedByUser = 0;
    QStringList failed, ended;
};

// The callbacks keep a reference to counts, so it has to exist for as long as events are fed to
// the store.
void watch(RDPFrameStore& store, Counts& counts)
{
    store.onConnected = [&] { ++counts.connected; };
    store.onDropped = [&] { ++counts.dropped; };
    store.onClosedByUser = [&] { ++counts.closedByUser; };
    store.onFailed = [&](const QString& m) { counts.failed << m; };
    store.onEndedByServer = [&](const QString& m) { counts.ended << m; };
}

TEST(RDPFrameStoreStates, StatusAndCallbacks)
{
    RDPFrameStore store;
    Counts counts;
    watch(store, counts);
    // Events are handed to the store directly, so its state handling runs without an engine or a
    // network.
    store.handleEngineEvent({RDPEngineState::connecting, {}, RDPEndReason::dropped});
    EXPECT_EQ(store.statusText(), "Connecting\u2026");
    store.handleEngineEvent({RDPEngineState::connected, {}, RDPEndReason::dropped});
    EXPECT_EQ(store.statusText(), "Connected");
    EXPECT_TRUE(store.connected());
    EXPECT_EQ(counts.connected, 1);
    store.handleEngineEvent(RDPEngineEvent::endedWith(0x0C));
    EXPECT_EQ(store.statusText(), "Session closed");
    EXPECT_FALSE(store.connected());
    EXPECT_EQ(counts.closedByUser, 1);
    // Each end is passed on by its own reason, even when the session had already ended.
    store.handleEngineEvent(RDPEngineEvent::endedWith(0));
    EXPECT_EQ(counts.dropped, 1);
    store.handleEngineEvent(RDPEngineEvent::endedWith(0x05));
    EXPECT_EQ(counts.ended.size(), 1);
    // A failure without a message gets a general sentence, used for the status and for the
    // callback alike.
    store.handleEngineEvent({RDPEngineState::failed, {}, RDPEndReason::dropped});
    EXPECT_EQ(store.statusText(), "Connection failed");
    EXPECT_EQ(counts.failed, QStringList{"Connection failed"});
    // After stop, an end reaches no callback.
    store.stop();
    // After stop the ends that follow leave both counters at 1, so a session the program closed
    // itself is not taken for one that was lost.
    store.handleEngineEvent(RDPEngineEvent::endedWith(0x0C));
    store.handleEngineEvent(RDPEngineEvent::endedWith(0));
    EXPECT_EQ(counts.closedByUser, 1);
    EXPECT_EQ(counts.dropped, 1);
    EXPECT_EQ(store.statusText(), "Session closed");
}

TEST(RDPFrameStoreStates, ResizeFilter)
{
    RDPFrameStore store;
    using Size = std::pair<int, int>;
    // A size this narrow is ignored and not raised to a minimum, so no request is recorded.
    store.requestResize(200, 900);
    EXPECT_EQ(store.lastRequestedSize(), Size(0, 0));
    store.requestResize(1281, 801);
    EXPECT_EQ(store.lastRequestedSize(), Size(1280, 800));
    // Rounded down to even numbers this is 1280 by 800 again, the pair already recorded.
    store.requestResize(1280, 801);
    EXPECT_EQ(store.lastRequestedSize(), Size(1280, 800));
    // A new connect forgets the last size, so the same pair is sent again.
    RDPConnectRequest request;
    request.host = QStringLiteral("127.0.0.1");
    request.port = 1;
    // The resize below is recorded while the attempt is still under way, so the test needs no
    // server to answer.
    store.connect(request);
    EXPECT_EQ(store.lastRequestedSize(), Size(0, 0));
    store.requestResize(1281, 801);
    EXPECT_EQ(store.lastRequestedSize(), Size(1280, 800));
    // The attempt started above may still be running, so it gets up to ten seconds to finish
    // before the store is destroyed.
    EXPECT_TRUE(store.shutdown(std::chrono::seconds(10)));
}

} // namespace
} // namespace vorel
