#pragma once

#include <QObject>

namespace vorel {

// The one updater of the process, created on first use.
class VorelUpdater : public QObject {
    Q_OBJECT

public:
    static VorelUpdater& shared();

    // Follows the "vorel.autoUpdate" setting (off when absent).
    void applyAutoUpdate();
    bool automaticallyDownloadsUpdates() const { return m_automaticallyDownloadsUpdates; }

private:
    VorelUpdater() = default;
    bool m_automaticallyDownloadsUpdates = false;
};

} // namespace vorel
