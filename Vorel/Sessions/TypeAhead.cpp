/*
 * Works out which keys typed during a running command the shell has drawn again at its new prompt.
 * A prompt start stores the keys and an anchor, a prompt end moves the anchor, and the two queries
 * compare the text drawn since the anchor with the keys, both without spaces, then return keys
 * with their spacing kept.
 */
#include "Sessions/TypeAhead.h"

#include "Terminal/TerminalEngine.h"

namespace vorel {

void TypeAhead::promptStarted(const TerminalEngine& terminal, const QString& keys, bool edited)
{
    keys_.reset();
    if (keys.isEmpty()) return;
    keys_ = keys;
    edited_ = edited;
    anchor_ = TerminalPlace::cursor(terminal);
    afterPrompt_ = false;
}

void TypeAhead::promptEnded(const TerminalEngine& terminal)
{
    // A second prompt end must not move the anchor past keys already drawn.
    if (!keys_ || afterPrompt_) return;
    anchor_ = TerminalPlace::cursor(terminal);
    afterPrompt_ = true;
}

QString TypeAhead::tail(qsizetype count) const
{
    const QString& keys = *keys_;
    qsizetype at = keys.size();
    // Spaces are stepped over uncounted: for "ab c" and a count of 2 the result is "b c".
    while (count > 0 && at > 0)
        if (!keys[--at].isSpace()) --count;
    return keys.mid(at);
}

std::optional<QString> TypeAhead::drawnWhole(const TerminalEngine& terminal) const
{
    if (!keys_) return std::nullopt;
    const QString wanted = withoutSpace(*keys_);
    const auto drawn = textSince(terminal, anchor_, rowsFor(terminal, wanted));
    if (!drawn || wanted.isEmpty()) return std::nullopt;
    // After the prompt's end only the keys are drawn; without it the prompt
    // comes first.
    const bool whole = afterPrompt_ ? *drawn == wanted : drawn->endsWith(wanted);
    if (!whole) return std::nullopt;
    return keys_;
}

QString TypeAhead::drawnTail(const TerminalEngine& terminal) const
{
    if (!keys_) return {};
    const QString wanted = withoutSpace(*keys_);
    const auto drawn = textSince(terminal, anchor_, rowsFor(terminal, wanted));
    qsizetype count = 0;
    if (drawn && !drawn->isEmpty()) {
        if (afterPrompt_) {
            // Past the prompt's end the drawn text must itself be a tail of the keys; one extra
            // character gives no match.
            if (wanted.endsWith(*drawn)) count = drawn->size();
        } else {
            // Prompt text may come first here, so the longest tail is tried first: with keys "Zls"
            // and "$ls" drawn, k = 3 fails and k = 2 gives "ls".
            for (qsizetype k = wanted.size(); k > 0; --k) {
                if (drawn->endsWith(QStringView(wanted).right(k))) {
                    count = k;
                    break;
                }
            }
        }
    }
    return count > 0 ? tail(count) : QString();
}

} // namespace vorel
