/*
 * Builds the message once at construction, so what() can hand out a pointer without allocating.
 */
#include "WireSSH/Channels/PeerStoppedReadingError.h"

namespace wiressh {

PeerStoppedReadingError::PeerStoppedReadingError(std::size_t unsentBytes)
    : unsentBytes_(unsentBytes),
      description_("the peer stopped reading with " + std::to_string(unsentBytes) + " bytes still unsent")
{
}

} // namespace wiressh
