#pragma once

namespace vorel::net {

// User inbound events the framework itself fires.
enum class ChannelEvent {
    inputClosed,  // the peer will send nothing more (its output was half-closed)
    outputClosed, // our output has been closed; the peer sees end of input
};

} // namespace vorel::net
