#pragma once

#include "Vault/VaultItem.h"

#include <QDialog>
#include <QPointer>

class QPlainTextEdit;
class QPushButton;

namespace vorel {

class SecretClipboard;

// The revealed secret of one entry in a selectable monospaced box, with a
// timed Copy and Done. Selecting in the box never sets the X11 primary
// selection, and a copy from it (keys or its menu) is a timed copy too, so
// the secret leaves the clipboard 30 seconds later. The secret goes with the
// sheet: the dialog wipes its copy of the text when it closes.
class RevealSecretSheet : public QDialog {
    Q_OBJECT

public:
    // The clipboard outlives the sheet.
    RevealSecretSheet(const VaultItem& item, const QString& secret, SecretClipboard& clipboard,
                      QWidget* parent = nullptr);
    ~RevealSecretSheet() override;

    QString secret() const;
    QPlainTextEdit* secretBox() const { return m_box; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* doneButton() const { return m_done; }

    // "Copy": the whole secret, timed.
    void copy();

protected:
    void done(int result) override;

private:
    QPointer<SecretClipboard> m_clipboard;
    QPlainTextEdit* m_box;
    QPushButton* m_copy;
    QPushButton* m_done;
};

} // namespace vorel
