/*
 * Opens the settings under a fixed organization and application name.
 */
#include "Core/ConnectionDefaults.h"

namespace vorel {

std::unique_ptr<QSettings> connectionDefaults()
{
    return std::make_unique<QSettings>(QStringLiteral("Vorel"), QStringLiteral("Vorel"));
}

} // namespace vorel
