#pragma once

#include <QString>

#include <optional>

namespace vorel {

// The one-time tips of gestures nobody finds by looking: each is offered
// only until the user has pressed its card's "Got it", which is stored for
// good under the tip's key.
enum class Hint { rdpFullScreen, tabTearOff };

namespace Hints {

// "rdpFullScreen", "tabTearOff".
QString rawValue(Hint hint);
// Only the exact raw values give a tip.
std::optional<Hint> fromRawValue(const QString& text);
// "vorel.hint." + raw value + ".1.4.3".
QString defaultsKey(Hint hint);
// Whether "Got it" was pressed for the tip.
bool dismissed(Hint hint);

} // namespace Hints
} // namespace vorel
