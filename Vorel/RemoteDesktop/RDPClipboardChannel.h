#pragma once

#include "Core/RDPChoices.h"

#include <memory>

typedef struct _cliprdr_client_context CliprdrClientContext;

namespace vorel {

class RDPClipboardBridge;
class RDPClipboardFolder;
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

    // The channel for one engine, in a direction mode, pasting remote files
    // into the session's folder; null without a bridge.
    static std::shared_ptr<RDPClipboardChannel> create(const std::shared_ptr<VorelRDPClient>& engine,
        RDPClipboardMode mode, RDPClipboardBridge* bridge, std::shared_ptr<RDPClipboardFolder> folder);

    // The most a file-contents answer carries: more than Windows and FreeRDP
    // peers ask for in one request.
    static constexpr quint32 maxFileChunk = 8u * 1024 * 1024;
    static constexpr quint32 pullChunk = 65536;
};

} // namespace vorel
