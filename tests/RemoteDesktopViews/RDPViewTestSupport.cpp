/*
 * Connects a frame store to a test RDP server over loopback, pumping events until it connects or
 * reports a failure. Tests then send keys to a widget and wait for the line the server prints in
 * answer.
 */
#include "tests/RemoteDesktopViews/RDPViewTestSupport.h"

#include "support/TestEnvironment.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace vorel::test {

ConnectedStore::ConnectedStore()
{
    store.setCertificateFolder(QString::fromStdString(makeTempDir("rdpcerts")));
    store.setCertificateDelegate(&once);
    outcomes.watch(store);
    store.connect(loopbackRequest(server.port(), 800, 600));
    // A failure ends the wait too, so a refused connection is reported at once rather than after
    // 30 seconds; the check below tells the two endings apart.
    if (!pumpUntil([&] { return store.connected() || !outcomes.failed.isEmpty(); }, std::chrono::seconds(30)))
        ADD_FAILURE() << "no outcome: " << server.events();
    if (!store.connected()) ADD_FAILURE() << "not connected: " << server.events();
}

bool ConnectedStore::sawLine(const std::string& line, int times)
{
    return pumpUntil([&] { return server.count(line + "\n") >= times; }, std::chrono::seconds(10));
}

void sendKey(QWidget* target, QEvent::Type type, Qt::Key key, quint32 keycode, const QString& text,
    Qt::KeyboardModifiers modifiers, quint64 timestamp)
{
    QKeyEvent event(type, key, modifiers, keycode, 0, 0, text);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(target, &event);
}

} // namespace vorel::test
