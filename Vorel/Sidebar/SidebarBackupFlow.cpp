/*
 * Runs backup export and import as a chain of steps, each started by the callback of the one
 * before. An export asks for authentication if vault secrets travel, then for a password, builds
 * the file, asks where to save it and writes it. An import picks a file, asks for its password and
 * reads it. m_step tells the shared callbacks which stage has answered, while the targets, the
 * built bytes and the import path wait in members until reset() clears them. The SSH config import
 * stands apart and reports at once.
 */
#include "Sidebar/SidebarBackupFlow.h"

#include "Backup/BackupFileName.h"
#include "Backup/BackupRunner.h"
#include "Backup/ImportedPorts.h"
#include "Backup/SSHConfigImport.h"
#include "Sidebar/BackupPasswordDialog.h"
#include "Vault/VaultStore.h"
#include "Vault/VaultUsage.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace vorel {

SidebarBackupFlow::SidebarBackupFlow(ConnectionStore* store, QWidget* host)
    : QObject(host), m_store(store), m_host(host), m_runner(new BackupRunner(this))
{
    connect(m_runner, &BackupRunner::busyChanged, this, &SidebarBackupFlow::busyChanged);
    connect(m_runner, &BackupRunner::finished, this, &SidebarBackupFlow::finished);
}

SidebarBackupFlow::~SidebarBackupFlow() = default;

void SidebarBackupFlow::setKeyring(KeyringWorker* keyring)
{
    m_runner->setKeyring(keyring);
}

bool SidebarBackupFlow::busy() const
{
    return m_runner->busy();
}

void SidebarBackupFlow::report(const QString& text)
{
    // A new alert replaces the one still showing. The pointer clears itself when the user has
    // already closed the alert.
    if (m_alert) m_alert->deleteLater();
    m_alert = new QMessageBox(QMessageBox::NoIcon, tr("Backup"), text, QMessageBox::Ok, m_host);
    m_alert->setWindowModality(Qt::WindowModal);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->open();
    Q_EMIT reported(text);
}

// Forgets the data of the run, including the built file. The sheet, the panel and the
// authentication flag are left alone, since their own callbacks clear them.
void SidebarBackupFlow::reset()
{
    m_step = Step::idle;
    m_targets.clear();
    m_vaultOnly = false;
    m_built.clear();
    m_importPath.clear();
}

void SidebarBackupFlow::startExport(const QList<SSHConnection>& targets)
{
    // The guard must come before reset(), which would otherwise wipe the targets and the step of a
    // run in progress. A refused start is silent.
    if (busy() || m_sheet || m_panel || m_authenticating) return;
    if (targets.isEmpty()) return report(tr("There are no connections to export yet."));
    reset();
    m_targets = targets;
    // Linked entries that exist travel with their secrets.
    bool linked = false;
    // A link to an entry that no longer exists does not count, so an export with nothing but dead
    // links asks for no authentication.
    if (m_vault)
        for (const SSHConnection& connection : targets)
            for (const QUuid& id : vaultReferences(connection)) linked = linked || m_vault->item(id).has_value();
    openExportSheet(linked);
}

void SidebarBackupFlow::startVaultExport()
{
    if (busy() || m_sheet || m_panel || m_authenticating || !m_vault) return;
    if (m_vault->items().isEmpty()) return report(tr("The vault is empty — nothing to export yet."));
    reset();
    m_vaultOnly = true;
    openExportSheet(true);
}

void SidebarBackupFlow::openExportSheet(bool carriesVaultSecrets)
{
    // Past this line m_vault is set: startExport() finds a linked entry only with a vault, and
    // startVaultExport() returns early without one.
    if (!carriesVaultSecrets) return openSheet(true);
    // A backup hands out every secret it carries at once: the person at the
    // keyboard proves to be the user first, every time.
    m_authenticating = true;
    m_vault->authenticate(tr("export vault secrets to a backup file"), false, this, [this](bool authenticated) {
        // Cleared on both outcomes, or later exports and imports would be refused.
        m_authenticating = false;
        if (!authenticated) return reset();
        openSheet(true);
    });
}

void SidebarBackupFlow::chooseBackupFile()
{
    if (busy() || m_sheet || m_panel || m_authenticating) return;
    reset();
    // panelDone() reads this step to tell the panel that opens a backup from the one that saves
    // it.
    m_step = Step::importing;
    openPanel(false, QString());
}

void SidebarBackupFlow::importSSHConfig()
{
    report(SSHConfigImport::runUserConfig(*m_store).message());
}

void SidebarBackupFlow::openSheet(bool exporting)
{
    m_sheet = new BackupPasswordDialog(
        exporting ? BackupPasswordDialog::Purpose::exporting : BackupPasswordDialog::Purpose::importing, m_host);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda keeps its own guarded pointer, because m_sheet is cleared before the password is
    // read from the dialog.
    connect(m_sheet, &QDialog::finished, this, [this, exporting, sheet = m_sheet](int result) {
        m_sheet = nullptr; // deleted later, but done with: the next import or export may start
        const QString password = sheet ? sheet->password() : QString();
        if (result != QDialog::Accepted) return reset();
        if (exporting)
            runExport(password);
        else
            runImport(password);
    });
    m_sheet->open();
}

void SidebarBackupFlow::openPanel(bool saving, const QString& proposedName)
{
    m_panel = new QFileDialog(m_host);
    m_panel->setOption(QFileDialog::DontUseNativeDialog);
    m_panel->setWindowModality(Qt::WindowModal);
    m_panel->setAttribute(Qt::WA_DeleteOnClose);
    if (saving) {
        m_panel->setAcceptMode(QFileDialog::AcceptSave);
        // Accepts a name that does not exist yet, as a new backup needs.
        m_panel->setFileMode(QFileDialog::AnyFile);
        m_panel->setDirectory(QDir::homePath());
        m_panel->selectFile(proposedName);
    } else {
        m_panel->setAcceptMode(QFileDialog::AcceptOpen);
        m_panel->setFileMode(QFileDialog::ExistingFile);
    }
    connect(m_panel, &QFileDialog::finished, this, [this, panel = m_panel](int result) {
        // The panel is deleted later; forget it now, so a next import or export is not refused as if it were
        // still open.
        m_panel = nullptr;
        const QStringList chosen = panel ? panel->selectedFiles() : QStringList();
        // Cancelling and an empty selection both become an empty path, which panelDone() takes as
        // the end of the run.
        panelDone(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
    });
    m_panel->open();
}

void SidebarBackupFlow::panelDone(const QString& path)
{
    if (path.isEmpty()) return reset(); // cancelled: nothing to report
    if (m_step == Step::importing) {
        // A file that cannot be read opens no sheet and says nothing.
        if (!QFileInfo(path).isReadable() || QFileInfo(path).isDir()) return reset();
        m_importPath = path;
        return openSheet(false);
    }
    m_step = Step::writing;
    // The exchange hands the bytes over and leaves m_built empty, so the flow does not hold on to
    // the file while it is written.
    m_runner->startWrite(std::exchange(m_built, {}), path);
}

void SidebarBackupFlow::runExport(const QString& password)
{
    m_step = Step::building;
    // Unset means there is no vault at all, which differs from a vault without entries.
    std::optional<QList<VaultItem>> vault;
    if (m_vault) vault = m_vault->items();
    m_runner->startExport({m_vaultOnly ? QList<SSHConnection>() : m_targets, vault, m_vaultOnly, password, QString()});
}

void SidebarBackupFlow::runImport(const QString& password)
{
    m_runner->startImportFromFile(m_importPath, password, m_store, m_vault);
}

void SidebarBackupFlow::finished(const BackupOutcome& outcome)
{
    const Step step = m_step;
    // A cancelled run ends without an alert, whichever stage it was in.
    if (outcome.status == BackupOutcome::Status::cancelled) return reset();
    if (step == Step::building) {
        if (!outcome.succeeded()) {
            report(tr("Couldn't create the backup.") + QStringLiteral("\n\n") + outcome.error);
            return reset();
        }
        // No reset here: the targets and the vault flag are still needed for the proposed name and
        // the final message. The step stays at building while the save panel is open, and
        // panelDone() moves it to writing.
        m_built = outcome.file;
        return openPanel(true, m_vaultOnly ? BackupFileName::vault : BackupFileName::forConnections(m_targets));
    }
    if (step == Step::writing) {
        if (!outcome.succeeded())
            report(outcome.error);
        else if (m_vaultOnly)
            report(tr("Exported %1 vault items.").arg(m_vault ? m_vault->items().size() : outcome.vaultItems));
        else
            report(tr("Exported %1 connection(s).").arg(m_targets.size()));
        // Comes after the report, which counts m_targets; the other order would announce 0
        // connections.
        return reset();
    }
    // Neither building nor writing, so this is the outcome of an import.
    if (!outcome.succeeded()) {
        report(outcome.error);
        return reset();
    }
    QStringList lines;
    // Four connections without vault items give "4 connection(s) imported."; with two items the
    // message names both counts.
    lines.append(outcome.vaultItems == 0
                     ? tr("%1 connection(s) imported.").arg(outcome.connections)
                     : tr("Imported %1 connections and %2 vault items.").arg(outcome.connections).arg(outcome.vaultItems));
    // A successful import can still have left something out. Each of these notes is added only
    // when it applies, and blank lines separate them in the one alert.
    if (outcome.import.refused > 0) lines.append(refusedPortsMessage(outcome.import.refused));
    if (!outcome.import.keptSecrets.isEmpty()) lines.append(keptSecretsMessage(outcome.import.keptSecrets));
    if (!outcome.import.failedWrites.isEmpty())
        lines.append(tr("The keyring did not store the secrets of: %1.").arg(outcome.import.failedWrites.join(QStringLiteral(", "))));
    report(lines.join(QStringLiteral("\n\n")));
    reset();
}

} // namespace vorel
