/*
 * Collects a password and a file, then hands the work to BackupRunner and shows its outcome.
 * Control passes from runPrimary() through the file panel to run(), which may first ask the vault
 * to authenticate the user, and ends in finished(). Every wait is a callback, so the primary
 * button is the gate against a second start: updateEnabled() derives its state from the fields and
 * flags, and has to be called after each of them changes.
 */
#include "MainWindow/BackupSheet.h"

#include "Backup/BackupFileName.h"
#include "Backup/BackupRunner.h"
#include "Backup/ImportedPorts.h"
#include "Core/ConnectionStore.h"
#include "Vault/VaultStore.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vorel {

namespace {

bool isExport(AppState::BackupAction mode)
{
    return mode == AppState::BackupAction::exportFile;
}

// Without a valid colour the text takes the palette's placeholder role, so it follows the theme; a
// given colour is fixed in the label's own palette.
QLabel* backupCaptionLabel(QWidget* parent, const QColor& color = {})
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    } else {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

} // namespace

BackupSheet::BackupSheet(AppState::BackupAction mode, ConnectionStore* store, VaultStore* vault, QWidget* parent)
    : QDialog(parent), m_mode(mode), m_store(store), m_vault(vault), m_runner(new BackupRunner(this))
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* title = new QLabel(isExport(mode) ? tr("Export connections") : tr("Import connections"), this);
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    title->setFont(headline);
    setWindowTitle(title->text());
    layout->addWidget(title);
    QLabel* explanation = backupCaptionLabel(this);
    explanation->setText(isExport(mode)
                             ? tr("Your connections, their saved secrets and your entire vault are encrypted with a "
                                  "password (AES-GCM). Keep the password safe — it can't be recovered.")
                             : tr("Choose a Vorel backup file and enter its password."));
    layout->addWidget(explanation);

    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("Password"));
    layout->addWidget(m_password);
    // The second field exists only for export. Elsewhere m_confirm stays null, which
    // updateEnabled() and the busy handler take as "nothing to compare or lock".
    if (isExport(mode)) {
        m_confirm = new QLineEdit(this);
        m_confirm->setEchoMode(QLineEdit::Password);
        m_confirm->setPlaceholderText(tr("Confirm password"));
        layout->addWidget(m_confirm);
        connect(m_confirm, &QLineEdit::textChanged, this, &BackupSheet::updateEnabled);
    }
    connect(m_password, &QLineEdit::textChanged, this, &BackupSheet::updateEnabled);

    m_error = backupCaptionLabel(this, QColor(Qt::red));
    m_error->hide();
    layout->addWidget(m_error);
    m_done = backupCaptionLabel(this, QColor(0, 150, 60));
    m_done->hide();
    layout->addWidget(m_done);
    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0); // no figure to show: the key derivation has no useful progress
    m_busy->setTextVisible(false);
    m_busy->setMaximumHeight(6);
    m_busy->hide();
    layout->addWidget(m_busy);

    auto* row = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &BackupSheet::reject);
    m_primary = new QPushButton(isExport(mode) ? tr("Export…") : tr("Choose File…"), this);
    m_primary->setDefault(true);
    connect(m_primary, &QPushButton::clicked, this, &BackupSheet::runPrimary);
    row->addWidget(m_cancel);
    row->addStretch(1);
    row->addWidget(m_primary);
    layout->addLayout(row);

    // The fields become read-only during a run but keep their text, so after a failure the user
    // can correct the password and try again.
    connect(m_runner, &BackupRunner::busyChanged, this, [this](bool busy) {
        m_busy->setVisible(busy);
        m_password->setReadOnly(busy);
        if (m_confirm) m_confirm->setReadOnly(busy);
        updateEnabled();
    });
    connect(m_runner, &BackupRunner::finished, this, &BackupSheet::finished);
    updateEnabled();
}

BackupSheet::~BackupSheet() = default;

void BackupSheet::setKeyring(KeyringWorker* keyring)
{
    m_runner->setKeyring(keyring);
}

bool BackupSheet::busy() const
{
    return m_runner->busy();
}

void BackupSheet::updateEnabled()
{
    const bool passwordOK = !m_password->text().isEmpty() && (!m_confirm || m_confirm->text() == m_password->text());
    // A visible m_done means the job has succeeded, which keeps the button off from then on.
    // isHidden() reads the label's own flag, so the test also holds in the constructor, before the
    // sheet is on screen.
    m_primary->setEnabled(passwordOK && !m_runner->busy() && !m_panel && !m_authenticating && m_done->isHidden());
}

void BackupSheet::runPrimary()
{
    // Covers direct calls too: a disabled button means a panel, an authentication or a run is
    // under way, the passwords do not match, or the work is done.
    if (!m_primary->isEnabled()) return;
    m_error->clear();
    m_error->hide();
    // A window-modal panel of the sheet, opened with open(): no event loop of its own.
    m_panel = new QFileDialog(this);
    m_panel->setOption(QFileDialog::DontUseNativeDialog);
    m_panel->setWindowModality(Qt::WindowModal);
    if (isExport(m_mode)) {
        m_panel->setAcceptMode(QFileDialog::AcceptSave);
        m_panel->setFileMode(QFileDialog::AnyFile);
        m_panel->setDirectory(QDir::homePath());
        m_panel->selectFile(BackupFileName::everything);
    } else {
        m_panel->setAcceptMode(QFileDialog::AcceptOpen);
        m_panel->setFileMode(QFileDialog::ExistingFile);
    }
    connect(m_panel, &QFileDialog::finished, this, [this](int result) {
        // The choice is read before the panel is given up, and m_panel is cleared before
        // updateEnabled(), which would otherwise keep the button off. run() comes last because it
        // can set flags and disable the button again.
        const QStringList chosen = m_panel->selectedFiles();
        m_panel->deleteLater();
        m_panel = nullptr;
        updateEnabled();
        if (result == QDialog::Accepted && !chosen.isEmpty()) run(chosen.first());
    });
    // m_panel is set by now, so this turns the button off while the panel is open.
    updateEnabled();
    m_panel->open();
}

void BackupSheet::run(const QString& path)
{
    // Only an export with at least one vault item asks for proof; an import, a missing vault or an
    // empty one goes straight on.
    if (isExport(m_mode) && m_vault && !m_vault->items().isEmpty() && !m_authenticated) {
        // The file will carry every vault secret: the person at the keyboard
        // proves to be the user first.
        m_authenticating = true;
        updateEnabled();
        m_vault->authenticate(tr("export vault secrets to a backup file"), false, this, [this, path](bool ok) {
            m_authenticating = false;
            m_authenticated = ok;
            updateEnabled();
            // Enters run() a second time with m_authenticated set, so the test above lets it
            // through to the export. The flag is dropped right after, so one proof covers one
            // export and a retry asks again.
            if (ok) run(path);
            m_authenticated = false;
        });
        return;
    }
    if (isExport(m_mode)) {
        // Stays without a value when there is no vault store, which keeps that case distinct from
        // a vault with no items.
        std::optional<QList<VaultItem>> vault;
        if (m_vault) vault = m_vault->items();
        m_runner->startExport({m_store->connections(), vault, true, m_password->text(), path});
    } else {
        m_runner->startImportFromFile(path, m_password->text(), m_store, m_vault);
    }
}

void BackupSheet::finished(const BackupOutcome& outcome)
{
    // Nothing is reported for a cancelled run; the sheet cancels only from reject(), when it is
    // closing anyway.
    if (outcome.status == BackupOutcome::Status::cancelled) return;
    // m_done stays hidden on failure, so another attempt remains possible.
    if (!outcome.succeeded()) {
        m_error->setText(outcome.error);
        m_error->show();
        return;
    }
    QStringList lines;
    lines.append(isExport(m_mode)
                     ? tr("Exported %1 connections and %2 vault items.").arg(outcome.connections).arg(outcome.vaultItems)
                     : tr("Imported %1 connections and %2 vault items.").arg(outcome.connections).arg(outcome.vaultItems));
    if (outcome.import.refused > 0) lines.append(refusedPortsMessage(outcome.import.refused));
    if (!outcome.import.keptSecrets.isEmpty()) lines.append(keptSecretsMessage(outcome.import.keptSecrets));
    m_done->setText(lines.join(QLatin1Char(' ')));
    m_done->show();
    // Now that m_done is shown, this disables the primary button for good.
    updateEnabled();
    // Left open while it names connections, so the user can read them.
    if (!outcome.import.keptSecrets.isEmpty() && outcome.import.failedWrites.isEmpty()) return;
    // Also reached when secrets were kept as well as not written: with one of each, the success
    // text and this error are shown together. With kept secrets alone the function has already
    // returned.
    if (!outcome.import.failedWrites.isEmpty()) {
        // Left open, so the user reads which secrets are missing.
        m_error->setText(tr("The keyring did not store the secrets of: %1.")
                             .arg(outcome.import.failedWrites.join(QStringLiteral(", "))));
        m_error->show();
        return;
    }
    // With nothing left for the user to act on, the result stays readable for 0.8 seconds and the
    // sheet then closes as accepted.
    QTimer::singleShot(800, this, &BackupSheet::accept);
}

// Both the Cancel button and Escape end up here, so neither can close the sheet and leave a run
// going.
void BackupSheet::reject()
{
    // Escape while a run is going: it stops before it writes anything.
    m_runner->cancel();
    QDialog::reject();
}

} // namespace vorel
