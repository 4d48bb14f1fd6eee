/*
 * Takes an export file from the panel to the vault in three stages: chosen on the main thread,
 * read and parsed on a pool thread, then stored from the main thread again. The busy state covers
 * the time from the start of reading to the vault's report and refuses a second import meanwhile.
 * Each way out of importFile after that point has to end it, or no further import could start.
 */
#include "Sidebar/SidebarVaultImport.h"

#include "Core/PooledWork.h"
#include "Core/QueuedCall.h"
#include "Vault/VaultImport.h"
#include "Vault/VaultStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QThreadPool>

#include <optional>
#include <variant>

namespace vorel {

namespace {

// What the worker hands back: nothing (unreadable file: no message), the
// parse failure's text, or the items.
using ParseOutcome = std::variant<std::monostate, QString, QList<VaultImport::Item>>;

ParseOutcome readAndParse(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::monostate{};
    // One byte past the cap is enough to refuse the file.
    const QByteArray bytes = file.read(VaultImport::maximumFileSize + 1);
    if (file.error() != QFileDevice::NoError) return std::monostate{};
    try {
        return VaultImport::parse(bytes);
    } catch (const VaultImport::Failure& failure) {
        // The failure becomes text on the worker, so the main thread receives a plain value and no
        // exception has to cross threads.
        return failure.description();
    }
}

} // namespace

SidebarVaultImport::SidebarVaultImport(VaultStore* vault, QWidget* host, std::function<void(const QString&)> report)
    : QObject(host), m_vault(vault), m_host(host), m_report(std::move(report))
{
}

void SidebarVaultImport::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void SidebarVaultImport::start(const QString& groupPath)
{
    // An open panel refuses a second one, just as a running import does.
    if (m_busy || m_panel || !m_vault) return;
    m_panel = new QFileDialog(m_host);
    m_panel->setOption(QFileDialog::DontUseNativeDialog);
    m_panel->setWindowModality(Qt::WindowModal);
    m_panel->setAttribute(Qt::WA_DeleteOnClose);
    m_panel->setAcceptMode(QFileDialog::AcceptOpen);
    m_panel->setFileMode(QFileDialog::ExistingFile);
    m_panel->setWindowTitle(tr("Choose the export file from Bitwarden, 1Password, LastPass, Chrome or another "
                               "password manager."));
    m_panel->setNameFilters({tr("Exports (*.json *.csv *.txt)"), tr("All files (*)")});
    connect(m_panel, &QFileDialog::finished, this, [this, panel = m_panel, groupPath](int result) {
        // Cleared at once, because the closed dialog is deleted later and would otherwise make
        // start refuse until then.
        m_panel = nullptr;
        const QStringList chosen = panel ? panel->selectedFiles() : QStringList();
        if (result == QDialog::Accepted && !chosen.isEmpty()) importFile(chosen.first(), groupPath);
    });
    m_panel->open();
}

void SidebarVaultImport::importFile(const QString& path, const QString& groupPath)
{
    if (m_busy || !m_vault) return;
    setBusy(true);
    // The worker merely carries this guarded pointer along. It is tested and used on the main
    // thread, since the sidebar may be closed while the file is parsed.
    QPointer<SidebarVaultImport> self(this);
    // A large export takes a while to read and parse: never on the main thread.
    startPooled(*QThreadPool::globalInstance(), [self, path, groupPath] {
        ParseOutcome outcome = readAndParse(path);
        // The application outlives the sidebar; the sidebar is checked there.
        queueOnMainThread(QCoreApplication::instance(), [self, outcome = std::move(outcome), groupPath]() mutable {
            if (!self) return;
            // The vault is tested again because it may have gone during the parsing.
            if (std::holds_alternative<std::monostate>(outcome) || !self->m_vault) return self->setBusy(false);
            if (const QString* failure = std::get_if<QString>(&outcome)) {
                // Busy ends before the report, so the alert does not appear beside a running
                // progress bar.
                self->setBusy(false);
                return self->m_report(*failure);
            }
            const auto items = std::get<QList<VaultImport::Item>>(std::move(outcome));
            // Once the vault accepts the items, busy lasts until this callback brings the report.
            const bool started = self->m_vault->importItems(items, groupPath, self, [self](const VaultImportReport& r) {
                self->setBusy(false);
                self->m_report(r.message());
            });
            if (!started) self->setBusy(false); // another import is storing; this one does nothing
        });
    });
}

} // namespace vorel
