#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace vorel {

// Asks for the user name and password of a remote-desktop connection.
// Return connects (not while the user name is empty), Esc cancels.
class RDPCredentialDialog : public QDialog {
    Q_OBJECT

public:
    RDPCredentialDialog(const QString& title, const QString& endpoint, QWidget* parent = nullptr);

    void fill(const QString& user, const QString& password, bool save);
    QString user() const;
    QString password() const;
    bool savePassword() const;

    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QCheckBox* saveBox() const { return save_; }
    QPushButton* connectButton() const { return connect_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* save_;
    QPushButton* cancel_;
    QPushButton* connect_;
};

} // namespace vorel
