#pragma once

#include <cstdio>
#include <cstdlib>

namespace wiressh::detail {

// Misuse by the library's own code (never anything a peer can cause) stops the
// program: carrying on would put wrong bytes on the wire.
[[noreturn]] inline void preconditionFailed(const char* what, const char* file, int line) noexcept
{
    std::fprintf(stderr, "WireSSH precondition failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

} // namespace wiressh::detail

#define WIRESSH_PRECONDITION(condition, what)                                                 \
    do {                                                                                      \
        if (!(condition)) ::wiressh::detail::preconditionFailed((what), __FILE__, __LINE__);  \
    } while (false)
