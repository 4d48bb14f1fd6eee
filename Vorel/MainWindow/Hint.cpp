/*
 * Maps tips to their stored names and back, and reads from the user defaults whether one was
 * dismissed.
 */
#include "MainWindow/Hint.h"

#include "Core/UserDefaults.h"

namespace vorel::Hints {

QString rawValue(Hint hint)
{
    switch (hint) {
    case Hint::rdpFullScreen: return QStringLiteral("rdpFullScreen");
    case Hint::tabTearOff: return QStringLiteral("tabTearOff");
    }
    return {};
}

std::optional<Hint> fromRawValue(const QString& text)
{
    // A new tip must join this list too, or its own name finds nothing here.
    for (const Hint hint : {Hint::rdpFullScreen, Hint::tabTearOff})
        if (text == rawValue(hint)) return hint;
    return std::nullopt;
}

QString defaultsKey(Hint hint)
{
    return QStringLiteral("vorel.hint.") + rawValue(hint) + QStringLiteral(".1.4.3");
}

bool dismissed(Hint hint)
{
    return UserDefaults::storedBool(defaultsKey(hint)).value_or(false);
}

} // namespace vorel::Hints
