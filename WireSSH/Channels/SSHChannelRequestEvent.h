/*
 * Value types that stand for channel requests inside the pipeline, with a pair of functions that
 * turn them into wire messages and back. Types holding 32-bit numbers keep them private and send
 * constructor and setter arguments through one range check; the others are plain public fields.
 * The success and failure events sit outside the request namespace, and toMessage does not convert
 * them.
 */
#pragma once

#include "WireSSH/Wire/SSHMessage.h"
#include "WireSSH/Wire/SSHTerminalModes.h"

#include <any>
#include <cstdint>
#include <optional>
#include <string>

namespace wiressh {

// SSH channel requests as pipeline user events: trigger one as an outbound user event on a child channel to
// send it; the peer's requests arrive as inbound user events. Sizes and the exit status are 32-bit unsigned on
// the wire; their accessors take and give wider signed integers and refuse (stop the program on) values
// outside 0...4294967295.
namespace SSHChannelRequestEvent {

namespace detail {
// Shared by constructors and setters, so a bad number stops the program where it is supplied and
// not later, when the message is built.
std::uint32_t checkedUInt32(std::int64_t value);
} // namespace detail

// The public fields can be changed freely, while the four sizes change only through checked
// setters. Zero is accepted for each size.
class PseudoTerminalRequest {
public:
    PseudoTerminalRequest(bool wantReply, std::string term, std::int64_t terminalCharacterWidth,
                          std::int64_t terminalRowHeight, std::int64_t terminalPixelWidth,
                          std::int64_t terminalPixelHeight, SSHTerminalModes terminalModes);
    // Copied to and from the message's flag. When true, the sender asks the other side for a
    // success or failure answer.
    bool wantReply;
    std::string term;
    SSHTerminalModes terminalModes;
    // Widening from uint32_t keeps the value non-negative: 4294967295 reads back as 4294967295,
    // not as -1.
    std::int64_t terminalCharacterWidth() const noexcept { return terminalCharacterWidth_; }
    std::int64_t terminalRowHeight() const noexcept { return terminalRowHeight_; }
    std::int64_t terminalPixelWidth() const noexcept { return terminalPixelWidth_; }
    std::int64_t terminalPixelHeight() const noexcept { return terminalPixelHeight_; }
    // The check runs before the assignment, so -1 stops the program instead of being stored as
    // 4294967295.
    void setTerminalCharacterWidth(std::int64_t v) { terminalCharacterWidth_ = detail::checkedUInt32(v); }
    void setTerminalRowHeight(std::int64_t v) { terminalRowHeight_ = detail::checkedUInt32(v); }
    void setTerminalPixelWidth(std::int64_t v) { terminalPixelWidth_ = detail::checkedUInt32(v); }
    void setTerminalPixelHeight(std::int64_t v) { terminalPixelHeight_ = detail::checkedUInt32(v); }
    friend bool operator==(const PseudoTerminalRequest&, const PseudoTerminalRequest&) = default;

private:
    // Held at wire width, which is what lets toMessage cast the accessor results back without
    // loss.
    std::uint32_t terminalCharacterWidth_;
    std::uint32_t terminalRowHeight_;
    std::uint32_t terminalPixelWidth_;
    std::uint32_t terminalPixelHeight_;
};

struct EnvironmentRequest {
    // The reply flag comes first here, unlike in ExecRequest and SubsystemRequest. Name and value
    // are both strings, so swapping them compiles.
    EnvironmentRequest(bool wantReply, std::string name, std::string value)
        : name(std::move(name)), value(std::move(value)), wantReply(wantReply) {}
    std::string name;
    std::string value;
    bool wantReply;
    friend bool operator==(const EnvironmentRequest&, const EnvironmentRequest&) = default;
};

struct ShellRequest {
    // Being explicit, it keeps a bare bool from silently becoming a shell request.
    explicit ShellRequest(bool wantReply) : wantReply(wantReply) {}
    bool wantReply;
    friend bool operator==(const ShellRequest&, const ShellRequest&) = default;
};

struct ExecRequest {
    // The command stays one string; nothing here splits it into arguments or quotes it.
    ExecRequest(std::string command, bool wantReply) : command(std::move(command)), wantReply(wantReply) {}
    std::string command;
    bool wantReply;
    friend bool operator==(const ExecRequest&, const ExecRequest&) = default;
};

// Has no reply flag, so toMessage sends it with false.
class ExitStatus {
public:
    // A caller holding a negative status such as -1 must map it into range first, because the
    // check stops the program.
    explicit ExitStatus(std::int64_t exitStatus) : exitStatus_(detail::checkedUInt32(exitStatus)) {}
    std::int64_t exitStatus() const noexcept { return exitStatus_; }
    void setExitStatus(std::int64_t v) { exitStatus_ = detail::checkedUInt32(v); }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;

private:
    std::uint32_t exitStatus_;
};

struct ExitSignal {
    // Three strings in a row: signal name, error message, language. A mix-up compiles, so check
    // the order at each call.
    ExitSignal(std::string signalName, std::string errorMessage, std::string language, bool dumpedCore)
        : signalName(std::move(signalName)), errorMessage(std::move(errorMessage)), language(std::move(language)),
          dumpedCore(dumpedCore) {}
    std::string signalName;
    std::string errorMessage;
    std::string language;
    bool dumpedCore;
    friend bool operator==(const ExitSignal&, const ExitSignal&) = default;
};

struct SubsystemRequest {
    // The arguments run subsystem first, but the fields are declared and initialized with
    // wantReply first.
    SubsystemRequest(std::string subsystem, bool wantReply) : wantReply(wantReply), subsystem(std::move(subsystem)) {}
    bool wantReply;
    std::string subsystem;
    friend bool operator==(const SubsystemRequest&, const SubsystemRequest&) = default;
};

// Carries the same four sizes in the same order as PseudoTerminalRequest, without a reply flag.
// All four are sent each time, so a caller changing one must still supply the current values of
// the others.
class WindowChangeRequest {
public:
    WindowChangeRequest(std::int64_t terminalCharacterWidth, std::int64_t terminalRowHeight,
                        std::int64_t terminalPixelWidth, std::int64_t terminalPixelHeight);
    std::int64_t terminalCharacterWidth() const noexcept { return terminalCharacterWidth_; }
    std::int64_t terminalRowHeight() const noexcept { return terminalRowHeight_; }
    std::int64_t terminalPixelWidth() const noexcept { return terminalPixelWidth_; }
    std::int64_t terminalPixelHeight() const noexcept { return terminalPixelHeight_; }
    // The setters check as the constructor does, so an event altered after construction still fits
    // the wire.
    void setTerminalCharacterWidth(std::int64_t v) { terminalCharacterWidth_ = detail::checkedUInt32(v); }
    void setTerminalRowHeight(std::int64_t v) { terminalRowHeight_ = detail::checkedUInt32(v); }
    void setTerminalPixelWidth(std::int64_t v) { terminalPixelWidth_ = detail::checkedUInt32(v); }
    void setTerminalPixelHeight(std::int64_t v) { terminalPixelHeight_ = detail::checkedUInt32(v); }
    friend bool operator==(const WindowChangeRequest&, const WindowChangeRequest&) = default;

private:
    std::uint32_t terminalCharacterWidth_;
    std::uint32_t terminalRowHeight_;
    std::uint32_t terminalPixelWidth_;
    std::uint32_t terminalPixelHeight_;
};

// Travels as the XonXoff request, and is sent without asking for a reply.
struct LocalFlowControlRequest {
    explicit LocalFlowControlRequest(bool clientCanDo) : clientCanDo(clientCanDo) {}
    bool clientCanDo;
    friend bool operator==(const LocalFlowControlRequest&, const LocalFlowControlRequest&) = default;
};

// Holds the signal as text, so a name this side does not know still passes through in both
// directions.
struct SignalRequest {
    explicit SignalRequest(std::string signal) : signal(std::move(signal)) {}
    std::string signal;
    friend bool operator==(const SignalRequest&, const SignalRequest&) = default;
};

// The event for a peer's request, or nothing for a request name without an event.
std::optional<std::any> fromMessage(const SSHMessage::ChannelRequestMessage& message);

// The request message for an outbound event to the peer's channel `recipientChannel`; nothing when `event`
// is not one of the request events above.
std::optional<SSHMessage::ChannelRequestMessage> toMessage(const std::any& event, std::uint32_t recipientChannel);

} // namespace SSHChannelRequestEvent

// The peer's SSH_MSG_CHANNEL_SUCCESS, or ours to send.
struct ChannelSuccessEvent {
    // With no fields, any two are equal; the type alone carries the meaning.
    friend bool operator==(const ChannelSuccessEvent&, const ChannelSuccessEvent&) = default;
};

// The peer's SSH_MSG_CHANNEL_FAILURE, or ours to send.
struct ChannelFailureEvent {
    // A type of its own rather than a flag, so a receiver tells success from failure by the
    // any_cast that matches.
    friend bool operator==(const ChannelFailureEvent&, const ChannelFailureEvent&) = default;
};

} // namespace wiressh
