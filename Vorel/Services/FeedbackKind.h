#pragma once

#include <QString>

namespace vorel {

// Why a report is written: on request, or offered after an unclean quit.
enum class FeedbackKind { feedback, crash }; // raw values "feedback", "crash"

inline QString feedbackKindRawValue(FeedbackKind kind)
{
    return kind == FeedbackKind::crash ? QStringLiteral("crash") : QStringLiteral("feedback");
}

} // namespace vorel
