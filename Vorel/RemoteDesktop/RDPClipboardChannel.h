#pragma once

#include "RemoteDesktop/RDPChoices.h"

#include <memory>

typedef struct _cliprdr_client_context CliprdrClientContext;

namespace vorel {

class RDPClipboardBridge;
class VorelRDPClient;

// The engine's clipboard channel.
class RDPClipboardChannel {
public:
    virtual ~RDPClipboardChannel() = default;
    // FreeRDP's clipboard context opened or closed (channel threads).
    virtual void attach(CliprdrClientContext* context) = 0;
    virtual void detach() = 0;
    // The session is ending.
    virtual void stop() = 0;

    static std::shared_ptr<RDPClipboardChannel> create(VorelRDPClient& engine, RDPClipboardMode mode,
        RDPClipboardBridge* bridge);
};

} // namespace vorel
