/*
 * Splits a code in the middle so it reads more easily.
 */
#include "Vault/Views/GroupedCode.h"

namespace vorel {

QString groupedCode(const QString& code)
{
    if (code.size() != 6) return code;
    return code.left(3) + QLatin1Char(' ') + code.right(3);
}

} // namespace vorel
