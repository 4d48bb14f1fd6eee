/*
 * Asks for a backup password, with the purpose choosing the wording and whether a confirmation
 * field exists. Every text change in a field runs updateEnabled(), which decides whether the
 * action button can be pressed. That button accepts the dialog and Cancel rejects it; the password
 * is not used or verified here, only handed out through password().
 */
#include "Sidebar/BackupPasswordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

BackupPasswordDialog::BackupPasswordDialog(Purpose purpose, QWidget* parent) : QDialog(parent)
{
    const bool exporting = purpose == Purpose::exporting;
    setWindowModality(Qt::WindowModal);
    setFixedWidth(380);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    auto* title = new QLabel(exporting ? tr("Backup Password") : tr("Enter Backup Password"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    setWindowTitle(title->text());
    layout->addWidget(title);
    auto* caption = new QLabel(exporting ? tr("Your passwords and keys are encrypted with this. You'll need it to restore.")
                                         : tr("Password used when this backup was created."),
                               this);
    caption->setWordWrap(true);
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    layout->addWidget(caption);

    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("Password"));
    connect(m_password, &QLineEdit::textChanged, this, &BackupPasswordDialog::updateEnabled);
    layout->addWidget(m_password);
    // For an import m_confirm stays null, and updateEnabled() takes that to mean no confirmation
    // is needed.
    if (exporting) {
        m_confirm = new QLineEdit(this);
        m_confirm->setEchoMode(QLineEdit::Password);
        m_confirm->setPlaceholderText(tr("Confirm password"));
        connect(m_confirm, &QLineEdit::textChanged, this, &BackupPasswordDialog::updateEnabled);
        layout->addWidget(m_confirm);
    }

    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(tr("Cancel"), this);
    // Buttons in a dialog are auto-default, so without this a focused Cancel would become the
    // button that Enter presses.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_action = new QPushButton(exporting ? tr("Export") : tr("Import"), this);
    m_action->setDefault(true);
    connect(m_action, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(cancel);
    row->addStretch(1);
    row->addWidget(m_action);
    layout->addLayout(row);
    // No textChanged has fired yet, so this call makes the button start disabled. It has to come
    // after m_action is created.
    updateEnabled();
}

QString BackupPasswordDialog::password() const
{
    return m_password->text();
}

void BackupPasswordDialog::updateEnabled()
{
    // For an export, "abc" with "ab" keeps the button off until the third letter is typed; an
    // import needs only some text.
    m_action->setEnabled(!m_password->text().isEmpty() && (!m_confirm || m_confirm->text() == m_password->text()));
}

} // namespace vorel
