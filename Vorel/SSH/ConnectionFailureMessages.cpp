/*
 * Turns the exception that ended a connection attempt into one text for the user.
 * connectFailureMessage first chooses between the final error and the one recorded in the
 * attempt's box; describeError then rethrows the choice and lets the order of its catch clauses
 * pick the rule. Those rules draw on a table of error numbers, reached by number or by symbolic
 * name, and on a table of library error kinds that keeps the library's own description in
 * brackets. Apart from the box, which is only read, no state is shared between calls.
 */
#include "SSH/ConnectionFailureMessages.h"

#include "SSH/HandshakeErrorBox.h"
#include "SSH/LocalizedText.h"
#include "SSH/SSHAuthError.h"
#include "SSH/SSHKeyError.h"
#include "Net/ChannelError.h"
#include "Net/ConnectError.h"
#include "Net/IOError.h"
#include "WireSSH/Channels/PeerStoppedReadingError.h"

#include <cerrno>
#include <system_error>

namespace vorel {

using wiressh::WireSSHError;

std::optional<std::string> posixErrorMessage(int errorNumber)
{
    // An empty result is not a failure: it tells describeError to fall back to the error's own
    // what().
    switch (errorNumber) {
    case ENETUNREACH:
    case EHOSTUNREACH:
        return localizedText("Could not reach the server.");
    case ECONNRESET:
    case EPIPE: // a write that meets the closed connection before the read that would see the close
        return localizedText("The server closed the connection.");
    case ETIMEDOUT:
        return localizedText("Connection timed out.");
    case ECONNREFUSED:
        return localizedText("Connection refused (the port may be closed).");
    default:
        return std::nullopt;
    }
}

std::optional<std::string> posixErrorMessage(std::string_view errorName)
{
    // Maps names to this platform's numbers, so the wording stays in one place, the switch above:
    // "EPIPE" becomes EPIPE and then "The server closed the connection." A number added to that
    // switch needs an entry here too, or errors that arrive by name will not find its text.
    static constexpr std::pair<std::string_view, int> known[] = {
        {"ENETUNREACH", ENETUNREACH}, {"EHOSTUNREACH", EHOSTUNREACH}, {"ECONNRESET", ECONNRESET},
        {"EPIPE", EPIPE},             {"ETIMEDOUT", ETIMEDOUT},         {"ECONNREFUSED", ECONNREFUSED},
    };
    for (const auto& [name, number] : known) {
        if (name == errorName) return posixErrorMessage(number);
    }
    return std::nullopt;
}

std::string libraryErrorMessage(WireSSHError::ErrorType type, std::string_view description)
{
    using Type = WireSSHError::ErrorType;
    // Holds the untranslated text until the end. The default case returns early, so this is never
    // null when it reaches localizedText.
    const char* text = nullptr;
    switch (type) {
    case Type::keyExchangeNegotiationFailure:
        text = "Couldn't agree on encryption settings with the server — it may only offer algorithms Vorel doesn't support yet.";
        break;
    case Type::unsupportedVersion:
        text = "The server speaks an SSH version Vorel doesn't support.";
        break;
    case Type::protocolViolation:
    case Type::invalidSSHMessage:
    case Type::invalidPacketFormat:
    case Type::unknownPacketType:
        text = "The server sent something Vorel couldn't parse, so the connection was dropped.";
        break;
    case Type::unsupportedGlobalRequest:
    case Type::remotePeerDoesNotSupportMessage:
        text = "The server asked for something Vorel doesn't implement.";
        break;
    case Type::tcpShutdown:
        text = "The server closed the connection.";
        break;
    case Type::invalidExchangeHashSignature:
    case Type::invalidHostKeyForKeyExchange:
        text = "The server's identity proof didn't verify — connection refused.";
        break;
    case Type::channelSetupRejected:
        text = "The server refused to open the session channel.";
        break;
    default:
        return std::string(description);
    }
    return localizedText(text) + " (" + std::string(description) + ")";
}

std::string describeAuthMethods(wiressh::WireSSHAvailableUserAuthenticationMethods methods)
{
    using M = wiressh::WireSSHAvailableUserAuthenticationMethods;
    static constexpr std::pair<M, const char*> ordered[] = {
        {M::password(), "password"},
        {M::publicKey(), "publickey"},
        {M::hostBased(), "hostbased"},
        {M::keyboardInteractive(), "keyboard-interactive"},
    };
    std::string text;
    // The order comes from the array, not from the set: a server offering keyboard-interactive and
    // password gives "password, keyboard-interactive".
    for (const auto& [method, name] : ordered) {
        if (!methods.contains(method)) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text.empty() ? "\u2014" : text;
}

namespace {

bool carriesErrorNumber(const std::error_code& code)
{
    // The value is looked up as an errno in these two categories only; another category may use
    // the same number for something unrelated.
    return code.category() == std::system_category() || code.category() == std::generic_category();
}

} // namespace

// Calls itself for the first failed address of a connect, so an IOError named "ECONNREFUSED" in
// that list comes out as "Connection refused (the port may be closed)." and not as the text of the
// ConnectError around it.
std::string describeError(const std::exception_ptr& error)
{
    // Rethrowing a null pointer is undefined, so no error gives an empty text.
    if (!error) return {};
    try {
        // The clauses are tried from top to bottom and the first match wins. A derived type must
        // therefore stand before its base, and std::exception must stay behind the specific types
        // or it would take their errors.
        std::rethrow_exception(error);
    } catch (const SSHKeyError& keyError) {
        if (!keyError.localizedDescription().empty()) return keyError.localizedDescription();
        return localizedText("Key error");
    } catch (const net::ConnectError& connectError) {
        // The first address's own failure says why; an empty list means the
        // name did not resolve, and the resolver's text is the message.
        if (!connectError.failures().empty()) return describeError(connectError.failures().front().error);
        return connectError.what();
    } catch (const net::IOError& ioError) {
        // A name outside the table, like a number outside it below, leaves the error's own text.
        if (auto text = posixErrorMessage(ioError.errorName())) return *text;
        return ioError.what();
    } catch (const std::system_error& systemError) {
        if (carriesErrorNumber(systemError.code())) {
            if (auto text = posixErrorMessage(systemError.code().value())) return *text;
        }
        return systemError.what();
    } catch (const wiressh::PeerStoppedReadingError&) {
        return localizedText("The server stopped reading, so the connection was closed.");
    } catch (const WireSSHError& libraryError) {
        return libraryErrorMessage(libraryError.type(), libraryError.description());
    } catch (const net::ChannelError& channelError) {
        // Only an end of stream gets the hint about algorithms; other kinds keep their own text.
        if (channelError.kind() == net::ChannelError::Kind::eof) {
            return localizedText("The server closed the connection before the SSH session was set up. It may not "
                                 "support any of the algorithms Vorel offers.")
                + " (" + channelError.what() + ")";
        }
        return channelError.what();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return localizedText("Unknown error");
    }
}

std::string connectFailureMessage(const std::exception_ptr& error, const HandshakeErrorBox& box)
{
    // A closed channel says nothing of why; a sign-in that ends with "no
    // usable method" after a refused password is better told by the refusal,
    // which the attempt recorded first.
    bool preferRecorded = false;
    // Rethrows only to learn the type. A null error is not thrown, so it skips the box and gives
    // an empty text; the last clause keeps other types from escaping.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const net::ChannelError&) {
        preferRecorded = true;
    } catch (const SSHAuthError&) {
        preferRecorded = true;
    } catch (...) {
    }
    // If a ChannelError ended the attempt and the box holds a HostKeyError, the user reads the
    // host key text. With an empty box the final error is described after all.
    if (preferRecorded) {
        if (auto recorded = box.error()) return describeError(recorded);
    }
    return describeError(error);
}

} // namespace vorel
