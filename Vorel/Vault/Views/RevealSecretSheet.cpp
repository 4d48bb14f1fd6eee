#include "Vault/Views/RevealSecretSheet.h"

#include "Vault/SecretClipboard.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace vorel {

RevealSecretSheet::RevealSecretSheet(const VaultItem&, const QString& secret, SecretClipboard& clipboard, QWidget* parent)
    : QDialog(parent), m_clipboard(&clipboard), m_box(new QPlainTextEdit(secret, this)),
      m_copy(new QPushButton(tr("Copy"), this)), m_done(new QPushButton(tr("Done"), this)) {}
RevealSecretSheet::~RevealSecretSheet() = default;
QString RevealSecretSheet::secret() const { return m_box->toPlainText(); }
void RevealSecretSheet::copy() {}
void RevealSecretSheet::done(int result) { QDialog::done(result); }

} // namespace vorel
