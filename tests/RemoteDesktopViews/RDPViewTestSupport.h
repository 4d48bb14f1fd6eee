#pragma once

#include "RemoteDesktop/RDPFrameStore.h"
#include "support/RDPTestServerFixture.h"
#include "tests/RemoteDesktop/RDPTestSupport.h"

#include <QKeyEvent>

#include <memory>
#include <string>

class QWidget;

namespace vorel::test {

// A frame store connected to our own small RDP server, which prints every
// key, character and pointer event it receives.
struct ConnectedStore {
    RDPTestServerFixture server;
    CertificateAnswerer once{1};
    StoreOutcomes outcomes;
    RDPFrameStore store;

    ConnectedStore();
    // True once the server printed `line` (a whole line) `times` times.
    bool sawLine(const std::string& line, int times = 1);
};

// A key event as X delivers it: with the key's X keycode.
void sendKey(QWidget* target, QEvent::Type type, Qt::Key key, quint32 keycode, const QString& text = {},
    Qt::KeyboardModifiers modifiers = Qt::NoModifier, quint64 timestamp = 0);

} // namespace vorel::test
