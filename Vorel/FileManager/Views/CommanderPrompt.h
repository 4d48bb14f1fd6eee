#pragma once

#include <QDialog>
#include <QList>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vorel {

// One small modal question of the file manager: a title, an optional plain
// text message, an optional text field and buttons in order. Every button
// closes the prompt after its action; the cancel button also answers Escape
// and closing the window, the accept button Return.
class CommanderPrompt : public QDialog {
    Q_OBJECT
public:
    struct Button {
        QString title;
        bool cancelRole = false;
        std::function<void()> action;
    };

    CommanderPrompt(const QString& title, QWidget* parent = nullptr);

    void setMessage(const QString& text);
    // Adds the text field, filled with `text`.
    QLineEdit* addField(const QString& placeholder, const QString& text);
    void addButton(Button button);

    QString title() const { return title_; }
    QLineEdit* field() const { return field_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* button(const QString& title) const;
    QStringList buttonTitles() const;

    void reject() override;

private:
    void run(int index);

    QString title_;
    QLabel* message_;
    QLineEdit* field_ = nullptr;
    QList<Button> buttons_;
    QList<QPushButton*> pushButtons_;
    QHBoxLayout* buttonRow_;
    QVBoxLayout* column_;
    bool answered_ = false;
};

} // namespace vorel
