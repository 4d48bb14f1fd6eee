#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QFileDialog;
class QWidget;

namespace vorel {

class VaultStore;

// "Import from Another App…": the user picks another password manager's
// export, which is read and parsed off the main thread, then stored by the
// vault (which compares with the keyring and writes vault.json once). The
// result goes to `report`, the sidebar's "Backup" alert. A cancelled panel
// or a file that cannot be read reports nothing.
class SidebarVaultImport : public QObject {
    Q_OBJECT
public:
    SidebarVaultImport(VaultStore* vault, QWidget* host, std::function<void(const QString&)> report);

    // Opens the file panel; the import goes into `groupPath`.
    void start(const QString& groupPath);
    // The same without the panel.
    void importFile(const QString& path, const QString& groupPath);

    bool busy() const { return m_busy; }
    QFileDialog* filePanel() const { return m_panel; }

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);

    QPointer<VaultStore> m_vault;
    QWidget* m_host;
    std::function<void(const QString&)> m_report;
    QPointer<QFileDialog> m_panel;
    bool m_busy = false;
};

} // namespace vorel
