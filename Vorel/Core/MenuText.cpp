/*
 * Doubles each ampersand, so "R&D" becomes "R&&D".
 */
#include "Core/MenuText.h"

namespace vorel {

QString plainMenuText(const QString& text)
{
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace vorel
