/*
 * Translates channel requests between their wire form and the event types applications handle.
 * Inbound, fromMessage visits the request variant and wraps the matching event in a std::any;
 * outbound, toMessage tests the std::any against each event type and addresses the result to the
 * given channel. Both answer nothing for a kind without a mapping. Numbers are range-checked when
 * an event is built or changed, so the outbound casts lose nothing.
 */
#include "WireSSH/Channels/SSHChannelRequestEvent.h"

#include "WireSSH/Precondition.h"

#include <limits>

namespace wiressh::SSHChannelRequestEvent {

using Request = SSHMessage::ChannelRequestMessage;

std::uint32_t detail::checkedUInt32(std::int64_t value)
{
    // 0 and 4294967295 pass, while -1 and 4294967296 stop here. Without the check the cast would
    // turn -1 into 4294967295 and 4294967296 into 0.
    WIRESSH_PRECONDITION(value >= 0 && value <= std::numeric_limits<std::uint32_t>::max(),
                         "channel request value outside 0...4294967295");
    return static_cast<std::uint32_t>(value);
}

// The four sizes share one type and follow each other as character width, row height, pixel width,
// pixel height, so a swapped pair compiles unnoticed. Each is checked during initialization, and
// no object with an out-of-range size comes to exist.
PseudoTerminalRequest::PseudoTerminalRequest(bool wantReply, std::string term, std::int64_t width,
                                             std::int64_t height, std::int64_t pixelWidth, std::int64_t pixelHeight,
                                             SSHTerminalModes modes)
    : wantReply(wantReply), term(std::move(term)), terminalModes(std::move(modes)),
      terminalCharacterWidth_(detail::checkedUInt32(width)), terminalRowHeight_(detail::checkedUInt32(height)),
      terminalPixelWidth_(detail::checkedUInt32(pixelWidth)), terminalPixelHeight_(detail::checkedUInt32(pixelHeight))
{
}

WindowChangeRequest::WindowChangeRequest(std::int64_t width, std::int64_t height, std::int64_t pixelWidth,
                                         std::int64_t pixelHeight)
    : terminalCharacterWidth_(detail::checkedUInt32(width)), terminalRowHeight_(detail::checkedUInt32(height)),
      terminalPixelWidth_(detail::checkedUInt32(pixelWidth)), terminalPixelHeight_(detail::checkedUInt32(pixelHeight))
{
}

std::optional<std::any> fromMessage(const Request& message)
{
    // Carried over only for environment, exec, pseudo-terminal, subsystem and shell requests. The
    // other events have no field for it, so the peer's flag is lost in them.
    const bool wantReply = message.wantReply;
    return std::visit(
        [wantReply](const auto& type) -> std::optional<std::any> {
            using T = std::decay_t<decltype(type)>;
            // The branch is picked at compile time by exact type, and the std::any then holds
            // exactly that event type, which a receiver must name in its any_cast. Mind the
            // argument order: EnvironmentRequest takes wantReply first, ExecRequest and
            // SubsystemRequest take it last.
            if constexpr (std::is_same_v<T, Request::Env>) return EnvironmentRequest(wantReply, type.name, type.value);
            else if constexpr (std::is_same_v<T, Request::Exec>) return ExecRequest(type.command, wantReply);
            else if constexpr (std::is_same_v<T, Request::ExitStatus>) return ExitStatus(type.exitStatus);
            else if constexpr (std::is_same_v<T, Request::ExitSignal>)
                return ExitSignal(type.signalName, type.errorMessage, type.language, type.coreDumped);
            else if constexpr (std::is_same_v<T, Request::PtyReq>)
                return PseudoTerminalRequest(wantReply, type.termVariable, type.characterWidth, type.rowHeight,
                                             type.pixelWidth, type.pixelHeight, type.terminalModes);
            else if constexpr (std::is_same_v<T, Request::Subsystem>) return SubsystemRequest(type.subsystem, wantReply);
            else if constexpr (std::is_same_v<T, Request::WindowChange>)
                return WindowChangeRequest(type.characterWidth, type.rowHeight, type.pixelWidth, type.pixelHeight);
            else if constexpr (std::is_same_v<T, Request::XonXoff>) return LocalFlowControlRequest(type.clientCanDo);
            else if constexpr (std::is_same_v<T, Request::Signal>) return SignalRequest(type.signalName);
            else if constexpr (std::is_same_v<T, Request::Shell>) return ShellRequest(wantReply);
            else return std::nullopt;
        },
        message.type);
}

std::optional<Request> toMessage(const std::any& event, std::uint32_t recipient)
{
    // The accessors widen to int64_t, and brace initialization refuses an implicit narrowing back,
    // hence the explicit cast. The values come from uint32_t fields, so they return unchanged.
    const auto u32 = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
    // The pointer form of any_cast gives null on a mismatch instead of throwing. It matches the
    // exact type only, so at most one of these tests succeeds and their order does not affect the
    // result.
    if (const auto* e = std::any_cast<ExecRequest>(&event)) return Request{recipient, Request::Exec{e->command}, e->wantReply};
    if (const auto* e = std::any_cast<EnvironmentRequest>(&event))
        return Request{recipient, Request::Env{e->name, e->value}, e->wantReply};
    // The event has no reply flag, so false is fixed here, as for exit signal, window change, flow
    // control and signal.
    if (const auto* e = std::any_cast<ExitStatus>(&event))
        return Request{recipient, Request::ExitStatus{u32(e->exitStatus())}, false};
    if (const auto* e = std::any_cast<PseudoTerminalRequest>(&event))
        return Request{recipient,
                       Request::PtyReq{e->term, u32(e->terminalCharacterWidth()), u32(e->terminalRowHeight()),
                                       u32(e->terminalPixelWidth()), u32(e->terminalPixelHeight()), e->terminalModes},
                       e->wantReply};
    if (const auto* e = std::any_cast<ShellRequest>(&event)) return Request{recipient, Request::Shell{}, e->wantReply};
    // The message takes the core-dump flag second, while the event's constructor takes it last.
    // The error message comes before the language in both, and swapping those two strings would
    // still compile.
    if (const auto* e = std::any_cast<ExitSignal>(&event))
        return Request{recipient, Request::ExitSignal{e->signalName, e->dumpedCore, e->errorMessage, e->language}, false};
    if (const auto* e = std::any_cast<SubsystemRequest>(&event))
        return Request{recipient, Request::Subsystem{e->subsystem}, e->wantReply};
    if (const auto* e = std::any_cast<WindowChangeRequest>(&event))
        return Request{recipient,
                       Request::WindowChange{u32(e->terminalCharacterWidth()), u32(e->terminalRowHeight()),
                                             u32(e->terminalPixelWidth()), u32(e->terminalPixelHeight())},
                       false};
    if (const auto* e = std::any_cast<LocalFlowControlRequest>(&event))
        return Request{recipient, Request::XonXoff{e->clientCanDo}, false};
    // The signal name is copied as given, without a check against known names.
    if (const auto* e = std::any_cast<SignalRequest>(&event)) return Request{recipient, Request::Signal{e->signal}, false};
    // Reached for an empty std::any and for other types, ChannelSuccessEvent and
    // ChannelFailureEvent among them, so a caller has to handle those itself.
    return std::nullopt;
}

} // namespace wiressh::SSHChannelRequestEvent
