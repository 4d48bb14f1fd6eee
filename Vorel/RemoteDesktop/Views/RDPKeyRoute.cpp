#include "RemoteDesktop/Views/RDPKeyRoute.h"

#include "MainWindow/AppShortcuts.h"

namespace vorel {

RDPKeyRoute rdpKeyRoute(QKeyCombination keys)
{
    // The shortcut table decides: the canvas's own keys, the application
    // commands it keeps, and the remote computer gets everything else.
    const auto command = AppShortcuts::command(AppShortcuts::Scope::remoteCanvas, keys);
    if (!command) return RDPKeyRoute::remote;
    return *command == AppShortcuts::Id::remoteFullScreen ? RDPKeyRoute::toggleFullScreen : RDPKeyRoute::application;
}

} // namespace vorel
