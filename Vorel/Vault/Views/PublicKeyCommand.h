#pragma once

#include <QString>

#include <optional>

namespace vorel {

// The shell command that installs an OpenSSH public key for the account a
// terminal is logged in to. It is typed into whatever login shell that is
// (sh, bash, zsh, fish, csh, tcsh), so it hands one single-quoted script to
// sh -c and keeps everything that any of those shells would read specially
// out of the quotes: every byte of the key line outside letters, digits and
// a few plain signs is written as an octal escape of printf.
namespace PublicKeyCommand {

// Whether the text is exactly one public key line: a key type (ssh-, ecdsa-
// or sk-), its base64 blob naming the same type, and an optional comment of
// printable characters (UTF-8 allowed, no control characters).
bool isSingleKeyLine(const QString& line);
// The command, without a line end: makes ~/.ssh (700), adds a line feed to
// authorized_keys when its last line lacks one, appends the line and makes
// the file 600. Nothing when the text is not one key line.
std::optional<QString> appendToAuthorizedKeys(const QString& publicKeyLine);

} // namespace PublicKeyCommand

} // namespace vorel
