/*
 * Turns a store's callbacks into counts and lists that tests can poll, and builds the request they
 * connect with.
 */
#include "tests/RemoteDesktop/RDPTestSupport.h"

namespace vorel::test {

// The callbacks capture this object, so it must stay in place for as long as the store can call
// them.
void StoreOutcomes::watch(RDPFrameStore& store)
{
    store.onConnected = [this] { ++connected; };
    store.onFailed = [this](const QString& message) { failed << message; };
    store.onDropped = [this] { ++dropped; };
    store.onClosedByUser = [this] { ++closedByUser; };
    store.onEndedByServer = [this](const QString& sentence) { endedByServer << sentence; };
}

RDPConnectRequest loopbackRequest(int port, quint32 width, quint32 height)
{
    RDPConnectRequest request;
    request.host = QStringLiteral("127.0.0.1");
    // Narrowed to 16 bits: 65536 would become 0.
    request.port = quint16(port);
    request.user = QStringLiteral("tester");
    request.password = QStringLiteral("anything");
    request.width = width;
    request.height = height;
    request.redirectClipboard = false;
    request.clipboardMode = RDPClipboardMode::disabled;
    return request;
}

} // namespace vorel::test
