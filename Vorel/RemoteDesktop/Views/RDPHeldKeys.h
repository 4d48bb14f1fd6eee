#pragma once

#include "RemoteDesktop/Views/RDPKeyTable.h"

#include <QList>

#include <functional>

namespace vorel {

// The keys a canvas pressed on the remote computer and has not released
// yet. When the canvas loses the keyboard (focus moves away, full screen is
// left, the canvas goes away) the remote computer would otherwise keep them
// down, Ctrl among them, and read every later key as a shortcut.
class RDPHeldKeys {
public:
    void pressed(RDPScancode key);
    void released(RDPScancode key);
    bool isHeld(RDPScancode key) const { return keys_.contains(key); }
    bool empty() const { return keys_.isEmpty(); }
    // Calls release for every held key, last pressed first, and forgets them.
    void releaseAll(const std::function<void(RDPScancode)>& release);

private:
    QList<RDPScancode> keys_;
};

} // namespace vorel
