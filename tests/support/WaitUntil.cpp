/*
 * Runs the condition on the calling thread, at least once even with a zero timeout, sleeping
 * between checks.
 */
#include "support/WaitUntil.h"

#include <thread>

namespace vorel::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
    std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Catches a condition that came true since the loop's test.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(interval);
    }
    return true;
}

} // namespace vorel::test
