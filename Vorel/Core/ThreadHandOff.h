#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vorel {

// Qt hands events and pooled jobs from one thread to another under its own
// futex-based locks, which ThreadSanitizer cannot see. Where both ends of such
// a hand-off are our code, it is announced by hand: the sender once the
// object is wholly built, the receiver before it reads any of it. Outside
// ThreadSanitizer both are empty.
inline void announceHandOff(const void* object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(object));
#else
    (void)object;
#endif
}

inline void acceptHandOff(const void* object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(object));
#else
    (void)object;
#endif
}

} // namespace vorel
