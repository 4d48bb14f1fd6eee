#pragma once

#include "Terminal/Views/TerminalView.h"
#include "Terminal/TerminalViewDelegate.h"

#include "support/SpinUntil.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <utility>
#include <vector>

namespace vorel::test {

// The owner side of a view: records everything the view reports.
struct RecordingDelegate : TerminalViewDelegate {
    void sizeChanged(TerminalView&, int columns, int rows) override { size = {columns, rows}; }
    void send(TerminalView&, const QByteArray& bytes, SendOrigin origin) override { sent.push_back({bytes, origin}); }
    void requestOpenLink(TerminalView&, const QString& link) override { links.push_back(link); }
    void bell(TerminalView&) override { ++bells; }
    void clipboardCopy(TerminalView&, const QByteArray& bytes) override { copied.push_back(bytes); }

    QByteArray allSent() const
    {
        QByteArray all;
        for (const auto& s : sent) all += s.first;
        return all;
    }

    std::pair<int, int> size{0, 0};
    std::vector<std::pair<QByteArray, SendOrigin>> sent;
    std::vector<QString> links;
    std::vector<QByteArray> copied;
    int bells = 0;
};

inline void sendKey(QWidget& target, int key, Qt::KeyboardModifiers mods, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&target, &press);
}

inline void sendMouse(QWidget& target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent event(type, at, target.mapToGlobal(at), button, buttons, mods);
    QApplication::sendEvent(&target, &event);
}

// Output fed to a view may wait for a later turn of the event loop (a
// flood, or a turn that ran out of time); this returns once all of it is on
// the screen.
inline bool waitForOutput(const TerminalView& view)
{
    return spinUntil([&] { return view.pendingOutputBytes() == 0; });
}

inline QPointF cellCenter(const TerminalView& view, int column, int row)
{
    return view.cellRect(column, row).center();
}

} // namespace vorel::test
