#pragma once

#include "State/AppState.h"

#include <QDialog>

class QDialogButtonBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vorel {

class BackupRunner;
class ConnectionStore;
class KeyringWorker;
class VaultStore;
struct BackupOutcome;

// The small sheet that exports every saved connection with the whole vault
// into one password-protected backup file, or imports such a file. The key
// derivation and the file work run off the main thread: while they run the
// sheet shows that it is busy and takes no second run; Escape then cancels
// the run, which writes no file and applies nothing, and closes the sheet.
// A success shows in green and closes the sheet 0.8 seconds later; a failure
// shows in red and keeps the password for another try.
class BackupSheet : public QDialog {
    Q_OBJECT
public:
    BackupSheet(AppState::BackupAction mode, ConnectionStore* store, VaultStore* vault, QWidget* parent = nullptr);
    ~BackupSheet() override;
    // Where the backup's secrets are read and written.
    void setKeyring(KeyringWorker* keyring);

    AppState::BackupAction mode() const { return m_mode; }
    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* confirmField() const { return m_confirm; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* doneLabel() const { return m_done; }
    QProgressBar* busyIndicator() const { return m_busy; }
    bool busy() const;
    // The save or open panel while it is shown, else null.
    QFileDialog* filePanel() const { return m_panel; }

    // Starts the primary action: the panel, then the run. Ignored while disabled.
    void runPrimary();
    void reject() override;

private:
    void updateEnabled();
    void run(const QString& path);
    void finished(const BackupOutcome& outcome);

    AppState::BackupAction m_mode;
    ConnectionStore* m_store;
    VaultStore* m_vault;
    BackupRunner* m_runner;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirm = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_done = nullptr;
    QProgressBar* m_busy = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_primary = nullptr;
    QFileDialog* m_panel = nullptr;
    bool m_authenticating = false; // system authentication for an export is up
    bool m_authenticated = false;  // only while the export it allowed starts
};

} // namespace vorel
