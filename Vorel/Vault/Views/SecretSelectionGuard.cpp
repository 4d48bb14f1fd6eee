/*
 * Listens for changes of the primary selection and clears it when this application owns it and the
 * offered text occurs in the guarded field. Both public constructors lead to the private one,
 * which leaves one of the two field pointers null.
 */
#include "Vault/Views/SecretSelectionGuard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vorel {

SecretSelectionGuard::SecretSelectionGuard(QLineEdit* field)
    : SecretSelectionGuard(field, field, nullptr)
{
}

SecretSelectionGuard::SecretSelectionGuard(QPlainTextEdit* field)
    : SecretSelectionGuard(field, nullptr, field)
{
}

// As a child of the field, the guard is destroyed along with it.
SecretSelectionGuard::SecretSelectionGuard(QObject* field, QLineEdit* line, QPlainTextEdit* box)
    : QObject(field)
    , m_line(line)
    , m_box(box)
{
    // The clipboard announces a new offer of ours from inside the call that
    // made it, so the withdrawal comes before any other program is served.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection())
        connect(clipboard, &QClipboard::selectionChanged, this, &SecretSelectionGuard::selectionChanged);
}

QString SecretSelectionGuard::shownSecret() const
{
    if (m_line) return m_line->echoMode() == QLineEdit::Normal ? m_line->text() : QString();
    if (m_box) return m_box->toPlainText();
    return {};
}

void SecretSelectionGuard::selectionChanged()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsSelection()) return;
    const QString offered = clipboard->text(QClipboard::Selection);
    // contains is true for an empty string, so without this return an empty offer would be cleared
    // again.
    if (offered.isEmpty()) return;
    const QString secret = shownSecret();
    // A part of the secret is enough, so text from another field of this application is withdrawn
    // too if it occurs in the secret.
    if (!secret.isEmpty() && secret.contains(offered)) clipboard->clear(QClipboard::Selection);
}

} // namespace vorel
