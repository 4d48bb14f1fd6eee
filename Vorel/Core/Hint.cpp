/*
 * Gives each tip a fixed text, builds its settings key from that text and stores dismissal as a
 * boolean there.
 */
#include "Core/Hint.h"

#include "Core/UserDefaults.h"

namespace vorel::Hints {

QString rawValue(Hint hint)
{
    return hint == Hint::rdpFullScreen ? QStringLiteral("rdpFullScreen") : QStringLiteral("tabTearOff");
}

std::optional<Hint> fromRawValue(const QString& text)
{
    // A new tip must be added here and in rawValue, whose fallback is "tabTearOff".
    for (Hint hint : {Hint::rdpFullScreen, Hint::tabTearOff}) {
        if (text == rawValue(hint))
            return hint;
    }
    return std::nullopt;
}

QString defaultsKey(Hint hint)
{
    return QStringLiteral("vorel.hint.") + rawValue(hint) + QStringLiteral(".1.4.3");
}

bool isDismissed(Hint hint)
{
    return UserDefaults::boolValue(defaultsKey(hint));
}

void dismiss(Hint hint)
{
    UserDefaults::setValue(defaultsKey(hint), true);
}

} // namespace vorel::Hints
