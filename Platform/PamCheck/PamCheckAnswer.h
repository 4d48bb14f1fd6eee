#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorel {

// The outcome of one password check. `refused` is a wrong password (or an
// account PAM turns away); `unavailable` means the check could not be made.
enum class PamCheckResult { authenticated, refused, unavailable };

// What one check came to, and what the log should say about it (empty when
// nothing beyond the result).
struct PamCheckAnswer {
    PamCheckResult result = PamCheckResult::unavailable;
    std::string note;
};

// The password-check program reads the password from its standard input up
// to its end, and takes no more than this: more is refused unread. PAM itself
// takes no answer longer than 512 bytes, and this much still goes down a pipe
// in one write that nothing can split.
inline constexpr std::size_t pamCheckMaxPasswordBytes = 4096;
// The program's whole answer is no longer than this.
inline constexpr std::size_t pamCheckMaxAnswerBytes = 4096;

// The answer as the program writes it: the result's name on one line, then
// the note on one line when there is one. A note is cut to fit the answer's
// size and has its line breaks replaced by spaces.
std::string formatPamCheckAnswer(const PamCheckAnswer& answer);

// Reads what the program wrote; nothing when it is not a whole answer (cut
// short, too long, an unknown result or lines after the note).
std::optional<PamCheckAnswer> parsePamCheckAnswer(std::string_view text);

} // namespace vorel
