/*
 * Maps session state, labels and latency to colours, and limits the grid's column count. The
 * functions keep no state, and the state and latency colours reuse the label palette, so changing
 * a label's shade changes them too.
 */
#include "SessionArea/SessionLook.h"

#include "Sessions/TerminalSession.h"

#include <algorithm>

namespace vorel::SessionLook {

TabColor effectiveColor(const TerminalSession& session)
{
    // A custom colour of none is still a value, so it wins over the connection's label.
    return session.customColor().value_or(session.connection().colorLabel);
}

QColor color(TabColor label)
{
    switch (label) {
    case TabColor::none: return {};
    case TabColor::red: return QColor(255, 59, 48);
    case TabColor::orange: return QColor(255, 149, 0);
    case TabColor::yellow: return QColor(255, 204, 0);
    case TabColor::green: return QColor(52, 199, 89);
    case TabColor::blue: return QColor(0, 122, 255);
    case TabColor::purple: return QColor(175, 82, 222);
    case TabColor::gray: return QColor(142, 142, 147);
    }
    // Reached only by a value outside the enum.
    return {};
}

QColor stateColor(const SSHConnectionState& state)
{
    switch (state.value) {
    case SSHConnectionState::Case::failed: return color(TabColor::red);
    case SSHConnectionState::Case::connecting: return color(TabColor::yellow);
    case SSHConnectionState::Case::connected: return color(TabColor::green);
    case SSHConnectionState::Case::idle:
    case SSHConnectionState::Case::disconnected: return color(TabColor::gray);
    }
    return color(TabColor::gray);
}

QColor latencyColor(int milliseconds)
{
    if (milliseconds < 80) return color(TabColor::green);
    if (milliseconds < 200) return color(TabColor::yellow);
    return color(TabColor::orange);
}

int gridColumns(int requested, int sessions)
{
    if (requested < 1) return 1;
    // Asking for 3 columns with 2 sessions gives 2; with 0 sessions the minimum is 0 and the outer
    // max raises it to 1, so the result can serve as a divisor.
    return std::max(1, std::min(requested, sessions));
}

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace vorel::SessionLook
