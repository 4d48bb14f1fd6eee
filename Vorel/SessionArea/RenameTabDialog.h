#pragma once

#include <QDialog>

#include <memory>

class QLineEdit;

namespace vorel {

class TerminalSession;

// "Rename Tab": names this open tab only. Window-modal; open it with open().
// The field starts with the tab's own name, else the session's plain title
// (never the masked one).
class RenameTabDialog : public QDialog {
    Q_OBJECT
public:
    RenameTabDialog(std::shared_ptr<TerminalSession> session, QWidget* parent);

    QLineEdit* field() const { return m_field; }
    // Stores the trimmed text as the tab's name; blank clears the name.
    void commitRename();

    // Spaces and tabs trimmed from both ends; line breaks are kept.
    static QString trimmed(const QString& text);

private:
    std::weak_ptr<TerminalSession> m_session;
    QLineEdit* m_field;
};

} // namespace vorel
