#include "RemoteDesktop/Views/RDPKeyRoute.h"

#include <array>

namespace vorel {

namespace {

struct RouteRow {
    QKeyCombination keys;
    RDPKeyRoute route;
};

// The application keeps the commands a user reaches for while a remote
// desktop has the keyboard; every other combination, Ctrl+C and Alt+Tab's
// kin included, belongs to the remote computer.
constexpr std::array<RouteRow, 6> routes{{
    {Qt::CTRL | Qt::SHIFT | Qt::Key_N, RDPKeyRoute::application},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_T, RDPKeyRoute::application},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_P, RDPKeyRoute::application},
    {Qt::CTRL | Qt::SHIFT | Qt::Key_Q, RDPKeyRoute::application},
    {Qt::CTRL | Qt::ALT | Qt::Key_Return, RDPKeyRoute::toggleFullScreen},
    {QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, Qt::Key_Enter),
        RDPKeyRoute::toggleFullScreen},
}};

} // namespace

RDPKeyRoute rdpKeyRoute(QKeyCombination keys)
{
    for (const RouteRow& row : routes) {
        if (row.keys == keys) return row.route;
    }
    return RDPKeyRoute::remote;
}

} // namespace vorel
