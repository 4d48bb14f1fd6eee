/*
 * Asks for the user's password in a dialog and reports the outcome through a callback, or tells
 * the user that the check is not possible on this computer. authenticate first tests whether the
 * authenticator is set up, then waits for the app lock to open, then shows a PasswordDialog that
 * allows further tries after a wrong password. Its answers arrive in a later turn of the event
 * loop and are dropped if the caller's context object has gone. showCannotUnlock waits for the
 * lock in the same way.
 */
#include "Vault/Views/VaultAuthenticationPrompt.h"

#include "Core/AppLock.h"
#include "Core/SystemAuthenticator.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace vorel {

namespace {

// One request's dialog: the answer is given once, whatever closes it.
class PasswordDialog : public QDialog {
public:
    PasswordDialog(SystemAuthenticator& authenticator, const QString& reason, QWidget* parent,
                   std::function<void(VaultAuthenticator::Answer)> answer)
        : QDialog(parent), m_authenticator(authenticator), m_reason(reason), m_answer(std::move(answer))
    {
        setObjectName(QStringLiteral("VaultAuthenticationDialog"));
        setWindowTitle(tr("Vorel"));
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        // The reason comes from the caller (an entry's name in it): plain text only.
        auto* purpose = new QLabel(tr("Vorel is trying to %1.").arg(reason), this);
        purpose->setObjectName(QStringLiteral("reason"));
        purpose->setTextFormat(Qt::PlainText);
        purpose->setWordWrap(true);
        layout->addWidget(purpose);
        auto* hint = new QLabel(tr("Enter your password to allow this."), this);
        hint->setTextFormat(Qt::PlainText);
        layout->addWidget(hint);
        m_password = new QLineEdit(this);
        m_password->setObjectName(QStringLiteral("password"));
        m_password->setEchoMode(QLineEdit::Password);
        m_password->setPlaceholderText(tr("Password"));
        layout->addWidget(m_password);
        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("error"));
        m_error->setTextFormat(Qt::PlainText);
        m_error->hide();
        layout->addWidget(m_error);
        m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
        m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
        layout->addWidget(m_buttons);
        // Wide enough that an entry's name in the reason reads on one line.
        setMinimumWidth(380);
        connect(m_buttons, &QDialogButtonBox::accepted, this, &PasswordDialog::check);
        connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    // Covers a dialog destroyed without being closed, for instance along with its parent window.
    // After an earlier answer this does nothing.
    ~PasswordDialog() override { give(VaultAuthenticator::Answer::refused); }

    // The request went away: the dialog closes without an answer.
    void withdraw()
    {
        // Cleared first, so that the destructor finds no one to send its refusal to.
        m_answer = nullptr;
        hide();
        // Hiding is not closing, so WA_DeleteOnClose does not act and the deletion is asked for
        // here.
        deleteLater();
    }

    // Cancel answers at once, also while a check runs: a check may take long
    // or never come back, and its answer, should it come, goes nowhere once
    // the dialog is gone.
    void reject() override
    {
        // Escape and the window's close button come through here as well.
        give(VaultAuthenticator::Answer::refused);
        QDialog::reject();
    }

private:
    void check()
    {
        // A second accept during a check starts no second one.
        if (m_checking) return;
        m_checking = true;
        setInputsEnabled(false);
        // Taken out before the field is cleared, so the field is empty during the check and for
        // the next try.
        const QString password = m_password->text();
        m_password->clear();
        m_authenticator.authenticate(m_reason, password, this, [this](SystemAuthResult result) {
            m_checking = false;
            switch (result) {
            case SystemAuthResult::authenticated:
                // Answered before closing, so the destructor's refusal finds the answer already
                // used.
                give(VaultAuthenticator::Answer::authenticated);
                accept();
                return;
            case SystemAuthResult::unavailable:
                give(VaultAuthenticator::Answer::unavailable);
                // The answer is already given, so only the base class's closing is needed.
                QDialog::reject();
                return;
            // One wrong password is no answer to the caller: the dialog stays open, and the caller
            // hears "refused" only when the user gives up or the dialog is destroyed.
            case SystemAuthResult::refused:
                m_error->setText(tr("That password is not right. Try again."));
                m_error->show();
                // Enabled before the focus is set, as a disabled field cannot take it.
                setInputsEnabled(true);
                m_password->setFocus();
                return;
            }
        });
    }

    void setInputsEnabled(bool enabled)
    {
        // Cancel is left out and stays usable while a check runs.
        m_password->setEnabled(enabled);
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(enabled);
    }

    void give(VaultAuthenticator::Answer answer)
    {
        if (!m_answer) return;
        // Moved out and cleared before the call, so anything the callback sets off finds no answer
        // left to give. The explicit null is needed because a moved-from std::function has no
        // specified content.
        auto answerOnce = std::move(m_answer);
        m_answer = nullptr;
        answerOnce(answer);
    }

    SystemAuthenticator& m_authenticator;
    QString m_reason;
    // Empty once the request is answered or withdrawn.
    std::function<void(VaultAuthenticator::Answer)> m_answer;
    QLineEdit* m_password = nullptr;
    QLabel* m_error = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    bool m_checking = false;
};

} // namespace

QString VaultAuthenticationPrompt::cannotUnlockTitle()
{
    return tr("Can't unlock the vault");
}

QString VaultAuthenticationPrompt::cannotUnlockText()
{
    return tr("Vorel can't check your password on this computer: system authentication is not set up for Vorel.");
}

VaultAuthenticationPrompt::VaultAuthenticationPrompt(SystemAuthenticator& authenticator,
                                                     std::function<QWidget*()> parentWindow, QObject* parent)
    : QObject(parent), m_authenticator(authenticator), m_parentWindow(std::move(parentWindow))
{
}

void VaultAuthenticationPrompt::setAppLock(AppLock* lock)
{
    m_lock = lock;
}

void VaultAuthenticationPrompt::whenUnlocked(QObject* context, std::function<void()> show)
{
    // Without a lock, or with it open, show runs inside this call.
    if (!m_lock || !m_lock->isLocked()) {
        show();
        return;
    }
    // Waits behind the lock screen; the request's own wait keeps running,
    // and a request that goes meanwhile takes its connection along.
    connect(m_lock.data(), &AppLock::unlocked, context ? context : this, std::move(show), Qt::SingleShotConnection);
}

void VaultAuthenticationPrompt::authenticate(const QString& reason, QObject* context, std::function<void(Answer)> done)
{
    QPointer<QObject> guard(context);
    // A null guard can mean that no context was passed or that it has been destroyed since. This
    // flag tells the two apart, and only the second drops the answer.
    const bool hasContext = context != nullptr;
    auto answer = [guard, hasContext, done = std::move(done)](Answer a) {
        if (hasContext && !guard) return;
        // Never inside the call that asked, nor inside a dialog's own handlers.
        QTimer::singleShot(0, [guard, hasContext, done, a] {
            // Checked again because the context may go between the posting and this turn.
            if (!hasContext || guard) done(a);
        });
    };
    // Tested before the wait for the lock, so the caller learns of a missing setup even while the
    // app is locked.
    if (!m_authenticator.isSetUp()) {
        answer(Answer::unavailable);
        return;
    }
    // mutable lets the captured answer be moved into the dialog. That is done once at most, since
    // show runs either at once or through a single-shot connection.
    whenUnlocked(context, [this, reason, guard, hasContext, answer = std::move(answer)]() mutable {
        if (hasContext && !guard) return;
        // The parent window is asked for only now, after any wait for the lock.
        auto* dialog = new PasswordDialog(m_authenticator, reason, m_parentWindow ? m_parentWindow() : nullptr,
                                          std::move(answer));
        // With the dialog as receiver the connection ends when the dialog does, so withdraw is not
        // called on a deleted one.
        if (guard) connect(guard.data(), &QObject::destroyed, dialog, [dialog] { dialog->withdraw(); });
        // With a parent only that window and its ancestors are blocked; without one the whole
        // application is.
        dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
        // open returns at once, so the outcome can reach the caller only through the callback.
        dialog->open();
    });
}

void VaultAuthenticationPrompt::showCannotUnlock(QObject* context, std::function<void()> done)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    whenUnlocked(context, [this, guard, hasContext, done = std::move(done)] {
        auto* box = new QMessageBox(QMessageBox::Warning, cannotUnlockTitle(), cannotUnlockTitle(), QMessageBox::Ok,
                                    m_parentWindow ? m_parentWindow() : nullptr);
        box->setObjectName(QStringLiteral("CannotUnlockVaultAlert"));
        box->setInformativeText(cannotUnlockText());
        box->setAttribute(Qt::WA_DeleteOnClose);
        // done runs inside this handler, not in a later turn. If the context goes while the box is
        // open, the box stays and only the call is skipped.
        connect(box, &QMessageBox::finished, box, [guard, hasContext, done] {
            if (!hasContext || guard) done();
        });
        box->open();
    });
}

} // namespace vorel
