#pragma once

#include "Terminal/SendOrigin.h"

#include <QByteArray>
#include <QString>

namespace vorel {

class TerminalView;

// What a terminal view reports to its owner. Title, directory and scroll
// notices are not reported: nothing uses them.
class TerminalViewDelegate {
public:
    virtual ~TerminalViewDelegate() = default;
    virtual void sizeChanged(TerminalView& view, int columns, int rows) = 0;
    // Bytes for the host, with where they came from.
    virtual void send(TerminalView& view, const QByteArray& bytes, SendOrigin origin) = 0;
    virtual void requestOpenLink(TerminalView& view, const QString& link) = 0;
    virtual void bell(TerminalView& view) = 0;
    virtual void clipboardCopy(TerminalView& view, const QByteArray& bytes) = 0;
};

} // namespace vorel
