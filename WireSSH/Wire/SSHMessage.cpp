/*
 * Translates between SSHMessage records and their bytes on the wire, and renders a record as one
 * line of text for errors and logs. Reading goes from readSSHMessage through the switch in
 * readBody to one reader per message, which pulls the fields in wire order; writing goes from
 * writeSSHMessage through the visit in writeBody. A reader gives nullopt when a field cannot be
 * read and throws for some contents it refuses outright. Nothing is remembered between messages,
 * so a number whose meaning depends on the protocol phase has to be resolved from the bytes alone.
 * A layout change has to be made in the reader and in writeBody together.
 */
#include "WireSSH/Wire/SSHMessage.h"

#include "WireSSH/Overloaded.h"
#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include <array>
#include <sstream>
#include <string_view>

namespace wiressh {

namespace {

using M = SSHMessage;


// Key algorithms accepted in user-authentication requests and PK_OK, in the
// order they are compared.
constexpr std::array<std::string_view, 5> userAuthKeyAlgorithms = {
    "ssh-ed25519", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp521", "ssh-rsa"};

// Decides whether a key blob gets decoded at all. A name outside the list, such as rsa-sha2-256,
// turns a publickey request into UnknownPublicKey, while in a PK_OK it throws.
bool isUserAuthKeyAlgorithm(const ByteBuffer& name)
{
    for (auto algorithm : userAuthKeyAlgorithms) {
        if (bufferMatchesName(name, algorithm)) return true;
    }
    return false;
}

// Gives nullopt when the integer cannot be read, which lets callers chain several reads and test
// once.
std::optional<std::uint32_t> readUInt32(ByteBuffer& b) { return b.readInteger<std::uint32_t>(); }

// Reads a string and runs `reader` over exactly its bytes.
template <class Reader>
auto readInsideString(ByteBuffer& b, Reader reader) -> decltype(reader(b))
{
    // Cutting the string out first confines the nested reader: a wrong length inside a key or
    // signature cannot make it run on into the fields that follow. Bytes the nested reader leaves
    // unread are dropped with `inner`, and `b` already stands behind the whole string.
    auto inner = readSSHString(b);
    if (!inner) return std::nullopt;
    // The nested reader's own nullopt passes through, so a caller cannot tell an unreadable string
    // from unreadable contents.
    return reader(*inner);
}

std::size_t writeUInt32(ByteBuffer& b, std::uint32_t v) { return b.writeInteger(v); }
// Writes exactly 1 for true, whatever the bool came from.
std::size_t writeBool(ByteBuffer& b, bool v) { return b.writeInteger<std::uint8_t>(v ? 1 : 0); }

// Writes a string whose length is not known beforehand: the length field is opened first, `writer`
// appends the contents, and the length is settled afterwards from the index. `writer` must
// therefore append to the same buffer and nothing else may be written between the two calls.
template <class Writer>
std::size_t writeAsString(ByteBuffer& b, Writer writer)
{
    const auto index = beginSSHStringLength(b);
    writer(b);
    return finishSSHStringLength(b, index);
}

// ---- readers --------------------------------------------------------------

std::optional<M::DisconnectMessage> readDisconnectMessage(ByteBuffer& b)
{
    // The pattern of the readers below: test each field before using it, and return nullopt at the
    // first that fails. Fields read up to then stay consumed here; it is readSSHMessage that wraps
    // the whole body in rewindReaderOnFailure, so the readers need no cleanup of their own.
    auto reason = readUInt32(b);
    if (!reason) return std::nullopt;
    auto description = readSSHText(b);
    if (!description) return std::nullopt;
    auto tag = readSSHText(b);
    if (!tag) return std::nullopt;
    return M::DisconnectMessage{*reason, std::move(*description), std::move(*tag)};
}

std::optional<M::DebugMessage> readDebugMessage(ByteBuffer& b)
{
    // The flag precedes the texts on the wire, so it has to be read first even though it only
    // affects display.
    auto always = readSSHBoolean(b);
    if (!always) return std::nullopt;
    auto message = readSSHText(b);
    if (!message) return std::nullopt;
    auto language = readSSHText(b);
    if (!language) return std::nullopt;
    return M::DebugMessage{*always, std::move(*message), std::move(*language)};
}

// Reads a KEXINIT body: cookie, ten name lists, a flag and a reserved integer. With ten empty
// lists that is 16 + 10 * 4 + 1 + 4 = 61 bytes, the shortest body that can succeed.
std::optional<M::KeyExchangeMessage> readKeyExchangeMessage(ByteBuffer& b)
{
    M::KeyExchangeMessage message;
    // The cookie has a fixed size and no length field, unlike the lists behind it.
    auto cookie = b.readSlice(16);
    if (!cookie) return std::nullopt;
    message.cookie = std::move(*cookie);
    // The order of these pointers is the wire order, and the wire has no labels. Swapping two
    // entries would still parse but would file one direction's algorithms under the other;
    // writeBody walks the same sequence.
    for (auto* list : {&message.keyExchangeAlgorithms, &message.serverHostKeyAlgorithms,
                       &message.encryptionAlgorithmsClientToServer, &message.encryptionAlgorithmsServerToClient,
                       &message.macAlgorithmsClientToServer, &message.macAlgorithmsServerToClient,
                       &message.compressionAlgorithmsClientToServer, &message.compressionAlgorithmsServerToClient,
                       &message.languagesClientToServer, &message.languagesServerToClient}) {
        auto names = readSSHNameList(b);
        if (!names) return std::nullopt;
        *list = std::move(*names);
    }
    auto follows = readSSHBoolean(b);
    auto reserved = readUInt32(b);
    // Reading both before testing is harmless, as a failure of either discards the message. A
    // reserved value other than 0 is refused as well, and writeBody writes 0 there.
    if (!follows || !reserved || *reserved != 0) return std::nullopt;
    message.firstKexPacketFollows = *follows;
    return message;
}

std::optional<M::KeyExchangeECDHReplyMessage> readKeyExchangeReplyMessage(ByteBuffer& b)
{
    // Host key and signature are structures packed inside a string, so they go through
    // readInsideString; the ephemeral public key between them is a plain string and stays as raw
    // bytes for the key exchange to interpret.
    auto hostKey = readInsideString(b, [](ByteBuffer& inner) { return readSSHHostKey(inner); });
    if (!hostKey) return std::nullopt;
    auto publicKey = readSSHString(b);
    if (!publicKey) return std::nullopt;
    auto signature = readInsideString(b, [](ByteBuffer& inner) { return readSSHSignature(inner); });
    if (!signature) return std::nullopt;
    return M::KeyExchangeECDHReplyMessage{std::move(*hostKey), std::move(*publicKey), std::move(*signature)};
}

// Reads the three texts common to user-authentication requests, then branches on the method name
// for the rest. A method name not handled below gives nullopt, the same result as a truncated
// body.
std::optional<M::UserAuthRequestMessage> readUserAuthRequestMessage(ByteBuffer& b)
{
    auto username = readSSHText(b);
    if (!username) return std::nullopt;
    auto service = readSSHText(b);
    if (!service) return std::nullopt;
    auto method = readSSHText(b);
    if (!method) return std::nullopt;
    // None is a starting value: the "none" branch returns it as it is, and the other branches
    // replace it before returning.
    M::UserAuthRequestMessage message{std::move(*username), std::move(*service), M::UserAuthRequestMessage::None{}};

    if (*method == "none") return message;
    if (*method == "password") {
        auto change = readSSHBoolean(b);
        // A true flag announces a password change, which carries a second password. Password has
        // room for one, so such a request gives nullopt instead of being read as an ordinary
        // login.
        if (!change || *change) return std::nullopt;
        auto password = readSSHText(b);
        if (!password) return std::nullopt;
        message.method = M::UserAuthRequestMessage::Password{std::move(*password)};
        return message;
    }
    if (*method == "keyboard-interactive") {
        // The language is read to move past it and then dropped; the record keeps the submethods
        // alone.
        auto language = readSSHText(b);
        if (!language) return std::nullopt;
        auto submethods = readSSHText(b);
        if (!submethods) return std::nullopt;
        message.method = M::UserAuthRequestMessage::KeyboardInteractive{std::move(*submethods)};
        return message;
    }
    if (*method == "publickey") {
        // Whether a signature ends the message. Without one the client is asking if the key would
        // be accepted, which a server answers with PK_OK; with one it is an actual login attempt.
        auto hasSignature = readSSHBoolean(b);
        if (!hasSignature) return std::nullopt;
        // Algorithm and blob are both taken as raw strings before either is judged, so the reader
        // is past them even when the algorithm turns out to be unknown.
        auto algorithm = readSSHString(b);
        if (!algorithm) return std::nullopt;
        auto blob = readSSHString(b);
        if (!blob) return std::nullopt;
        if (!isUserAuthKeyAlgorithm(*algorithm)) {
            // An unknown algorithm is not an error: the signature is stepped over unparsed and the
            // request is reported as UnknownPublicKey, so that the layer above can still answer
            // it. The name, blob and signature are not kept, which is why writeBody cannot write
            // such a request.
            if (*hasSignature && !readSSHString(b)) return std::nullopt;
            message.method = M::UserAuthRequestMessage::PublicKey{M::UserAuthRequestMessage::UnknownPublicKey{}};
            return message;
        }
        // Decodes from the blob's own bytes, not from `b`, which already stands at the signature
        // if there is one.
        auto key = readSSHHostKey(*blob);
        if (!key) return std::nullopt;
        // The algorithm is stated twice, once beside the blob and once inside it, and the two must
        // agree. A request that names ssh-ed25519 but carries an ssh-rsa key throws here.
        if (!bufferMatchesName(*algorithm, key->keyPrefix())) {
            throw WireSSHError::invalidSSHMessage("algorithm and key mismatch in user auth request");
        }
        // Stays empty for a query, and writeBody derives the flag from that, so presence of the
        // signature and the flag cannot disagree in a written message.
        std::optional<WireSSHSignature> signature;
        if (*hasSignature) {
            signature = readInsideString(b, [](ByteBuffer& inner) { return readSSHSignature(inner); });
            if (!signature) return std::nullopt;
        }
        message.method = M::UserAuthRequestMessage::PublicKey{
            M::UserAuthRequestMessage::KnownPublicKey{std::move(*key), std::move(signature)}};
        return message;
    }
    return std::nullopt;
}

std::optional<M::UserAuthFailureMessage> readUserAuthFailureMessage(ByteBuffer& b)
{
    auto names = readSSHNameList(b);
    if (!names) return std::nullopt;
    auto partial = readSSHBoolean(b);
    if (!partial) return std::nullopt;
    return M::UserAuthFailureMessage{std::move(*names), *partial};
}

std::optional<M::UserAuthBannerMessage> readUserAuthBannerMessage(ByteBuffer& b)
{
    auto message = readSSHText(b);
    if (!message) return std::nullopt;
    auto tag = readSSHText(b);
    if (!tag) return std::nullopt;
    return M::UserAuthBannerMessage{std::move(*message), std::move(*tag)};
}

// Reads the server's statement that a key is acceptable. The throws below and the nullopts have
// the same effect in readBody, which catches the former and then tries the body as an
// INFO_REQUEST.
std::optional<M::UserAuthPKOKMessage> readUserAuthPKOKMessage(ByteBuffer& b)
{
    auto algorithm = readSSHString(b);
    if (!algorithm) return std::nullopt;
    auto blob = readSSHString(b);
    if (!blob) return std::nullopt;
    if (!isUserAuthKeyAlgorithm(*algorithm)) throw WireSSHError::invalidSSHMessage("unsupported key type in PK_OK");
    auto key = readSSHHostKey(*blob);
    if (!key) return std::nullopt;
    // As in the request, the outer name has to match the type found inside the blob; the record
    // then keeps the key alone, because keyPrefix() yields the name again.
    if (!bufferMatchesName(*algorithm, key->keyPrefix())) throw WireSSHError::invalidSSHMessage("inconsistent key type");
    return M::UserAuthPKOKMessage{std::move(*key)};
}

// Highest number of prompts or responses accepted in one message: 64 passes, 65 throws.
constexpr std::uint32_t maximumKeyboardInteractiveEntries = 64;

std::optional<M::UserAuthInfoRequestMessage> readUserAuthInfoRequestMessage(ByteBuffer& b)
{
    M::UserAuthInfoRequestMessage message;
    // Name, instruction and language are consecutive texts of the same form; the order of the
    // pointers is their wire order.
    for (auto* text : {&message.name, &message.instruction, &message.language}) {
        auto value = readSSHText(b);
        if (!value) return std::nullopt;
        *text = std::move(*value);
    }
    auto count = readUInt32(b);
    if (!count) return std::nullopt;
    // The count comes from the peer and can claim up to 4294967295 entries in four bytes. It has
    // to be tested before reserve, which would otherwise allocate for whatever was claimed.
    if (*count > maximumKeyboardInteractiveEntries) throw WireSSHError(WireSSHError::ErrorType::invalidPacketFormat);
    message.prompts.reserve(*count);
    // The count is only a claim until the entries are read: if the body ends after two of three
    // prompts, the third read fails and the whole message is given up.
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto prompt = readSSHText(b);
        if (!prompt) return std::nullopt;
        auto echo = readSSHBoolean(b);
        if (!echo) return std::nullopt;
        message.prompts.push_back({std::move(*prompt), *echo});
    }
    return message;
}

// Reads the answers to an INFO_REQUEST. The number of responses is not compared with the number of
// prompts, since the codec does not know the request; that comparison belongs to the
// user-authentication state.
std::optional<M::UserAuthInfoResponseMessage> readUserAuthInfoResponseMessage(ByteBuffer& b)
{
    auto count = readUInt32(b);
    if (!count) return std::nullopt;
    // Tested before reserve for the same reason as in the request.
    if (*count > maximumKeyboardInteractiveEntries) throw WireSSHError(WireSSHError::ErrorType::invalidPacketFormat);
    M::UserAuthInfoResponseMessage message;
    message.responses.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto response = readSSHText(b);
        if (!response) return std::nullopt;
        message.responses.push_back(std::move(*response));
    }
    return message;
}

// Takes whatever is left of the body, for contents whose layout is not known here. It consumes the
// buffer to its end, so it must be the last read of a message; if no slice can be had, the result
// is an empty buffer.
ByteBuffer restOf(ByteBuffer& b)
{
    auto rest = b.readSlice(b.readableBytes());
    return rest ? std::move(*rest) : ByteBuffer();
}

std::optional<M::GlobalRequestMessage> readGlobalRequestMessage(ByteBuffer& b)
{
    auto name = readSSHText(b);
    if (!name) return std::nullopt;
    auto wantReply = readSSHBoolean(b);
    if (!wantReply) return std::nullopt;
    // Setting up and cancelling a forwarding carry the same address and port, so both are read
    // once and only the resulting type differs.
    if (*name == "tcpip-forward" || *name == "cancel-tcpip-forward") {
        auto address = readSSHText(b);
        if (!address) return std::nullopt;
        auto port = readUInt32(b);
        if (!port) return std::nullopt;
        if (*name == "tcpip-forward") return M::GlobalRequestMessage{*wantReply, M::GlobalRequestMessage::TcpipForward{*address, *port}};
        return M::GlobalRequestMessage{*wantReply, M::GlobalRequestMessage::CancelTcpipForward{*address, *port}};
    }
    // An unknown request is kept whole, name and raw data, because the peer may have asked for a
    // reply and has to get one. writeBody can write it back from these parts.
    return M::GlobalRequestMessage{*wantReply, M::GlobalRequestMessage::Unknown{std::move(*name), restOf(b)}};
}

// Reads the four fields common to channel types, then the addresses of the TCP types. An unknown
// type throws instead of giving nullopt, and does so only after the common fields were read.
std::optional<M::ChannelOpenMessage> readChannelOpenMessage(ByteBuffer& b)
{
    auto type = readSSHText(b);
    if (!type) return std::nullopt;
    auto sender = readUInt32(b);
    // Each read is attempted only if the one before it succeeded, so a failure travels down the
    // chain. The single test of `maxPacket` therefore covers all three, and `sender` and `window`
    // may be dereferenced after it.
    auto window = sender ? readUInt32(b) : std::nullopt;
    auto maxPacket = window ? readUInt32(b) : std::nullopt;
    if (!maxPacket) return std::nullopt;
    // Session has no further fields and doubles as the starting value that the TCP branch
    // replaces.
    M::ChannelOpenMessage message{M::ChannelOpenMessage::Session{}, *sender, *window, *maxPacket};
    if (*type == "session") return message;
    // Both types carry host, port, originator address and originator port in the same layout. What
    // the host means differs: the target to connect to for direct-tcpip, the listening address for
    // forwarded-tcpip.
    if (*type == "direct-tcpip" || *type == "forwarded-tcpip") {
        auto host = readSSHText(b);
        if (!host) return std::nullopt;
        auto port = readUInt32(b);
        if (!port) return std::nullopt;
        auto originatorIP = readSSHText(b);
        if (!originatorIP) return std::nullopt;
        auto originatorPort = readUInt32(b);
        if (!originatorPort) return std::nullopt;
        // Ports are 32 bits wide on the wire but 16 in the record. The test has to come before the
        // casts below, which keep only the low 16 bits: 65558 would become 22.
        if (*port > 65535 || *originatorPort > 65535) {
            throw WireSSHError::unknownPacketType("Invalid port values: " + std::to_string(*port) + " "
                                                  + std::to_string(*originatorPort));
        }
        auto address = SSHSocketAddress::make(*originatorIP, static_cast<std::uint16_t>(*originatorPort));
        if (*type == "direct-tcpip") {
            message.type = M::ChannelOpenMessage::DirectTCPIP{std::move(*host), static_cast<std::uint16_t>(*port), std::move(address)};
        } else {
            message.type = M::ChannelOpenMessage::ForwardedTCPIP{std::move(*host), static_cast<std::uint16_t>(*port), std::move(address)};
        }
        return message;
    }
    throw WireSSHError::unknownPacketType("Channel request with " + *type);
}

std::optional<M::ChannelOpenFailureMessage> readChannelOpenFailureMessage(ByteBuffer& b)
{
    auto recipient = readUInt32(b);
    // Same chaining as in the channel open: testing `code` also covers `recipient`.
    auto code = recipient ? readUInt32(b) : std::nullopt;
    if (!code) return std::nullopt;
    auto description = readSSHText(b);
    if (!description) return std::nullopt;
    auto language = readSSHText(b);
    if (!language) return std::nullopt;
    return M::ChannelOpenFailureMessage{*recipient, *code, std::move(*description), std::move(*language)};
}

// Reads the part common to channel requests, then the fields that the request name calls for. An
// unknown name is not a failure; it ends in the last branch with its data kept raw.
std::optional<M::ChannelRequestMessage> readChannelRequestMessage(ByteBuffer& b)
{
    using R = M::ChannelRequestMessage;
    auto recipient = readUInt32(b);
    if (!recipient) return std::nullopt;
    auto name = readSSHText(b);
    if (!name) return std::nullopt;
    auto wantReply = readSSHBoolean(b);
    if (!wantReply) return std::nullopt;
    // Shell is a starting value without fields; the branches below assign the type again,
    // including the one for "shell".
    R message{*recipient, R::Shell{}, *wantReply};

    auto text = [&]() { return readSSHText(b); };
    if (*name == "exec") {
        auto command = text();
        if (!command) return std::nullopt;
        message.type = R::Exec{std::move(*command)};
    } else if (*name == "exit-status") {
        auto status = readUInt32(b);
        if (!status) return std::nullopt;
        message.type = R::ExitStatus{*status};
    } else if (*name == "env") {
        auto variable = text();
        if (!variable) return std::nullopt;
        auto value = text();
        if (!value) return std::nullopt;
        message.type = R::Env{std::move(*variable), std::move(*value)};
    } else if (*name == "exit-signal") {
        // The signal name, the core-dump flag, the error text and the language are separate wire
        // fields. The flag sits between texts, so the reads cannot be grouped by type.
        auto signal = text();
        if (!signal) return std::nullopt;
        auto core = readSSHBoolean(b);
        if (!core) return std::nullopt;
        auto error = text();
        if (!error) return std::nullopt;
        auto language = text();
        if (!language) return std::nullopt;
        message.type = R::ExitSignal{std::move(*signal), *core, std::move(*error), std::move(*language)};
    } else if (*name == "pty-req") {
        auto term = text();
        if (!term) return std::nullopt;
        // Character width, row height, pixel width and pixel height, in that order. They are
        // collected in an array so that one loop can handle a failed read; the order of the
        // indices below carries the meaning.
        std::uint32_t sizes[4];
        for (auto& size : sizes) {
            auto value = readUInt32(b);
            if (!value) return std::nullopt;
            size = *value;
        }
        // The terminal modes are a list packed inside a string. Taking the string first bounds the
        // list, and the decoder then works on that piece only.
        auto modes = readSSHString(b);
        if (!modes) return std::nullopt;
        message.type = R::PtyReq{std::move(*term), sizes[0], sizes[1], sizes[2], sizes[3], readSSHTerminalModes(*modes)};
    } else if (*name == "shell") {
        message.type = R::Shell{};
    } else if (*name == "subsystem") {
        auto subsystem = text();
        if (!subsystem) return std::nullopt;
        message.type = R::Subsystem{std::move(*subsystem)};
    } else if (*name == "window-change") {
        // The same four sizes in the same order as in pty-req, without the terminal name and
        // modes.
        std::uint32_t sizes[4];
        for (auto& size : sizes) {
            auto value = readUInt32(b);
            if (!value) return std::nullopt;
            size = *value;
        }
        message.type = R::WindowChange{sizes[0], sizes[1], sizes[2], sizes[3]};
    } else if (*name == "xon-xoff") {
        auto canDo = readSSHBoolean(b);
        if (!canDo) return std::nullopt;
        message.type = R::XonXoff{*canDo};
    } else if (*name == "signal") {
        auto signal = text();
        if (!signal) return std::nullopt;
        message.type = R::Signal{std::move(*signal)};
    } else {
        // Name and remaining bytes are kept so the request can be refused by name or written
        // again; the want-reply flag was already stored above.
        message.type = R::Unknown{std::move(*name), restOf(b)};
    }
    return message;
}

// Picks the reader for a message number. There are three outcomes: a message, nullopt for a known
// number whose body does not parse, and ParsingError for a number not listed, which lets a caller
// treat an unknown message differently from a malformed one.
std::optional<M> readBody(std::uint8_t number, ByteBuffer& b)
{
    // Lifts an optional record of any message type into an optional SSHMessage, so the cases can
    // return a reader's result directly and nullopt survives the conversion.
    auto wrap = [](auto record) -> std::optional<M> {
        if (!record) return std::nullopt;
        return M(std::move(*record));
    };
    switch (number) {
    case 1: return wrap(readDisconnectMessage(b));
    case 2: {
        auto data = readSSHString(b);
        if (!data) return std::nullopt;
        return M::IgnoreMessage{std::move(*data)};
    }
    case 3: {
        auto sequence = readUInt32(b);
        if (!sequence) return std::nullopt;
        return M::UnimplementedMessage{*sequence};
    }
    case 4: return wrap(readDebugMessage(b));
    case 5:
    case 6: {
        auto service = readSSHText(b);
        if (!service) return std::nullopt;
        // Service request and service accept have the same body, a single name; the number alone
        // tells them apart.
        if (number == 5) return M::ServiceRequestMessage{std::move(*service)};
        return M::ServiceAcceptMessage{std::move(*service)};
    }
    case 20: return wrap(readKeyExchangeMessage(b));
    // NEWKEYS has no body, and neither do 52 and 82 below. These cases read nothing, so bytes
    // behind the number would stay in the buffer for the caller to notice.
    case 21: return M::NewKeysMessage{};
    case 30: {
        auto value = readSSHString(b);
        if (!value) return std::nullopt;
        return M::KeyExchangeECDHInitMessage{std::move(*value)};
    }
    case 31: return wrap(readKeyExchangeReplyMessage(b));
    case 50: return wrap(readUserAuthRequestMessage(b));
    case 51: return wrap(readUserAuthFailureMessage(b));
    case 52: return M::UserAuthSuccessMessage{};
    case 53: return wrap(readUserAuthBannerMessage(b));
    case 60: {
        // The same number serves PK_OK and INFO_REQUEST; the codec cannot know
        // which method is under way, so a body that is no PK_OK is read as an
        // INFO_REQUEST.
        try {
            // PK_OK is tried first because it is the stricter form: its first string must be one
            // of the listed key algorithms. An INFO_REQUEST starts with a free-form name, so it
            // normally fails that test with a throw. The second attempt needs the reader back at
            // the start of the body, after a nullopt as well as after a throw.
            auto pkok = rewindReaderOnFailure(b, [](ByteBuffer& body) { return readUserAuthPKOKMessage(body); });
            if (pkok) return M(std::move(*pkok));
        } catch (const std::exception&) {
        }
        // The last attempt is not guarded by the catch: a prompt count above 64 leaves this
        // function as an exception, while a body that ends early gives nullopt.
        return wrap(rewindReaderOnFailure(b, [](ByteBuffer& body) { return readUserAuthInfoRequestMessage(body); }));
    }
    case 61: return wrap(readUserAuthInfoResponseMessage(b));
    case 80: return wrap(readGlobalRequestMessage(b));
    // The reply does not say which request it answers, and its layout depends on that request. The
    // bytes are passed on raw for whoever sent the request to interpret.
    case 81: return M::RequestSuccessMessage{restOf(b)};
    case 82: return M::RequestFailureMessage{};
    case 90: return wrap(readChannelOpenMessage(b));
    case 91: {
        // Recipient channel, sender channel, initial window and maximum packet size. The recipient
        // is the channel number of the side that receives this message, the sender that of the
        // side confirming.
        std::uint32_t fields[4];
        for (auto& field : fields) {
            auto value = readUInt32(b);
            if (!value) return std::nullopt;
            field = *value;
        }
        return M::ChannelOpenConfirmationMessage{fields[0], fields[1], fields[2], fields[3]};
    }
    case 92: return wrap(readChannelOpenFailureMessage(b));
    case 93: {
        auto recipient = readUInt32(b);
        // As in the other chained reads, one test of `bytes` covers both fields.
        auto bytes = recipient ? readUInt32(b) : std::nullopt;
        if (!bytes) return std::nullopt;
        return M::ChannelWindowAdjustMessage{*recipient, *bytes};
    }
    case 94: {
        auto recipient = readUInt32(b);
        if (!recipient) return std::nullopt;
        auto data = readSSHString(b);
        if (!data) return std::nullopt;
        return M::ChannelDataMessage{*recipient, std::move(*data)};
    }
    case 95: {
        auto recipient = readUInt32(b);
        // The type code tells which stream the data belongs to. It is passed on without a check,
        // so codes unknown here still reach the channel.
        auto code = recipient ? readUInt32(b) : std::nullopt;
        if (!code) return std::nullopt;
        auto data = readSSHString(b);
        if (!data) return std::nullopt;
        return M::ChannelExtendedDataMessage{*recipient, *code, std::move(*data)};
    }
    case 96:
    case 97:
    case 99:
    case 100: {
        // EOF, close, success and failure consist of the recipient channel alone. They share the
        // read, and whatever is not 96, 97 or 99 at the end must be 100 because of the case
        // labels.
        auto recipient = readUInt32(b);
        if (!recipient) return std::nullopt;
        if (number == 96) return M::ChannelEOFMessage{*recipient};
        if (number == 97) return M::ChannelCloseMessage{*recipient};
        if (number == 99) return M::ChannelSuccessMessage{*recipient};
        return M::ChannelFailureMessage{*recipient};
    }
    case 98: return wrap(readChannelRequestMessage(b));
    // The exception carries the number, so the caller can report which message it could not
    // handle.
    default: throw M::ParsingError(number);
    }
}

// ---- writers --------------------------------------------------------------

std::size_t writeHostKeyString(ByteBuffer& b, const WireSSHPublicKey& key)
{
    // Wraps the encoded key as one string. An ssh-ed25519 key, for example, encodes to 4 + 11 + 4
    // + 32 = 51 bytes, and 51 is what the length field in front of it holds.
    return writeAsString(b, [&](ByteBuffer& out) { writeSSHHostKey(out, key); });
}

std::size_t writeSignatureString(ByteBuffer& b, const WireSSHSignature& signature)
{
    return writeAsString(b, [&](ByteBuffer& out) { writeSSHSignature(out, signature); });
}

// Appends the fields behind the message number and returns how many bytes they took; messages
// without fields return 0. The visit has no catch-all, so a new message type does not compile
// until it gets a case here.
std::size_t writeBody(ByteBuffer& b, const M& message)
{
    return std::visit(
        detail::Overloaded{
            [&](const M::VersionMessage&) -> std::size_t { return 0; },
            [&](const M::DisconnectMessage& m) {
                return writeUInt32(b, m.reason) + writeSSHString(b, m.description) + writeSSHString(b, m.tag);
            },
            [&](const M::IgnoreMessage& m) { return writeSSHBuffer(b, m.data); },
            [&](const M::UnimplementedMessage& m) { return writeUInt32(b, m.sequenceNumber); },
            [&](const M::DebugMessage& m) {
                return writeBool(b, m.alwaysDisplay) + writeSSHString(b, m.message) + writeSSHString(b, m.language);
            },
            [&](const M::ServiceRequestMessage& m) { return writeSSHString(b, m.service); },
            [&](const M::ServiceAcceptMessage& m) { return writeSSHString(b, m.service); },
            [&](const M::KeyExchangeMessage& m) {
                std::size_t n = b.writeImmutableBuffer(m.cookie);
                // Mirrors the pointer list in readKeyExchangeMessage; the two have to stay in the
                // same order.
                for (const auto* list : {&m.keyExchangeAlgorithms, &m.serverHostKeyAlgorithms,
                                         &m.encryptionAlgorithmsClientToServer, &m.encryptionAlgorithmsServerToClient,
                                         &m.macAlgorithmsClientToServer, &m.macAlgorithmsServerToClient,
                                         &m.compressionAlgorithmsClientToServer, &m.compressionAlgorithmsServerToClient,
                                         &m.languagesClientToServer, &m.languagesServerToClient}) {
                    n += writeSSHNameList(b, *list);
                }
                // The constant 0 fills the reserved field, and readKeyExchangeMessage refuses
                // anything else there.
                return n + writeBool(b, m.firstKexPacketFollows) + writeUInt32(b, 0);
            },
            [&](const M::NewKeysMessage&) -> std::size_t { return 0; },
            [&](const M::KeyExchangeECDHInitMessage& m) { return writeSSHBuffer(b, m.publicKey); },
            [&](const M::KeyExchangeECDHReplyMessage& m) {
                return writeHostKeyString(b, m.hostKey) + writeSSHBuffer(b, m.publicKey)
                    + writeSignatureString(b, m.signature);
            },
            [&](const M::UserAuthRequestMessage& m) {
                using U = M::UserAuthRequestMessage;
                std::size_t n = writeSSHString(b, m.username) + writeSSHString(b, m.service);
                return n + std::visit(
                    detail::Overloaded{
                        [&](const U::Password& p) {
                            // The false is the password-change flag, the one value that
                            // readUserAuthRequestMessage accepts.
                            return writeSSHString(b, "password") + writeBool(b, false) + writeSSHString(b, p.password);
                        },
                        [&](const U::KeyboardInteractive& k) {
                            return writeSSHString(b, "keyboard-interactive") + writeSSHString(b, "")
                                + writeSSHString(b, k.submethods);
                        },
                        [&](const U::None&) { return writeSSHString(b, "none"); },
                        [&](const U::PublicKey& p) {
                            const auto* known = std::get_if<U::KnownPublicKey>(&p.type);
                            // An UnknownPublicKey holds neither algorithm name nor blob, so there
                            // is nothing to build the message from. Such requests arise from
                            // reading; callers must not pass them on for writing.
                            WIRESSH_PRECONDITION(known, "a public-key request of an unknown algorithm cannot be written");
                            std::size_t written = writeSSHString(b, "publickey") + writeBool(b, known->signature.has_value())
                                + writeSSHString(b, known->publicKey.keyPrefix()) + writeHostKeyString(b, known->publicKey);
                            // Written only when present, in step with the flag above, which comes
                            // from the same optional. A query thus ends after the key.
                            if (known->signature) written += writeSignatureString(b, *known->signature);
                            return written;
                        },
                    },
                    m.method);
            },
            [&](const M::UserAuthFailureMessage& m) {
                return writeSSHNameList(b, m.authentications) + writeBool(b, m.partialSuccess);
            },
            [&](const M::UserAuthSuccessMessage&) -> std::size_t { return 0; },
            [&](const M::UserAuthBannerMessage& m) { return writeSSHString(b, m.message) + writeSSHString(b, m.languageTag); },
            [&](const M::UserAuthPKOKMessage& m) { return writeSSHString(b, m.key.keyPrefix()) + writeHostKeyString(b, m.key); },
            [&](const M::UserAuthInfoRequestMessage& m) {
                // Any count that fits is written, but readUserAuthInfoRequestMessage refuses more
                // than 64 prompts, so a longer list would not be readable by a peer that uses this
                // codec.
                std::size_t n = writeSSHString(b, m.name) + writeSSHString(b, m.instruction) + writeSSHString(b, m.language)
                    + writeUInt32(b, static_cast<std::uint32_t>(m.prompts.size()));
                for (const auto& prompt : m.prompts) n += writeSSHString(b, prompt.prompt) + writeBool(b, prompt.echo);
                return n;
            },
            [&](const M::UserAuthInfoResponseMessage& m) {
                std::size_t n = writeUInt32(b, static_cast<std::uint32_t>(m.responses.size()));
                for (const auto& response : m.responses) n += writeSSHString(b, response);
                return n;
            },
            [&](const M::GlobalRequestMessage& m) {
                using G = M::GlobalRequestMessage;
                return std::visit(
                    detail::Overloaded{
                        [&](const G::TcpipForward& r) {
                            return writeSSHString(b, "tcpip-forward") + writeBool(b, m.wantReply)
                                + writeSSHString(b, r.addressToBind) + writeUInt32(b, r.port);
                        },
                        [&](const G::CancelTcpipForward& r) {
                            return writeSSHString(b, "cancel-tcpip-forward") + writeBool(b, m.wantReply)
                                + writeSSHString(b, r.addressToBind) + writeUInt32(b, r.port);
                        },
                        [&](const G::Unknown& r) {
                            // The data goes out without a length field of its own, just as restOf
                            // took it in; a length here would change the request.
                            return writeSSHString(b, r.name) + writeBool(b, m.wantReply) + b.writeImmutableBuffer(r.data);
                        },
                    },
                    m.type);
            },
            [&](const M::RequestSuccessMessage& m) { return b.writeImmutableBuffer(m.buffer); },
            [&](const M::RequestFailureMessage&) -> std::size_t { return 0; },
            [&](const M::ChannelOpenMessage& m) {
                using C = M::ChannelOpenMessage;
                // The last name is the fallback for whatever is neither Session nor DirectTCPIP. A
                // further channel type in the variant would compile and be sent as forwarded-tcpip
                // unless this line is extended.
                const char* name = std::holds_alternative<C::Session>(m.type) ? "session"
                    : std::holds_alternative<C::DirectTCPIP>(m.type)          ? "direct-tcpip"
                                                                              : "forwarded-tcpip";
                std::size_t n = writeSSHString(b, name) + writeUInt32(b, m.senderChannel)
                    + writeUInt32(b, m.initialWindowSize) + writeUInt32(b, m.maximumPacketSize);
                // Shared by both TCP types, whose fields have different names but the same layout.
                // Ports are 16 bits wide in the records and are widened to the 32-bit fields the
                // wire uses.
                auto tcp = [&](const std::string& host, std::uint16_t port, const SSHSocketAddress& originator) {
                    return writeSSHString(b, host) + writeUInt32(b, port) + writeSSHString(b, originator.ipAddress)
                        + writeUInt32(b, originator.port);
                };
                // At most one of these two tests matches, and for a session neither does, so its
                // message ends after the common fields.
                if (const auto* d = std::get_if<C::DirectTCPIP>(&m.type)) n += tcp(d->hostToConnectTo, d->portToConnectTo, d->originatorAddress);
                if (const auto* f = std::get_if<C::ForwardedTCPIP>(&m.type)) n += tcp(f->hostListening, f->portListening, f->originatorAddress);
                return n;
            },
            [&](const M::ChannelOpenConfirmationMessage& m) {
                return writeUInt32(b, m.recipientChannel) + writeUInt32(b, m.senderChannel)
                    + writeUInt32(b, m.initialWindowSize) + writeUInt32(b, m.maximumPacketSize);
            },
            [&](const M::ChannelOpenFailureMessage& m) {
                return writeUInt32(b, m.recipientChannel) + writeUInt32(b, m.reasonCode)
                    + writeSSHString(b, m.description) + writeSSHString(b, m.language);
            },
            [&](const M::ChannelWindowAdjustMessage& m) { return writeUInt32(b, m.recipientChannel) + writeUInt32(b, m.bytesToAdd); },
            [&](const M::ChannelDataMessage& m) { return writeUInt32(b, m.recipientChannel) + writeSSHBuffer(b, m.data); },
            [&](const M::ChannelExtendedDataMessage& m) {
                return writeUInt32(b, m.recipientChannel) + writeUInt32(b, m.dataTypeCode) + writeSSHBuffer(b, m.data);
            },
            [&](const M::ChannelEOFMessage& m) { return writeUInt32(b, m.recipientChannel); },
            [&](const M::ChannelCloseMessage& m) { return writeUInt32(b, m.recipientChannel); },
            [&](const M::ChannelSuccessMessage& m) { return writeUInt32(b, m.recipientChannel); },
            [&](const M::ChannelFailureMessage& m) { return writeUInt32(b, m.recipientChannel); },
            [&](const M::ChannelRequestMessage& m) {
                using R = M::ChannelRequestMessage;
                std::size_t n = writeUInt32(b, m.recipientChannel);
                // Covers the request name and the want-reply flag, which every request type needs,
                // and returns the bytes both took so it can be summed with the rest.
                auto header = [&](std::string_view name) { return writeSSHString(b, name) + writeBool(b, m.wantReply); };
                return n + std::visit(
                    detail::Overloaded{
                        [&](const R::Env& r) { return header("env") + writeSSHString(b, r.name) + writeSSHString(b, r.value); },
                        [&](const R::Exec& r) { return header("exec") + writeSSHString(b, r.command); },
                        [&](const R::ExitStatus& r) { return header("exit-status") + writeUInt32(b, r.exitStatus); },
                        [&](const R::ExitSignal& r) {
                            return header("exit-signal") + writeSSHString(b, r.signalName) + writeBool(b, r.coreDumped)
                                + writeSSHString(b, r.errorMessage) + writeSSHString(b, r.language);
                        },
                        [&](const R::PtyReq& r) {
                            std::size_t w = header("pty-req") + writeSSHString(b, r.termVariable) + writeUInt32(b, r.characterWidth)
                                + writeUInt32(b, r.rowHeight) + writeUInt32(b, r.pixelWidth) + writeUInt32(b, r.pixelHeight);
                            // The mode list has a variable size, so its length is settled by
                            // writeAsString after it was written; the reader takes it back as one
                            // string.
                            return w + writeAsString(b, [&](ByteBuffer& out) { writeSSHTerminalModes(out, r.terminalModes); });
                        },
                        [&](const R::Subsystem& r) { return header("subsystem") + writeSSHString(b, r.subsystem); },
                        [&](const R::WindowChange& r) {
                            return header("window-change") + writeUInt32(b, r.characterWidth) + writeUInt32(b, r.rowHeight)
                                + writeUInt32(b, r.pixelWidth) + writeUInt32(b, r.pixelHeight);
                        },
                        [&](const R::XonXoff& r) { return header("xon-xoff") + writeBool(b, r.clientCanDo); },
                        [&](const R::Signal& r) { return header("signal") + writeSSHString(b, r.signalName); },
                        [&](const R::Shell&) { return header("shell"); },
                        [&](const R::Unknown& r) { return header(r.name) + b.writeImmutableBuffer(r.data); },
                    },
                    m.type);
            },
            [&](const M::UnrecognizedMessage&) -> std::size_t {
                // An unrecognized message records only a number and a sequence number, not the
                // body, so it cannot be reproduced. The return after it gives the lambda the value
                // its return type asks for.
                WIRESSH_PRECONDITION(false, "an unrecognized message cannot be written");
                return 0;
            },
        },
        message.value);
}

// ---- description ------------------------------------------------------------

// The length of a character that changes text direction (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069) or is a C1 control (U+0080 to U+009F) at the start of `rest`, or 0.
std::size_t unsafeSequenceLength(std::string_view rest)
{
    // Yields 0 beyond the end of the text. None of the patterns below contains a 0, so a sequence
    // cut short at the end does not match and nothing is read out of range.
    const auto byte = [&](std::size_t i) { return i < rest.size() ? static_cast<unsigned char>(rest[i]) : 0u; };
    if (byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;
    if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
    // Example: U+202E, which reverses the text after it, is E2 80 AE in UTF-8; its last byte lies
    // in AA to AE, so the result is 3.
    if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F || (byte(2) >= 0xAA && byte(2) <= 0xAE)))
        return 3;
    if (byte(0) == 0xE2 && byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;
    return 0;
}

// Texts from the peer end up in error descriptions, which the terminal and the log show: keep them short and
// show control and direction-changing characters as escapes instead of letting them act.
std::string quoted(std::string_view text)
{
    // Counts bytes of the input, not of the output, where an escaped byte takes four characters. A
    // sequence that starts at byte 511 is still escaped whole, so slightly more than 512 bytes can
    // be shown.
    constexpr std::size_t limit = 512;
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    std::size_t i = 0;
    std::size_t shown = 0;
    while (i < text.size() && shown < limit) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = unsafeSequenceLength(text.substr(i));
        // ASCII control characters and DEL are single bytes that unsafeSequenceLength does not
        // report, so they are added here. Line breaks fall under this too, which keeps a
        // description on one line.
        if (c < 0x20 || c == 0x7F) length = 1;
        if (length > 0) {
            // Each byte of the sequence becomes its own escape: ESC turns into \x1b, and U+202E
            // into \xe2\x80\xae.
            for (std::size_t k = 0; k < length; ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                out += "\\x";
                out += hex[b >> 4];
                out += hex[b & 0xF];
            }
            i += length;
            shown += length;
            continue;
        }
        // Other bytes are copied unchanged, so ordinary UTF-8 text passes one byte at a time and
        // stays readable.
        out += static_cast<char>(c);
        ++i;
        ++shown;
    }
    if (i < text.size()) {
        // Cut on a character boundary, never inside a UTF-8 sequence.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        // The loop above removed trailing continuation bytes; this removes the lead byte they
        // belonged to. A euro sign (E2 82 AC) starting at byte 510 gets E2 82 copied before the
        // limit; 82 goes in the loop and E2 here. ASCII characters and the digits of an escape are
        // below 0x80 and stay.
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
        // States the size of the whole text, not of the hidden part: 600 ASCII characters show the
        // first 512 and then "600 bytes".
        out += "\u2026 (" + std::to_string(text.size()) + " bytes)";
    }
    return out + "\"";
}

// Each name is quoted separately, so a name that contains a comma or bracket still shows where it
// begins and ends. An empty list gives [].
std::string joined(const std::vector<std::string>& names)
{
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + quoted(names[i]);
    return out + "]";
}

// Stands in for contents that are binary or must not be shown.
std::string bytesCount(std::size_t n) { return std::to_string(n) + " bytes"; }

} // namespace

// Gives the wire number by looking up the position of the held alternative in the variant.
std::uint8_t SSHMessage::number() const noexcept
{
    // Indexed by the variant's order: inserting or moving an alternative there needs the same
    // change here, or messages go out under a wrong number. 60 appears twice, at 15 for PK_OK and
    // at 16 for INFO_REQUEST. The first 0 belongs to the identification text, which has no number
    // and is written without one.
    static constexpr std::uint8_t numbers[] = {0,  1,  2,  3,  4,  5,  6,  20, 21, 30, 31, 50, 51, 52, 53, 60, 60,
                                               61, 80, 81, 82, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 0};
    // An unrecognized message knows its number only from the packet it came in, so it is answered
    // before the table; the 0 at the table's end is never returned.
    if (const auto* unrecognized = std::get_if<UnrecognizedMessage>(&value)) return unrecognized->number;
    return numbers[value.index()];
}

// Builds the text for errors and logs. Free text received from the peer goes through quoted, and
// binary or secret contents appear as sizes. Keep to both rules when adding a field, because the
// output reaches the terminal as it is.
std::string SSHMessage::description() const
{
    std::ostringstream out;
    std::visit(
        detail::Overloaded{
            [&](const VersionMessage& m) { out << "version(" << quoted(m.text) << ")"; },
            [&](const DisconnectMessage& m) {
                out << "DisconnectMessage(reason: " << m.reason << ", description: " << quoted(m.description)
                    << ", tag: " << quoted(m.tag) << ")";
            },
            [&](const IgnoreMessage& m) { out << "IgnoreMessage(data: " << bytesCount(m.data.readableBytes()) << ")"; },
            [&](const UnimplementedMessage& m) { out << "UnimplementedMessage(sequenceNumber: " << m.sequenceNumber << ")"; },
            [&](const DebugMessage& m) {
                out << "DebugMessage(alwaysDisplay: " << (m.alwaysDisplay ? "true" : "false")
                    << ", message: " << quoted(m.message) << ", language: " << quoted(m.language) << ")";
            },
            [&](const ServiceRequestMessage& m) { out << "ServiceRequestMessage(service: " << quoted(m.service) << ")"; },
            [&](const ServiceAcceptMessage& m) { out << "ServiceAcceptMessage(service: " << quoted(m.service) << ")"; },
            [&](const KeyExchangeMessage& m) {
                // The cookie, the compression lists and the language lists are left out; the lists
                // shown are those for key exchange, host keys, encryption and MACs.
                out << "KeyExchangeMessage(keyExchangeAlgorithms: " << joined(m.keyExchangeAlgorithms)
                    << ", serverHostKeyAlgorithms: " << joined(m.serverHostKeyAlgorithms)
                    << ", encryptionAlgorithmsClientToServer: " << joined(m.encryptionAlgorithmsClientToServer)
                    << ", encryptionAlgorithmsServerToClient: " << joined(m.encryptionAlgorithmsServerToClient)
                    << ", macAlgorithmsClientToServer: " << joined(m.macAlgorithmsClientToServer)
                    << ", macAlgorithmsServerToClient: " << joined(m.macAlgorithmsServerToClient)
                    << ", firstKexPacketFollows: " << (m.firstKexPacketFollows ? "true" : "false") << ")";
            },
            [&](const NewKeysMessage&) { out << "newKeys"; },
            [&](const KeyExchangeECDHInitMessage& m) {
                out << "KeyExchangeECDHInitMessage(publicKey: " << bytesCount(m.publicKey.readableBytes()) << ")";
            },
            [&](const KeyExchangeECDHReplyMessage& m) {
                out << "KeyExchangeECDHReplyMessage(hostKey: " << m.hostKey.keyPrefix()
                    << ", publicKey: " << bytesCount(m.publicKey.readableBytes()) << ")";
            },
            [&](const UserAuthRequestMessage& m) {
                out << "UserAuthRequestMessage(username: " << quoted(m.username) << ", service: " << quoted(m.service)
                    << ", method: ";
                std::visit(detail::Overloaded{
                               [&](const UserAuthRequestMessage::Password& p) {
                                   // The size only: the password itself must not reach a log.
                                   out << "password(" << bytesCount(p.password.size()) << ")";
                               },
                               [&](const UserAuthRequestMessage::KeyboardInteractive& k) {
                                   out << "keyboardInteractive(submethods: " << quoted(k.submethods) << ")";
                               },
                               [&](const UserAuthRequestMessage::None&) { out << "none"; },
                               [&](const UserAuthRequestMessage::PublicKey& p) {
                                   // Distinguishes a mere query from a login attempt by the word
                                   // "signed"; for an unknown key there is no name left to show.
                                   if (const auto* known = std::get_if<UserAuthRequestMessage::KnownPublicKey>(&p.type)) {
                                       out << "publicKey(" << known->publicKey.keyPrefix()
                                           << (known->signature ? ", signed" : "") << ")";
                                   } else {
                                       out << "publicKey(unknown)";
                                   }
                               },
                           },
                           m.method);
                out << ")";
            },
            [&](const UserAuthFailureMessage& m) {
                out << "UserAuthFailureMessage(authentications: " << joined(m.authentications)
                    << ", partialSuccess: " << (m.partialSuccess ? "true" : "false") << ")";
            },
            [&](const UserAuthSuccessMessage&) { out << "userAuthSuccess"; },
            [&](const UserAuthBannerMessage& m) {
                out << "UserAuthBannerMessage(message: " << quoted(m.message) << ", languageTag: " << quoted(m.languageTag) << ")";
            },
            [&](const UserAuthPKOKMessage& m) { out << "UserAuthPKOKMessage(key: " << m.key.keyPrefix() << ")"; },
            [&](const UserAuthInfoRequestMessage& m) {
                // Prompts are counted, not shown; the instruction and the language are left out.
                out << "UserAuthInfoRequestMessage(name: " << quoted(m.name) << ", prompts: " << m.prompts.size() << ")";
            },
            [&](const UserAuthInfoResponseMessage& m) {
                out << "UserAuthInfoResponseMessage(responses: [";
                // Responses often are passwords or one-time codes, so each is represented by its
                // size, as the password above.
                for (std::size_t i = 0; i < m.responses.size(); ++i) out << (i ? ", " : "") << bytesCount(m.responses[i].size());
                out << "])";
            },
            [&](const GlobalRequestMessage& m) {
                out << "GlobalRequestMessage(wantReply: " << (m.wantReply ? "true" : "false") << ", type: ";
                std::visit(detail::Overloaded{
                               [&](const GlobalRequestMessage::TcpipForward& r) { out << "tcpipForward(" << quoted(r.addressToBind) << ", " << r.port << ")"; },
                               [&](const GlobalRequestMessage::CancelTcpipForward& r) { out << "cancelTcpipForward(" << quoted(r.addressToBind) << ", " << r.port << ")"; },
                               [&](const GlobalRequestMessage::Unknown& r) { out << "unknown(" << quoted(r.name) << ")"; },
                           },
                           m.type);
                out << ")";
            },
            [&](const RequestSuccessMessage& m) { out << "RequestSuccessMessage(buffer: " << bytesCount(m.buffer.readableBytes()) << ")"; },
            [&](const RequestFailureMessage&) { out << "requestFailure"; },
            [&](const ChannelOpenMessage& m) {
                out << "ChannelOpenMessage(type: "
                    << (std::holds_alternative<ChannelOpenMessage::Session>(m.type) ? "session"
                        : std::holds_alternative<ChannelOpenMessage::DirectTCPIP>(m.type) ? "directTCPIP" : "forwardedTCPIP")
                    << ", senderChannel: " << m.senderChannel << ", initialWindowSize: " << m.initialWindowSize
                    << ", maximumPacketSize: " << m.maximumPacketSize << ")";
            },
            [&](const ChannelOpenConfirmationMessage& m) {
                out << "ChannelOpenConfirmationMessage(recipientChannel: " << m.recipientChannel << ", senderChannel: "
                    << m.senderChannel << ", initialWindowSize: " << m.initialWindowSize << ", maximumPacketSize: "
                    << m.maximumPacketSize << ")";
            },
            [&](const ChannelOpenFailureMessage& m) {
                out << "ChannelOpenFailureMessage(recipientChannel: " << m.recipientChannel << ", reasonCode: " << m.reasonCode
                    << ", description: " << quoted(m.description) << ")";
            },
            [&](const ChannelWindowAdjustMessage& m) {
                out << "ChannelWindowAdjustMessage(recipientChannel: " << m.recipientChannel << ", bytesToAdd: " << m.bytesToAdd << ")";
            },
            [&](const ChannelDataMessage& m) {
                out << "ChannelDataMessage(recipientChannel: " << m.recipientChannel << ", data: " << bytesCount(m.data.readableBytes()) << ")";
            },
            [&](const ChannelExtendedDataMessage& m) {
                out << "ChannelExtendedDataMessage(recipientChannel: " << m.recipientChannel << ", dataTypeCode: " << m.dataTypeCode
                    << ", data: " << bytesCount(m.data.readableBytes()) << ")";
            },
            [&](const ChannelEOFMessage& m) { out << "ChannelEOFMessage(recipientChannel: " << m.recipientChannel << ")"; },
            [&](const ChannelCloseMessage& m) { out << "ChannelCloseMessage(recipientChannel: " << m.recipientChannel << ")"; },
            [&](const ChannelSuccessMessage& m) { out << "ChannelSuccessMessage(recipientChannel: " << m.recipientChannel << ")"; },
            [&](const ChannelFailureMessage& m) { out << "ChannelFailureMessage(recipientChannel: " << m.recipientChannel << ")"; },
            [&](const ChannelRequestMessage& m) {
                // Indexed by the position in the request type's variant, like the table in
                // number(): a new or moved alternative has to be matched here, since the compiler
                // does not notice a wrong order.
                static constexpr const char* names[] = {"env", "exec", "exitStatus", "exitSignal", "ptyReq", "subsystem",
                                                        "windowChange", "xonXoff", "signal", "shell", "unknown"};
                out << "ChannelRequestMessage(recipientChannel: " << m.recipientChannel << ", type: " << names[m.type.index()]
                    << ", wantReply: " << (m.wantReply ? "true" : "false") << ")";
            },
            [&](const UnrecognizedMessage& m) {
                // Without the cast an eight-bit number would be streamed as a character, and 65
                // would appear as the letter A.
                out << "unrecognized(number: " << int(m.number) << ", sequenceNumber: " << m.sequenceNumber << ")";
            },
        },
        value);
    return out.str();
}

// Reads one message from an already unpacked payload: the number selects the layout, the rest is
// the body. An empty buffer or an unreadable body gives nullopt, an unknown number throws
// ParsingError. Bytes behind the last field are not looked at, so a caller that wants none left
// over has to test for that itself.
std::optional<SSHMessage> readSSHMessage(ByteBuffer& buffer)
{
    auto number = buffer.readInteger<std::uint8_t>();
    if (!number) return std::nullopt;
    return rewindReaderOnFailure(buffer, [&](ByteBuffer& body) { return readBody(*number, body); });
}

// Appends one message to `buffer` and returns the number of bytes added. Packet length, padding
// and encryption are not part of this; they belong to the packet layer around it.
std::size_t writeSSHMessage(ByteBuffer& buffer, const SSHMessage& message)
{
    // The identification text is exchanged before the binary protocol starts and is a plain line
    // without a number, so it leaves here and does not reach writeBody's VersionMessage case.
    if (const auto* version = message.getIf<SSHMessage::VersionMessage>()) {
        return buffer.writeString(version->text) + buffer.writeString("\r\n");
    }
    // Goes through number(), so the byte on the wire and the value reported elsewhere come from
    // the same table.
    const std::size_t numberBytes = buffer.writeInteger<std::uint8_t>(message.number());
    return numberBytes + writeBody(buffer, message);
}

} // namespace wiressh
