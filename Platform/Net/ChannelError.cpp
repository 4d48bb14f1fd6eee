/*
 * Turns an error kind into the text that what() returns: the constructor appends the case name to
 * a fixed prefix, so Kind::eof gives "ChannelError.eof".
 */
#include "ChannelError.h"

namespace vorel::net {

ChannelError::ChannelError(Kind kind) : std::runtime_error("ChannelError." + std::string(caseName(kind))), kind_(kind) {}

std::string_view ChannelError::caseName(Kind kind) noexcept
{
    switch (kind) {
    case Kind::alreadyClosed: return "alreadyClosed";
    case Kind::ioOnClosedChannel: return "ioOnClosedChannel";
    case Kind::eof: return "eof";
    case Kind::outputClosed: return "outputClosed";
    case Kind::inputClosed: return "inputClosed";
    case Kind::operationUnsupported: return "operationUnsupported";
    case Kind::connectTimeout: return "connectTimeout";
    case Kind::inappropriateOperationForState: return "inappropriateOperationForState";
    }
    // Reached only for a value cast from outside the enumerators, since the switch names them all.
    return "unknown";
}

} // namespace vorel::net
