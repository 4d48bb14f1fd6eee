#pragma once

namespace vorel {

// Where a chunk of bytes sent towards the host came from. Every send carries
// exactly one, so that the session can decide what it tracks, records and
// broadcasts: the terminal's own replies must never land in the history, and
// a vault secret must never reach the line buffer or other sessions.
enum class SendOrigin {
    user,        // typed or pasted by the user
    command,     // sent by the application on the user's behalf (run command, suggestion, clear screen)
    broadcast,   // a copy of another session's input
    vaultSecret, // a secret typed in from the vault
    reply,       // the terminal answering the host (device status, attributes, mouse-less queries)
};

} // namespace vorel
