#pragma once

#include "Vault/VaultItem.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace vorel {

class VaultStore;

// The sheet that creates or edits a vault entry of any kind. It never reads
// the stored secret: when editing, an empty secret field keeps the stored
// one. Saving goes to the keyring first; when the keyring refuses, the sheet
// stays open with everything typed and says why, and saving again keeps the
// same new entry (its id is made once per sheet).
class VaultItemEditor : public QDialog {
    Q_OBJECT

public:
    // The store outlives the sheet.
    VaultItemEditor(VaultStore& vault, const std::optional<VaultItem>& item, VaultKind newKind,
                    const QString& newGroup, QWidget* parent = nullptr);
    ~VaultItemEditor() override;

    static const QList<int>& generatorLengths();
    // Three spaces per level below the top, then the last level's name.
    static QString groupLabel(const QString& path);

    VaultKind kind() const { return m_kind; }
    bool editing() const { return m_item.has_value(); }
    // The id the entry is saved under (the edited entry's, or the new one's).
    QUuid entryId() const { return m_entryId; }

    void load();
    QStringList groupOptions() const;
    // The open panel, then importKeyFileFrom.
    void importKeyFile();
    // Reads a private key file as the secret; false (with the message shown)
    // when it cannot be read or holds no private key.
    bool importKeyFileFrom(const QString& path);
    void generate(int length);
    bool canSave() const;
    // Stores the entry, then closes; stays open and says why on failure.
    void save();
    // A save is on its way to the keyring.
    bool saving() const { return m_saving; }

    // The form's fields and messages.
    QLineEdit* nameField() const { return m_name; }
    QComboBox* groupPicker() const { return m_groupPicker; }
    QLineEdit* usernameField() const { return m_username; }
    QLineEdit* urlField() const { return m_url; }
    // The one-line secret field (passwords, API keys), else null.
    QLineEdit* secretField() const { return m_secretLine; }
    // The multi-line secret (SSH keys, notes), else null.
    QPlainTextEdit* secretEditor() const { return m_secretText; }
    QLineEdit* totpField() const { return m_totp; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QString secret() const;
    QString group() const;
    bool showSecret() const { return m_showSecret; }
    int generatorLength() const { return m_generatorLength; }
    const std::optional<QString>& keyFileName() const { return m_keyFileName; }
    const std::optional<QString>& keyError() const { return m_keyError; }
    const std::optional<QString>& totpError() const { return m_totpError; }
    // Why the last save did not go through; empty when it did.
    QString saveError() const;

Q_SIGNALS:
    // The entry as saved, just before the sheet closes.
    void saved(const VaultItem& item);

private:
    void build();
    void updateSaveEnabled();
    void setShowSecret(bool show);
    void setKeyError(const std::optional<QString>& text);
    void setTotpError(const std::optional<QString>& text);
    void setSaveError(const QString& text);
    void setSecret(const QString& text);

    QPointer<VaultStore> m_vault;
    std::optional<VaultItem> m_item;
    VaultKind m_kind;
    QString m_newGroup;
    QUuid m_entryId;
    bool m_showSecret = false;
    bool m_showKeyPaste = false;
    bool m_saving = false;
    int m_generatorLength = 20;
    QString m_group;
    std::optional<QString> m_keyFileName;
    std::optional<QString> m_keyError;
    std::optional<QString> m_totpError;

    QLineEdit* m_name = nullptr;
    QComboBox* m_groupPicker = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_secretLine = nullptr;
    QPlainTextEdit* m_secretText = nullptr;
    QToolButton* m_eye = nullptr;
    QPushButton* m_pasteToggle = nullptr;
    QLabel* m_keyFileLabel = nullptr;
    QLabel* m_keyErrorLabel = nullptr;
    QLineEdit* m_totp = nullptr;
    QLabel* m_totpErrorLabel = nullptr;
    QLabel* m_saveErrorLabel = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace vorel
