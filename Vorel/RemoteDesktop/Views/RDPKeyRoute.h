#pragma once

#include <QKeyCombination>

namespace vorel {

// Where a key combination typed into a focused remote-desktop canvas goes.
enum class RDPKeyRoute {
    // To the remote computer (everything not listed).
    remote,
    // To the application's own command; a full-screen window is left first.
    application,
    // Enters or leaves full screen.
    toggleFullScreen,
};

RDPKeyRoute rdpKeyRoute(QKeyCombination keys);

} // namespace vorel
