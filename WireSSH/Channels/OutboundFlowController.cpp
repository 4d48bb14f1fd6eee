/*
 * Renders the window, the buffered count and the writability derived from them as one line of
 * text, without changing any state.
 */
#include "WireSSH/Channels/OutboundFlowController.h"

#include "WireSSH/Precondition.h"
#include "WireSSH/WireSSHError.h"

#include <limits>

namespace wiressh {

std::string OutboundFlowController::description() const
{
    return "OutboundFlowController(freeWindowSpace: " + std::to_string(freeWindowSpace) +
           ", bufferedBytes: " + std::to_string(bufferedBytes) + ", isWritable: " + (isWritable() ? "true" : "false") +
           ")";
}

} // namespace wiressh
