/*
 * Models the SSH messages as plain records and joins them in one variant, so that reading, writing
 * and dispatch deal with a single value type. A payload becomes an SSHMessage through
 * readSSHMessage, callers look inside with is, as or getIf, and writeSSHMessage turns a message
 * back into bytes. The records hold decoded fields and leave the message number out, so it has to
 * follow from the alternative held; UnrecognizedMessage is the exception, because no alternative
 * stands for its number. A new message therefore needs a record, an entry in Value, and support in
 * number, description, the reader and the writer.
 */
#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"
#include "WireSSH/KeyExchange/WireSSHSignature.h"
#include "WireSSH/Wire/SSHSocketAddress.h"
#include "WireSSH/Wire/SSHTerminalModes.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace wiressh {

// Every SSH message the library reads or writes, one alternative per message,
// plus the identification line and a marker for message numbers it does not
// know (which only the packet parser produces and which cannot be written).
class SSHMessage {
public:
    // ---- transport -------------------------------------------------------
    struct VersionMessage { std::string text; friend bool operator==(const VersionMessage&, const VersionMessage&) = default; };
    struct DisconnectMessage {
        // Kept as the raw integer, so a code without a name here can still be stored, shown and
        // written back.
        std::uint32_t reason = 0;
        std::string description;
        std::string tag;
        friend bool operator==(const DisconnectMessage&, const DisconnectMessage&) = default;
    };
    struct IgnoreMessage { ByteBuffer data; friend bool operator==(const IgnoreMessage&, const IgnoreMessage&) = default; };
    struct UnimplementedMessage {
        // Identifies the rejected packet by its place in its sender's packet count, not by its
        // message number. If the peer's packet 7 had an unknown number, the answer to it carries
        // 7.
        std::uint32_t sequenceNumber = 0;
        friend bool operator==(const UnimplementedMessage&, const UnimplementedMessage&) = default;
    };
    struct DebugMessage {
        bool alwaysDisplay = false;
        std::string message;
        std::string language;
        friend bool operator==(const DebugMessage&, const DebugMessage&) = default;
    };
    struct ServiceRequestMessage { std::string service; friend bool operator==(const ServiceRequestMessage&, const ServiceRequestMessage&) = default; };
    struct ServiceAcceptMessage { std::string service; friend bool operator==(const ServiceAcceptMessage&, const ServiceAcceptMessage&) = default; };

    // ---- key exchange ----------------------------------------------------
    struct KeyExchangeMessage {
        // The type does not fix the size, so whoever fills in the record has to supply all the
        // bytes.
        ByteBuffer cookie; // 16 bytes, no length prefix on the wire
        // Order carries meaning in this and the following name lists: earlier names are preferred,
        // and negotiation follows the client's order. The lists {a, b} and {b, a} are therefore
        // different proposals, and they also compare unequal.
        std::vector<std::string> keyExchangeAlgorithms;
        std::vector<std::string> serverHostKeyAlgorithms;
        // Ciphers, MACs and compression are negotiated separately for the two directions, so the
        // results may differ between sending and receiving.
        std::vector<std::string> encryptionAlgorithmsClientToServer;
        std::vector<std::string> encryptionAlgorithmsServerToClient;
        std::vector<std::string> macAlgorithmsClientToServer;
        std::vector<std::string> macAlgorithmsServerToClient;
        std::vector<std::string> compressionAlgorithmsClientToServer;
        std::vector<std::string> compressionAlgorithmsServerToClient;
        std::vector<std::string> languagesClientToServer;
        std::vector<std::string> languagesServerToClient;
        // True when the sender has already sent a key-exchange packet based on a guess at the
        // outcome. If the guess turns out wrong, the receiver must drop that one packet instead of
        // handling it.
        bool firstKexPacketFollows = false;
        friend bool operator==(const KeyExchangeMessage&, const KeyExchangeMessage&) = default;
    };
    // Has no fields because its position in the stream is the message: whatever the same sender
    // sends after it uses the new keys. The receiver has to switch its inbound protection before
    // it parses the next packet.
    struct NewKeysMessage { friend bool operator==(const NewKeysMessage&, const NewKeysMessage&) = default; };
    struct KeyExchangeECDHInitMessage {
        // The client's one-time key as raw bytes. Its form depends on the negotiated algorithm,
        // which this message does not name.
        ByteBuffer publicKey;
        friend bool operator==(const KeyExchangeECDHInitMessage&, const KeyExchangeECDHInitMessage&) = default;
    };
    // Holds two different keys: hostKey is the server's lasting identity, while publicKey is its
    // one-time half of the exchange. The signature is made with the host key over the exchange
    // hash, and so ties the two together.
    struct KeyExchangeECDHReplyMessage {
        WireSSHPublicKey hostKey;
        ByteBuffer publicKey;
        WireSSHSignature signature;
        friend bool operator==(const KeyExchangeECDHReplyMessage&, const KeyExchangeECDHReplyMessage&) = default;
    };

    // ---- user authentication ---------------------------------------------
    struct UserAuthRequestMessage {
        struct KnownPublicKey {
            WireSSHPublicKey publicKey;
            // Absent when the client merely asks whether the key would be accepted, which the
            // server can answer with UserAuthPKOKMessage. Present when the client is really trying
            // to log in, so code must not treat a request without it as proof of owning the key.
            std::optional<WireSSHSignature> signature;
            friend bool operator==(const KnownPublicKey&, const KnownPublicKey&) = default;
        };
        // A key of an algorithm outside the user-authentication table.
        struct UnknownPublicKey { friend bool operator==(const UnknownPublicKey&, const UnknownPublicKey&) = default; };
        using PublicKeyAuthType = std::variant<KnownPublicKey, UnknownPublicKey>;

        struct PublicKey { PublicKeyAuthType type; friend bool operator==(const PublicKey&, const PublicKey&) = default; };
        struct Password { std::string password; friend bool operator==(const Password&, const Password&) = default; };
        // One string as it appears on the wire, a comma-separated list of hints that may be empty;
        // it is not split here.
        struct KeyboardInteractive { std::string submethods; friend bool operator==(const KeyboardInteractive&, const KeyboardInteractive&) = default; };
        // Clients commonly send this to learn which methods are on offer, since the failure that
        // answers it lists them.
        struct None { friend bool operator==(const None&, const None&) = default; };
        using Method = std::variant<PublicKey, Password, KeyboardInteractive, None>;

        std::string username;
        // The service to start once authentication succeeds, not the one that handles this
        // request.
        std::string service;
        Method method;
        friend bool operator==(const UserAuthRequestMessage&, const UserAuthRequestMessage&) = default;
    };
    struct UserAuthFailureMessage {
        std::vector<std::string> authentications;
        // True when the request that was answered did succeed but the server wants a further
        // method as well; authentications then lists what may come next. Reading the message as a
        // plain refusal would lose that step.
        bool partialSuccess = false;
        friend bool operator==(const UserAuthFailureMessage&, const UserAuthFailureMessage&) = default;
    };
    struct UserAuthSuccessMessage { friend bool operator==(const UserAuthSuccessMessage&, const UserAuthSuccessMessage&) = default; };
    struct UserAuthBannerMessage {
        std::string message;
        std::string languageTag;
        friend bool operator==(const UserAuthBannerMessage&, const UserAuthBannerMessage&) = default;
    };
    // Repeats the key from a request that had no signature, so the client knows which of its
    // offers was accepted. It does not mean the user is logged in.
    struct UserAuthPKOKMessage { WireSSHPublicKey key; friend bool operator==(const UserAuthPKOKMessage&, const UserAuthPKOKMessage&) = default; };
    struct UserAuthInfoRequestMessage {
        struct Prompt {
            std::string prompt;
            // Whether the user's typing may be shown; false suits passwords and other secrets.
            bool echo = false;
            friend bool operator==(const Prompt&, const Prompt&) = default;
        };
        std::string name;
        std::string instruction;
        std::string language;
        // May be empty, and the request still has to be answered, with an empty list of responses.
        std::vector<Prompt> prompts;
        friend bool operator==(const UserAuthInfoRequestMessage&, const UserAuthInfoRequestMessage&) = default;
    };
    struct UserAuthInfoResponseMessage {
        // Matched to the prompts by position alone: with two prompts, responses[0] answers
        // prompts[0] and responses[1] answers prompts[1]. Count and order must therefore agree
        // with the request.
        std::vector<std::string> responses;
        friend bool operator==(const UserAuthInfoResponseMessage&, const UserAuthInfoResponseMessage&) = default;
    };

    // ---- connection protocol ---------------------------------------------
    struct GlobalRequestMessage {
        struct TcpipForward {
            std::string addressToBind;
            // Zero asks the server to choose a port, and the chosen one comes back in the data of
            // the success reply.
            std::uint32_t port = 0;
            friend bool operator==(const TcpipForward&, const TcpipForward&) = default;
        };
        struct CancelTcpipForward {
            std::string addressToBind;
            std::uint32_t port = 0;
            friend bool operator==(const CancelTcpipForward&, const CancelTcpipForward&) = default;
        };
        struct Unknown {
            std::string name;
            ByteBuffer data; // the rest of the payload, unparsed
            friend bool operator==(const Unknown&, const Unknown&) = default;
        };
        using RequestType = std::variant<TcpipForward, CancelTcpipForward, Unknown>;

        bool wantReply = false;
        RequestType type;
        friend bool operator==(const GlobalRequestMessage&, const GlobalRequestMessage&) = default;
    };
    // The data stays unparsed because its layout depends on the request being answered, which the
    // reply does not name. Replies to global requests are matched by order, so the requester has
    // to remember its outstanding requests in sequence.
    struct RequestSuccessMessage { ByteBuffer buffer; friend bool operator==(const RequestSuccessMessage&, const RequestSuccessMessage&) = default; };
    struct RequestFailureMessage { friend bool operator==(const RequestFailureMessage&, const RequestFailureMessage&) = default; };

    struct ChannelOpenMessage {
        struct Session { friend bool operator==(const Session&, const Session&) = default; };
        struct DirectTCPIP {
            std::string hostToConnectTo;
            // Sixteen bits wide, although SSH carries ports as 32-bit integers and TcpipForward
            // keeps all 32. A wire value such as 70000 has no representation in this field.
            std::uint16_t portToConnectTo = 0;
            SSHSocketAddress originatorAddress;
            friend bool operator==(const DirectTCPIP&, const DirectTCPIP&) = default;
        };
        struct ForwardedTCPIP {
            std::string hostListening;
            std::uint16_t portListening = 0;
            SSHSocketAddress originatorAddress;
            friend bool operator==(const ForwardedTCPIP&, const ForwardedTCPIP&) = default;
        };
        using ChannelType = std::variant<Session, DirectTCPIP, ForwardedTCPIP>;

        ChannelType type;
        // The number the opening side picked for its own end. The two ends number their channels
        // independently, so the same channel usually has two numbers.
        std::uint32_t senderChannel = 0;
        // How many data bytes the sender of this message is ready to receive before it grants more
        // with a window adjustment.
        std::uint32_t initialWindowSize = 0;
        std::uint32_t maximumPacketSize = 0;
        friend bool operator==(const ChannelOpenMessage&, const ChannelOpenMessage&) = default;
    };
    struct ChannelOpenConfirmationMessage {
        // Repeats the senderChannel of the open request, while senderChannel below is the
        // confirming side's own number. If A opens with 3 and B confirms with recipient 3 and
        // sender 8, A addresses later messages to 8 and B addresses its own to 3.
        std::uint32_t recipientChannel = 0;
        std::uint32_t senderChannel = 0;
        std::uint32_t initialWindowSize = 0;
        std::uint32_t maximumPacketSize = 0;
        friend bool operator==(const ChannelOpenConfirmationMessage&, const ChannelOpenConfirmationMessage&) = default;
    };
    struct ChannelOpenFailureMessage {
        std::uint32_t recipientChannel = 0;
        std::uint32_t reasonCode = 0;
        std::string description;
        std::string language;
        friend bool operator==(const ChannelOpenFailureMessage&, const ChannelOpenFailureMessage&) = default;
    };
    struct ChannelWindowAdjustMessage {
        std::uint32_t recipientChannel = 0;
        // An increase, not a new total: with 1000 bytes of window left, a value of 500 allows
        // 1500. The sum has to stay within 32 bits.
        std::uint32_t bytesToAdd = 0;
        friend bool operator==(const ChannelWindowAdjustMessage&, const ChannelWindowAdjustMessage&) = default;
    };
    struct ChannelDataMessage {
        std::uint32_t recipientChannel = 0;
        ByteBuffer data;
        friend bool operator==(const ChannelDataMessage&, const ChannelDataMessage&) = default;
    };
    struct ChannelExtendedDataMessage {
        // The only code the protocol names; others are passed up as they came.
        static constexpr std::uint32_t stderrCode = 1;
        std::uint32_t recipientChannel = 0;
        std::uint32_t dataTypeCode = stderrCode;
        // Counts against the same channel window as ordinary data, so flow control has to add up
        // both kinds.
        ByteBuffer data;
        friend bool operator==(const ChannelExtendedDataMessage&, const ChannelExtendedDataMessage&) = default;
    };
    // Ends the data from one side only; the other side may go on sending, and the channel stays
    // open until it is closed.
    struct ChannelEOFMessage { std::uint32_t recipientChannel = 0; friend bool operator==(const ChannelEOFMessage&, const ChannelEOFMessage&) = default; };
    // A channel is finished once both sides have sent this, so a number must not be reused after
    // just one of them.
    struct ChannelCloseMessage { std::uint32_t recipientChannel = 0; friend bool operator==(const ChannelCloseMessage&, const ChannelCloseMessage&) = default; };
    // Carries no hint of the request it answers. Requests on a channel are answered in order, so
    // the requester matches replies by sequence.
    struct ChannelSuccessMessage { std::uint32_t recipientChannel = 0; friend bool operator==(const ChannelSuccessMessage&, const ChannelSuccessMessage&) = default; };
    struct ChannelFailureMessage { std::uint32_t recipientChannel = 0; friend bool operator==(const ChannelFailureMessage&, const ChannelFailureMessage&) = default; };
    struct ChannelRequestMessage {
        struct Env { std::string name; std::string value; friend bool operator==(const Env&, const Env&) = default; };
        struct Exec { std::string command; friend bool operator==(const Exec&, const Exec&) = default; };
        struct ExitStatus { std::uint32_t exitStatus = 0; friend bool operator==(const ExitStatus&, const ExitStatus&) = default; };
        // Reported in place of an exit status when the command was ended by a signal. The name
        // comes without the SIG prefix, for example TERM.
        struct ExitSignal {
            std::string signalName;
            bool coreDumped = false;
            std::string errorMessage;
            std::string language;
            friend bool operator==(const ExitSignal&, const ExitSignal&) = default;
        };
        struct PtyReq {
            std::string termVariable;
            // The size in characters takes precedence over the size in pixels when it is not zero;
            // a zero dimension means that it is to be ignored.
            std::uint32_t characterWidth = 0;
            std::uint32_t rowHeight = 0;
            std::uint32_t pixelWidth = 0;
            std::uint32_t pixelHeight = 0;
            SSHTerminalModes terminalModes;
            friend bool operator==(const PtyReq&, const PtyReq&) = default;
        };
        struct Subsystem { std::string subsystem; friend bool operator==(const Subsystem&, const Subsystem&) = default; };
        struct WindowChange {
            std::uint32_t characterWidth = 0;
            std::uint32_t rowHeight = 0;
            std::uint32_t pixelWidth = 0;
            std::uint32_t pixelHeight = 0;
            friend bool operator==(const WindowChange&, const WindowChange&) = default;
        };
        struct XonXoff { bool clientCanDo = false; friend bool operator==(const XonXoff&, const XonXoff&) = default; };
        struct Signal { std::string signalName; friend bool operator==(const Signal&, const Signal&) = default; };
        struct Shell { friend bool operator==(const Shell&, const Shell&) = default; };
        // A request the library does not know: its name and its data, unparsed.
        struct Unknown {
            std::string name;
            ByteBuffer data;
            friend bool operator==(const Unknown&, const Unknown&) = default;
        };
        using RequestType = std::variant<Env, Exec, ExitStatus, ExitSignal, PtyReq, Subsystem, WindowChange, XonXoff,
                                         Signal, Shell, Unknown>;

        std::uint32_t recipientChannel = 0;
        RequestType type;
        // Comes after type here but before it in GlobalRequestMessage, so positional initializers
        // for the two records differ in order.
        bool wantReply = false;
        friend bool operator==(const ChannelRequestMessage&, const ChannelRequestMessage&) = default;
    };

    // A packet whose message number the library does not know; the parser
    // consumed it and the connection answers SSH_MSG_UNIMPLEMENTED.
    struct UnrecognizedMessage {
        std::uint8_t number = 0;
        // The parser creates the record with 0 here and fills in the real number once the packet
        // has been counted.
        std::uint32_t sequenceNumber = 0;
        friend bool operator==(const UnrecognizedMessage&, const UnrecognizedMessage&) = default;
    };

    using Value = std::variant<VersionMessage, DisconnectMessage, IgnoreMessage, UnimplementedMessage, DebugMessage,
                               ServiceRequestMessage, ServiceAcceptMessage, KeyExchangeMessage, NewKeysMessage,
                               KeyExchangeECDHInitMessage, KeyExchangeECDHReplyMessage, UserAuthRequestMessage,
                               UserAuthFailureMessage, UserAuthSuccessMessage, UserAuthBannerMessage, UserAuthPKOKMessage,
                               UserAuthInfoRequestMessage, UserAuthInfoResponseMessage, GlobalRequestMessage,
                               RequestSuccessMessage, RequestFailureMessage, ChannelOpenMessage,
                               ChannelOpenConfirmationMessage, ChannelOpenFailureMessage, ChannelWindowAdjustMessage,
                               ChannelDataMessage, ChannelExtendedDataMessage, ChannelEOFMessage, ChannelCloseMessage,
                               ChannelRequestMessage, ChannelSuccessMessage, ChannelFailureMessage, UnrecognizedMessage>;

    // The error readSSHMessage throws for a message number it does not know.
    class ParsingError : public std::runtime_error {
    public:
        // std::to_string promotes the byte to an integer, so 200 appears as the digits 200 and not
        // as a character.
        explicit ParsingError(std::uint8_t number)
            : std::runtime_error("unknown SSH message number " + std::to_string(number)), number_(number) {}
        std::uint8_t unknownType() const noexcept { return number_; }

    private:
        std::uint8_t number_;
    };

    // Implicit, so a record can be assigned or returned where a message is expected. The
    // constraint removes the constructor from overload resolution for types Value cannot be built
    // from. Temporaries are moved in and named objects are copied.
    template <class T>
        requires std::is_constructible_v<Value, T&&>
    SSHMessage(T&& message) : value(std::forward<T>(message)) {} // NOLINT: every record is a message

    // T has to be one of the alternatives of Value; a nested record such as
    // ChannelRequestMessage::Exec does not compile here and must be looked up in the outer
    // record's own variant.
    template <class T>
    bool is() const noexcept { return std::holds_alternative<T>(value); }
    // Throws std::bad_variant_access when another alternative is held. The reference points into
    // this message and must not outlive it.
    template <class T>
    const T& as() const { return std::get<T>(value); }
    // Null when another alternative is held. Otherwise the pointer is good until the message is
    // destroyed or given a different value.
    template <class T>
    const T* getIf() const noexcept { return std::get_if<T>(&value); }

    // The message number on the wire; 0 for the identification line.
    std::uint8_t number() const noexcept;
    // A readable rendering for diagnostics: the kind and its fields, with
    // passwords, keyboard-interactive answers and channel data shown only by
    // their lengths.
    std::string description() const;

    // Open to change, unlike the accessors above, which are const; the parser uses this to fill in
    // a sequence number after the message has been built.
    Value value;

    friend bool operator==(const SSHMessage&, const SSHMessage&) = default;
};

// Reads one message from a packet payload. Returns nothing for an empty or
// incomplete body; throws SSHMessage::ParsingError for an unknown number and
// WireSSHError for malformed bodies. On nothing or an error the reader index
// is just after the number byte. Never returns a VersionMessage.
std::optional<SSHMessage> readSSHMessage(ByteBuffer& buffer);

// Writes one message (the number byte and its body; the identification line
// as text with CR LF) and returns the bytes written.
std::size_t writeSSHMessage(ByteBuffer& buffer, const SSHMessage& message);

} // namespace wiressh
