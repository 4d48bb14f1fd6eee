/*
 * Draws each token from one atomic counter, starting at 1.
 */
#include "Core/PasswordAttemptToken.h"

#include <atomic>

namespace vorel {

quint64 newPasswordAttemptToken()
{
    static std::atomic<quint64> next{1};
    return next++;
}

} // namespace vorel
