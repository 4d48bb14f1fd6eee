#include "RemoteDesktop/RDPClipboardChannel.h"

namespace vorel {

std::shared_ptr<RDPClipboardChannel> RDPClipboardChannel::create(VorelRDPClient&, RDPClipboardMode, RDPClipboardBridge*)
{
    return nullptr;
}

} // namespace vorel
