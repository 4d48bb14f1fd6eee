#pragma once

#include "Core/ConnectionKinds.h"
#include "SSH/SSHConnectionState.h"

#include <QColor>

#include <optional>

namespace vorel {

class TerminalSession;

// The colours and counts the tab chips, grid cells and the grid share.
namespace SessionLook {

// The tab's colour: its own when set (none hides the connection's), else
// the connection's label.
TabColor effectiveColor(const TerminalSession& session);
// The display colour of a label; invalid for none.
QColor color(TabColor label);
// Red while failed, yellow while connecting, green while connected, gray otherwise.
QColor stateColor(const SSHConnectionState& state);
// Green below 80 ms, yellow below 200 ms, orange from there on.
QColor latencyColor(int milliseconds);
// How many columns the grid uses for `sessions` cells when the user asked for `requested`.
int gridColumns(int requested, int sessions);
// The label's colour at the given opacity.
QColor withAlpha(QColor color, double opacity);

} // namespace SessionLook
} // namespace vorel
