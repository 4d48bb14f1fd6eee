#include "Vault/Views/VaultInspectorView.h"

#include "Core/ConnectionStore.h"
#include "State/AppState.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/RevealSecretSheet.h"

namespace vorel {

VaultInspectorView::VaultInspectorView(VaultStore& vault, AppState& state, ConnectionStore& connections,
                                       const VaultItem& item, EditAction onEdit, QWidget* parent)
    : QScrollArea(parent), m_vault(&vault), m_state(&state), m_connections(connections), m_item(item),
      m_onEdit(std::move(onEdit)) {}
VaultInspectorView::~VaultInspectorView() = default;
void VaultInspectorView::setItem(const VaultItem& item) { m_item = item; }
QString VaultInspectorView::groupTitle(const QString& group) { return group; }
QString VaultInspectorView::secretLabel(VaultKind) { return {}; }
void VaultInspectorView::close() {}
void VaultInspectorView::copyText(const QString&) {}
void VaultInspectorView::copySecret() {}
void VaultInspectorView::reveal() {}
bool VaultInspectorView::canType() const { return false; }
void VaultInspectorView::typeIntoTerminal() {}
QString VaultInspectorView::message() const { return m_message; }
bool VaultInspectorView::canOpenAndSignIn(const VaultItem&) { return false; }
void VaultInspectorView::openAndSignInAction() {}
void VaultInspectorView::openAndSignIn(const QString&, const VaultItem&) {}
std::optional<QUrl> VaultInspectorView::signInUrl(const VaultItem&, const QString&) { return std::nullopt; }
void VaultInspectorView::togglePublicKey() { m_showPublicKey = !m_showPublicKey; }
void VaultInspectorView::copyPublicKey() {}
bool VaultInspectorView::canSendToAuthorizedKeys() const { return false; }
void VaultInspectorView::sendToAuthorizedKeys() {}
std::optional<QString> VaultInspectorView::authorizedKeysCommand(const QString&) { return std::nullopt; }
const QList<std::pair<QString, int>>& VaultInspectorView::rotationChoices()
{
    static const QList<std::pair<QString, int>> choices;
    return choices;
}
int VaultInspectorView::rotationSelection() const { return 0; }
void VaultInspectorView::setRotation(int) {}
bool VaultInspectorView::rotationDue(const VaultItem&, const QDateTime&) { return false; }
QString VaultInspectorView::secretChangedText() const { return {}; }
QString VaultInspectorView::lastUsedText() const { return {}; }
QList<SSHConnection> VaultInspectorView::usedBy() const { return {}; }
bool VaultInspectorView::canLink() const { return false; }
QList<SSHConnection> VaultInspectorView::linkCandidates() const { return {}; }
bool VaultInspectorView::isLinkCandidate(const SSHConnection&) const { return false; }
void VaultInspectorView::link(const SSHConnection&) {}
void VaultInspectorView::openConnection(const SSHConnection&) {}
TOTPCountdown* VaultInspectorView::totpCountdown() const { return nullptr; }
void VaultInspectorView::rebuild() {}
void VaultInspectorView::setMessage(const QString& text) { m_message = text; }
void VaultInspectorView::showSheet(const QString&) {}

} // namespace vorel
