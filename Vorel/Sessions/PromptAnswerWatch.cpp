/*
 * Recognises a password prompt in output for a limited time after arm(). The deadline doubles as
 * the armed flag: a match, or the first output past it, clears it, so one arm() yields at most one
 * match.
 */
#include "Sessions/PromptAnswerWatch.h"

#include <QStringList>

namespace vorel {

namespace {
constexpr int tailLength = 160;
constexpr auto window = std::chrono::seconds(15);
} // namespace

bool PromptAnswerWatch::looksLikePasswordPrompt(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.endsWith(QLatin1Char(':'))) return false;
    const QStringList pieces = trimmed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return !pieces.isEmpty() && pieces.back().toLower().contains(QLatin1String("password"));
}

void PromptAnswerWatch::arm()
{
    tail_.clear();
    deadline_ = clock_.now() + window;
}

bool PromptAnswerWatch::promptSeen(const QString& text)
{
    if (!deadline_) return false;
    if (clock_.now() > *deadline_) {
        deadline_.reset();
        return false;
    }
    // Joined to the end of earlier output, so "Pass" followed by "word: " still matches.
    tail_ = tail_.right(tailLength) + text;
    if (!looksLikePasswordPrompt(tail_)) return false;
    deadline_.reset();
    return true;
}

} // namespace vorel
