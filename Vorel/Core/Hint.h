#pragma once

#include <QString>

#include <optional>

namespace vorel {

// The one-time tips for gestures that cannot be seen: each is shown until the
// user dismisses it with "Got it", which stores true under its key for good.
enum class Hint { rdpFullScreen, tabTearOff };

namespace Hints {

QString rawValue(Hint hint);
// Only the exact raw values give a tip.
std::optional<Hint> fromRawValue(const QString& text);
// "vorel.hint.<raw value>.1.4.3"
QString defaultsKey(Hint hint);
bool isDismissed(Hint hint);
void dismiss(Hint hint);

} // namespace Hints
} // namespace vorel
