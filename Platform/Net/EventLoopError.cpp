/*
 * Puts the kind's name into the exception text, so shutdown reads "EventLoopError.shutdown"; a
 * value outside the enum gives "unknown".
 */
#include "EventLoopError.h"

namespace vorel::net {

EventLoopError::EventLoopError(Kind kind)
    : std::runtime_error("EventLoopError." + std::string(caseName(kind))), kind_(kind)
{
}

std::string_view EventLoopError::caseName(Kind kind) noexcept
{
    switch (kind) {
    case Kind::shutdown: return "shutdown";
    case Kind::brokenPromise: return "brokenPromise";
    case Kind::cancelled: return "cancelled";
    }
    return "unknown";
}

} // namespace vorel::net
