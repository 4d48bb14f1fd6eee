/*
 * Builds a modest sign-in form whose values the caller reads back through the getters. The
 * constructor creates and wires all widgets, fill puts in starting values, and Connect or Cancel
 * ends the dialog with accept or reject. Saving the password is not done here: the check box only
 * reports the user's choice.
 */
#include "RemoteDesktop/Views/RDPCredentialDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

RDPCredentialDialog::RDPCredentialDialog(const QString& title, const QString& endpoint, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RDPCredentialDialog"));
    setWindowTitle(tr("Sign in"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* heading = new QLabel(tr("Sign in to %1").arg(title), this);
    heading->setObjectName(QStringLiteral("heading"));
    // The title comes from the caller; without this, QLabel would guess the format and could
    // render markup in it.
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);

    auto* address = new QLabel(endpoint, this);
    address->setObjectName(QStringLiteral("endpoint"));
    address->setTextFormat(Qt::PlainText);
    address->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(address);

    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("username"));
    user_->setPlaceholderText(tr("Username"));
    layout->addWidget(user_);

    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setPlaceholderText(tr("Password"));
    password_->setEchoMode(QLineEdit::Password);
    layout->addWidget(password_);

    save_ = new QCheckBox(tr("Save password in my keyring"), this);
    save_->setObjectName(QStringLiteral("savePassword"));
    save_->setChecked(true);
    layout->addWidget(save_);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(tr("Cancel"), this);
    // Buttons in a dialog are auto-default, so a focused Cancel would take the Return key.
    // Switched off, Return stays with Connect.
    cancel_->setAutoDefault(false);
    connect_ = new QPushButton(tr("Connect"), this);
    connect_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(connect_);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    setFixedWidth(360);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(connect_, &QPushButton::clicked, this, &QDialog::accept);
    // Only the user name counts; an empty password is accepted. While Connect is disabled, Return
    // does nothing either, because it acts through this default button.
    auto enable = [this] { connect_->setEnabled(!user_->text().isEmpty()); };
    connect(user_, &QLineEdit::textChanged, this, enable);
    // textChanged has not fired for the empty field yet, so the first state has to be set by hand.
    enable();
}

// Setting the user name updates the Connect button through textChanged. Focus goes to the user
// name if it is empty, otherwise to the password, even when one was filled in.
void RDPCredentialDialog::fill(const QString& user, const QString& password, bool save)
{
    user_->setText(user);
    password_->setText(password);
    save_->setChecked(save);
    (user.isEmpty() ? user_ : password_)->setFocus();
}

// Returned as typed, with no trimming.
QString RDPCredentialDialog::user() const { return user_->text(); }
QString RDPCredentialDialog::password() const { return password_->text(); }
bool RDPCredentialDialog::savePassword() const { return save_->isChecked(); }

} // namespace vorel
