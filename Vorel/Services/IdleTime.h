#pragma once

#include <QObject>

#include <functional>
#include <optional>

namespace vorel {

// Asks how long the login session has had no input, in seconds; answers on
// the context's thread, nothing when no source could tell.
using IdleSource = std::function<void(QObject* context, std::function<void(std::optional<double>)> answer)>;

// The desktop's own idle monitor over the session bus (GNOME's, then the
// freedesktop screen saver's), asked without blocking.
IdleSource sessionIdleTime();

} // namespace vorel
