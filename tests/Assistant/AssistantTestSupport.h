#pragma once

#include "support/LocalHttpServer.h"
#include "support/QtTrustedHttps.h"

#include <QString>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/Sessions/SessionTestSupport.h" // pumpUntil, shared with the session tests

namespace vorel::test {

// Runs the Qt event loop until the condition holds or the time-out passes.

// A chat-completions event line carrying one piece of text.
std::string eventLine(const QString& piece);
// A streamed reply: one event line per piece, then the end marker.
std::vector<std::string> streamedReply(const std::vector<QString>& pieces);

} // namespace vorel::test
