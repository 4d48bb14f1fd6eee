#pragma once

#include <functional>

namespace vorel {

// Queues work for the application's main thread and returns at once. Without
// an application object (a tool or a test without one) the work runs at once.
void runOnMainThread(std::function<void()> work);

} // namespace vorel
