#include "Services/VorelUpdater.h"

#include "Core/UserDefaults.h"

namespace vorel {

VorelUpdater& VorelUpdater::shared()
{
    static VorelUpdater updater;
    return updater;
}

void VorelUpdater::applyAutoUpdate()
{
    m_automaticallyDownloadsUpdates = UserDefaults::boolValue(QStringLiteral("vorel.autoUpdate"));
}

} // namespace vorel
