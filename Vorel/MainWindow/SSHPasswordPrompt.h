#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorel {

// The sheet in which the user types a password the system does not store.
// It never closes itself: Connect, Return and Cancel (or Escape, or closing
// the window) only report, and whoever presents it closes it with dismiss()
// once the question is answered. Window-modal; open it with open().
class SSHPasswordPrompt : public QDialog {
    Q_OBJECT
public:
    SSHPasswordPrompt(const QString& name, const QString& subtitle, const QString& footnote, QWidget* parent);

    QLineEdit* passwordField() const { return m_password; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* headline() const { return m_headline; }
    QLabel* subtitleLabel() const { return m_subtitle; }

    // Closes the sheet for good.
    void dismiss();
    void done(int result) override;

    // The text shown under the field of both prompts.
    static QString footnoteText();
    // A part of a user name or host shown as "***" while hosts are hidden.
    static QString masked(const QString& text, bool hidden);

Q_SIGNALS:
    void submitted(const QString& password);
    void cancelled();

private:
    QLabel* m_headline;
    QLabel* m_subtitle;
    QLineEdit* m_password;
    QPushButton* m_cancel;
    QPushButton* m_connect;
    bool m_dismissing = false;
};

} // namespace vorel
