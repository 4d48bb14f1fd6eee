#pragma once

#include "WireSSH/Wire/SSHConnectionStateMachine.h"

#include <functional>
#include <vector>

namespace wiressh::test {

// Plays the peer's side of a connection with the library's own packet layer,
// for behaviour our state machine never produces itself (a re-exchange the
// server starts, keyboard-interactive prompts, malformed sequences). It starts
// from copies of a real endpoint's parser and serializer, which share that
// endpoint's keys.
struct PeerPlayer {
    explicit PeerPlayer(const SSHConnectionStateMachine& machine) : parser(*machine.parser()), serializer(machine.serializer()) {}
    PeerPlayer(SSHPacketParser parser, SSHPacketSerializer serializer) : parser(std::move(parser)), serializer(std::move(serializer)) {}

    ByteBuffer send(const SSHMessage& message)
    {
        ByteBuffer bytes;
        serializer.serialize(message, bytes);
        return bytes;
    }

    // Every message in `bytes`; `onMessage` runs after each one, so the
    // caller can switch keys right after a NEWKEYS.
    std::vector<SSHMessage> receive(const ByteBuffer& bytes, const std::function<void(const SSHMessage&)>& onMessage = {})
    {
        parser.append(bytes);
        std::vector<SSHMessage> messages;
        while (auto message = parser.nextPacket()) {
            messages.push_back(*message);
            if (onMessage) onMessage(*message);
        }
        return messages;
    }

    SSHPacketParser parser;
    SSHPacketSerializer serializer;
};

} // namespace wiressh::test
