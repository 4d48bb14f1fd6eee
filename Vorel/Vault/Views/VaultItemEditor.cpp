#include "Vault/Views/VaultItemEditor.h"

#include "Vault/VaultStore.h"

namespace vorel {

VaultItemEditor::VaultItemEditor(VaultStore& vault, const std::optional<VaultItem>& item, VaultKind newKind,
                                 const QString& newGroup, QWidget* parent)
    : QDialog(parent), m_vault(&vault), m_item(item), m_kind(item ? item->kind : newKind), m_newGroup(newGroup),
      m_entryId(item ? item->id : QUuid::createUuid()) {}
VaultItemEditor::~VaultItemEditor() = default;
const QList<int>& VaultItemEditor::generatorLengths()
{
    static const QList<int> lengths{16, 20, 32, 48};
    return lengths;
}
QString VaultItemEditor::groupLabel(const QString& path) { return path; }
void VaultItemEditor::load() {}
QStringList VaultItemEditor::groupOptions() const { return {}; }
void VaultItemEditor::importKeyFile() {}
bool VaultItemEditor::importKeyFileFrom(const QString&) { return false; }
void VaultItemEditor::generate(int) {}
bool VaultItemEditor::canSave() const { return false; }
void VaultItemEditor::save() {}
QString VaultItemEditor::secret() const { return {}; }
QString VaultItemEditor::group() const { return {}; }
QString VaultItemEditor::saveError() const { return {}; }
void VaultItemEditor::build() {}
void VaultItemEditor::updateSaveEnabled() {}
void VaultItemEditor::setShowSecret(bool show) { m_showSecret = show; }
void VaultItemEditor::setKeyError(const std::optional<QString>& text) { m_keyError = text; }
void VaultItemEditor::setTotpError(const std::optional<QString>& text) { m_totpError = text; }
void VaultItemEditor::setSaveError(const QString&) {}
void VaultItemEditor::setSecret(const QString&) {}

} // namespace vorel
