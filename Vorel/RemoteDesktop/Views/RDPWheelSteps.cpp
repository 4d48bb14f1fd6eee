#include "RemoteDesktop/Views/RDPWheelSteps.h"

#include <algorithm>
#include <cmath>

namespace vorel {

int RDPWheelSteps::add(int angleDelta, int pixelDelta)
{
    const double step = pixelDelta != 0 ? pixelDelta / 10.0 : angleDelta / 120.0;
    if (step == 0) return 0;
    if ((step > 0) != (remainder_ > 0) && remainder_ != 0) remainder_ = 0;
    remainder_ += step;
    const double whole = std::trunc(remainder_);
    remainder_ -= whole;
    // A burst beyond one message's range is cut, not queued: scrolling
    // should stop when the hand does.
    return int(std::clamp(whole, double(-maximumNotches), double(maximumNotches)));
}

} // namespace vorel
