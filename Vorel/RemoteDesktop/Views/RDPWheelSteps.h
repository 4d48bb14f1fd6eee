#pragma once

#include <QtGlobal>

namespace vorel {

// Turns wheel and touchpad movement into whole wheel notches for the
// remote computer. A mouse notch is 120 units of Qt's angle delta; a
// touchpad reports pixels, ten of which make a notch. What does not make a
// whole notch yet is kept for the next event in the same direction, so slow
// scrolling is not lost; a change of direction starts afresh.
class RDPWheelSteps {
public:
    // The largest step one message carries either way (the rotation field
    // holds -256...255, 120 to a notch).
    static constexpr int maximumNotches = 2;

    // angleDelta: Qt's vertical angle delta; pixelDelta: the vertical pixel
    // delta, non-zero only for precise devices. Returns the notches to send
    // now (0: nothing), positive away from the user.
    int add(int angleDelta, int pixelDelta);
    void reset() { remainder_ = 0; }

private:
    double remainder_ = 0;
};

} // namespace vorel
