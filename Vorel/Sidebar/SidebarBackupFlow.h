#pragma once

#include "Core/SSHConnection.h"
#include "Sidebar/BackupPasswordDialog.h"

#include <QByteArray>
#include <QFileDialog>
#include <QMessageBox>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace vorel {

class BackupRunner;
class ConnectionStore;
class KeyringWorker;
class VaultStore;
struct BackupOutcome;

// The sidebar's import and export of connections: password-protected backup
// files and hosts from ~/.ssh/config. Every result ends in the sidebar's
// "Backup" alert; a cancelled panel reports nothing. Building, reading and
// writing a backup run off the main thread while `busyChanged` says so; the
// panels and sheets are window-modal on the host and opened with open().
class SidebarBackupFlow : public QObject {
    Q_OBJECT
public:
    SidebarBackupFlow(ConnectionStore* store, QWidget* host);
    ~SidebarBackupFlow() override;

    // The vault whose linked entries travel with exported connections and
    // receive imported ones; none leaves the vault out.
    void setVaultStore(VaultStore* vault) { m_vault = vault; }
    // Where the backups' secrets are read and written.
    void setKeyring(KeyringWorker* keyring);

    // "Export All Connections…" and a row's "Export…".
    void startExport(const QList<SSHConnection>& targets);
    // "Export Vault…": every vault entry, no connections.
    void startVaultExport();
    // "Import Connections…" and the vault's "Import…".
    void chooseBackupFile();
    // "Import from ~/.ssh/config".
    void importSSHConfig();

    bool busy() const;
    // Shows the sidebar's "Backup" alert with the text.
    void report(const QString& text);
    // True while system authentication for an export is being asked.
    bool authenticating() const { return m_authenticating; }
    // What is open now, for tests: the password sheet, the file panel, the alert.
    BackupPasswordDialog* passwordSheet() const { return m_sheet; }
    QFileDialog* filePanel() const { return m_panel; }
    QMessageBox* alert() const { return m_alert; }

Q_SIGNALS:
    void busyChanged(bool busy);
    void reported(const QString& text);

private:
    enum class Step { idle, building, writing, importing };

    void openSheet(bool exporting);
    // Opens the export sheet, after system authentication when the export
    // would carry vault secrets.
    void openExportSheet(bool carriesVaultSecrets);
    void openPanel(bool saving, const QString& proposedName);
    void panelDone(const QString& path);
    void runExport(const QString& password);
    void runImport(const QString& password);
    void finished(const BackupOutcome& outcome);
    void reset();

    ConnectionStore* m_store;
    VaultStore* m_vault = nullptr; // outlives every window
    QWidget* m_host;
    BackupRunner* m_runner;
    Step m_step = Step::idle;
    QList<SSHConnection> m_targets;
    bool m_vaultOnly = false;
    bool m_authenticating = false;
    QByteArray m_built;
    QString m_importPath;
    QPointer<BackupPasswordDialog> m_sheet;
    QPointer<QFileDialog> m_panel;
    QPointer<QMessageBox> m_alert;
};

} // namespace vorel
