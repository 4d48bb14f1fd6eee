/*
 * Writes a password-check result as one or two lines of text and reads it back. Both directions
 * take the result names from nameOf, so they cannot drift apart, and the parser accepts only
 * complete answers.
 */
#include "PamCheck/PamCheckAnswer.h"

namespace vorel {

namespace {

std::string_view nameOf(PamCheckResult result)
{
    switch (result) {
    case PamCheckResult::authenticated:
        return "authenticated";
    case PamCheckResult::refused:
        return "refused";
    case PamCheckResult::unavailable:
        break;
    }
    return "unavailable";
}

std::optional<PamCheckResult> resultNamed(std::string_view name)
{
    for (const PamCheckResult result :
         {PamCheckResult::authenticated, PamCheckResult::refused, PamCheckResult::unavailable}) {
        if (name == nameOf(result))
            return result;
    }
    return std::nullopt;
}

} // namespace

std::string formatPamCheckAnswer(const PamCheckAnswer& answer)
{
    std::string text(nameOf(answer.result));
    text += '\n';
    if (answer.note.empty())
        return text;
    // Room for the note and its line break.
    const std::size_t room = pamCheckMaxAnswerBytes - text.size() - 1;
    // After "refused" and its line break, 8 bytes, 4087 remain for the note.
    std::string note = answer.note.substr(0, room);
    // A line break left in the note would look like a further line, which parsePamCheckAnswer
    // rejects.
    for (char& c : note) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return text + note + '\n';
}

std::optional<PamCheckAnswer> parsePamCheckAnswer(std::string_view text)
{
    // The final line break marks a complete answer; without it the text may have been cut off.
    if (text.empty() || text.size() > pamCheckMaxAnswerBytes || text.back() != '\n')
        return std::nullopt;
    text.remove_suffix(1);
    const std::size_t firstEnd = text.find('\n');
    const std::optional<PamCheckResult> result = resultNamed(text.substr(0, firstEnd));
    if (!result)
        return std::nullopt;
    PamCheckAnswer answer{*result, {}};
    if (firstEnd == std::string_view::npos)
        return answer;
    const std::string_view note = text.substr(firstEnd + 1);
    // An empty second line is refused too, since formatPamCheckAnswer leaves an empty note out
    // altogether.
    if (note.empty() || note.find('\n') != std::string_view::npos)
        return std::nullopt;
    answer.note = std::string(note);
    return answer;
}

} // namespace vorel
