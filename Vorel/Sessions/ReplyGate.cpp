#include "Sessions/ReplyGate.h"

namespace vorel {

namespace {
// How often a held gate looks whether the transport has caught up; the
// transports do not report their progress to the main thread.
constexpr int pollIntervalMs = 10;
} // namespace

ReplyGate::ReplyGate(std::function<qint64()> unsent, std::function<void(bool held)> setHeld)
    : unsent_(std::move(unsent))
    , setHeld_(std::move(setHeld))
{
    poll_.setInterval(pollIntervalMs);
    connect(&poll_, &QTimer::timeout, this, &ReplyGate::poll);
}

void ReplyGate::check()
{
    if (held_ || unsent_() <= holdAbove) return;
    held_ = true;
    setHeld_(true);
    poll_.start();
}

void ReplyGate::poll()
{
    if (unsent_() > resumeBelow) return;
    poll_.stop();
    held_ = false;
    setHeld_(false);
}

} // namespace vorel
