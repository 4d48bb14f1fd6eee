#include "RemoteDesktop/Views/RDPHeldKeys.h"

namespace vorel {

void RDPHeldKeys::pressed(RDPScancode key)
{
    // A repeat of a held key is the same key still down.
    if (!keys_.contains(key)) keys_.append(key);
}

void RDPHeldKeys::released(RDPScancode key) { keys_.removeAll(key); }

void RDPHeldKeys::releaseAll(const std::function<void(RDPScancode)>& release)
{
    const QList<RDPScancode> keys = std::exchange(keys_, {});
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) release(*it);
}

} // namespace vorel
