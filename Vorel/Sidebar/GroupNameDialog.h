#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorel {

// A window-modal dialog that asks for a group name: rename, new group, new
// subgroup, and create-and-move. It only collects the text; the caller acts
// on `submitted`. Open it with open().
class GroupNameDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString message;     // may be empty
        QString placeholder; // the field's prompt: "Group name", "Subgroup name"
        QString actionLabel; // "Rename", "Create", "Create & Move"
    };

    // With `requireName`, the action stays disabled while the field holds
    // nothing but spaces and tabs.
    GroupNameDialog(const Texts& texts, const QString& initialText, bool requireName, QWidget* parent);

    QLineEdit* field() const { return m_field; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* cancelButton() const { return m_cancel; }

Q_SIGNALS:
    // The action was pressed with this text, as typed.
    void submitted(const QString& text);

private:
    void updateAction();

    QLineEdit* m_field;
    QPushButton* m_action;
    QPushButton* m_cancel;
    bool m_requireName;
};

} // namespace vorel
