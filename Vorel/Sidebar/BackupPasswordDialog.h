#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vorel {

// The sidebar's password sheet for a backup: "Backup Password" with a
// confirmation before an export, "Enter Backup Password" before an import.
// The action button needs a password, and for an export the same text twice.
class BackupPasswordDialog : public QDialog {
    Q_OBJECT
public:
    enum class Purpose { exporting, importing };
    BackupPasswordDialog(Purpose purpose, QWidget* parent);

    QLineEdit* passwordField() const { return m_password; }
    QLineEdit* confirmField() const { return m_confirm; }
    QPushButton* actionButton() const { return m_action; }
    QString password() const;

private:
    void updateEnabled();

    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirm = nullptr;
    QPushButton* m_action = nullptr;
};

} // namespace vorel
