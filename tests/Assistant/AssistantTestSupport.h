#pragma once

#include "support/LocalHttpServer.h"

#include <QString>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vorel::test {

// Runs the Qt event loop until the condition holds or the time-out passes.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Makes this process trust the test certificate authority, once.
void trustTestAuthority();
// An HTTPS server of ours with a certificate of the trusted test authority.
HttpsFiles trustedHttps();

// A chat-completions event line carrying one piece of text.
std::string eventLine(const QString& piece);
// A streamed reply: one event line per piece, then the end marker.
std::vector<std::string> streamedReply(const std::vector<QString>& pieces);

} // namespace vorel::test
