/*
 * Builds a dialog that takes one answer. A click goes to run, which sets answered_, closes the
 * dialog and then calls the chosen action; Escape and the close button go through reject, which
 * hands over to run if there is a cancel button. Button data and widgets sit in two lists that
 * share their indexes.
 */
#include "FileManager/Views/CommanderPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

CommanderPrompt::CommanderPrompt(const QString& title, QWidget* parent)
    : QDialog(parent)
    , title_(title)
{
    setWindowTitle(title);
    setMinimumWidth(320);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 18, 20, 16);
    column_->setSpacing(10);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column_->addWidget(heading);
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->hide();
    column_->addWidget(message_);
    buttonRow_ = new QHBoxLayout;
    buttonRow_->addStretch(1);
    column_->addLayout(buttonRow_);
}

void CommanderPrompt::setMessage(const QString& text)
{
    message_->setText(text);
    message_->show();
}

QLineEdit* CommanderPrompt::addField(const QString& placeholder, const QString& text)
{
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(placeholder);
    field_->setText(text);
    // The button row is the last item, so the field lands right above it: with heading, message
    // and row, at index 2.
    column_->insertWidget(column_->count() - 1, field_);
    field_->setFocus();
    return field_;
}

void CommanderPrompt::addButton(Button button)
{
    auto* push = new QPushButton(button.title, this);
    // Taken before the append, so it is the position this button gets in both lists.
    const int index = int(buttons_.size());
    // Without this, a focused button would take over Return. Of several non-cancel buttons, the
    // last one added gets it.
    push->setAutoDefault(false);
    if (!button.cancelRole) push->setDefault(true);
    connect(push, &QPushButton::clicked, this, [this, index] { run(index); });
    buttons_.append(std::move(button));
    pushButtons_.append(push);
    buttonRow_->addWidget(push);
}

QPushButton* CommanderPrompt::button(const QString& title) const
{
    for (QPushButton* push : pushButtons_) {
        if (push->text() == title) return push;
    }
    return nullptr;
}

QStringList CommanderPrompt::buttonTitles() const
{
    QStringList titles;
    for (const Button& button : buttons_) titles.append(button.title);
    return titles;
}

void CommanderPrompt::run(int index)
{
    if (answered_) return;
    answered_ = true;
    // The action may open the next prompt; this one is closed first.
    const auto action = buttons_[index].action;
    const bool cancel = buttons_[index].cancelRole;
    // A plain reject() would call the override below, which comes back to run, finds answered_ set
    // and leaves the dialog open.
    if (cancel) QDialog::reject();
    else accept();
    if (action) action();
}

void CommanderPrompt::reject()
{
    // Escape and the window's close button answer with the cancel button.
    for (int i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i].cancelRole) {
            run(i);
            return;
        }
    }
    // Reached when there is no cancel button: the dialog closes and no action is called.
    if (!answered_) {
        answered_ = true;
        QDialog::reject();
    }
}

} // namespace vorel
