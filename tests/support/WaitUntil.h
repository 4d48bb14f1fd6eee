#pragma once

#include <chrono>
#include <functional>

namespace vorel::test {

// Polls `condition` until it holds or `timeout` passes; returns the last answer.
// For start-up of peers only: tests never assert on how long something took.
bool waitUntil(const std::function<bool()>& condition,
    std::chrono::milliseconds timeout = std::chrono::seconds(20),
    std::chrono::milliseconds interval = std::chrono::milliseconds(20));

} // namespace vorel::test
