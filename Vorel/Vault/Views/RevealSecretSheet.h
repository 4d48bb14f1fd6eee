#pragma once

#include "Vault/VaultItem.h"

#include <QDialog>

class QPushButton;

namespace vorel {

class SecretClipboard;
class SecretTextBox;

// The revealed secret of one entry in a selectable monospaced box that
// scrolls when long, with a timed Copy and Done. The box never sets the X11
// primary selection. The secret goes with the sheet: the box is emptied
// when the sheet closes.
class RevealSecretSheet : public QDialog {
    Q_OBJECT

public:
    // The clipboard outlives the sheet.
    RevealSecretSheet(const VaultItem& item, const QString& secret, SecretClipboard& clipboard,
                      QWidget* parent = nullptr);
    ~RevealSecretSheet() override;

    QString secret() const;
    SecretTextBox* secretBox() const { return m_box; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* doneButton() const { return m_done; }

    // "Copy": the whole secret, timed; the sheet stays open.
    void copy();

protected:
    void done(int result) override;

private:
    SecretTextBox* m_box;
    QPushButton* m_copy;
    QPushButton* m_done;
};

} // namespace vorel
