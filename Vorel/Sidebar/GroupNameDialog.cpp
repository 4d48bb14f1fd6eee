/*
 * Builds a dialog with one text field and hands the typed text back through a signal. Each change
 * of the text recomputes whether the action button is enabled, and that state gates the
 * submission.
 */
#include "Sidebar/GroupNameDialog.h"

#include "Core/GroupPath.h"
#include "Core/MenuText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

GroupNameDialog::GroupNameDialog(const Texts& texts, const QString& initialText, bool requireName, QWidget* parent)
    : QDialog(parent)
    , m_field(new QLineEdit(this))
    , m_requireName(requireName)
{
    setWindowTitle(texts.title);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(texts.title, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    if (!texts.message.isEmpty()) {
        auto* message = new QLabel(texts.message, this);
        message->setObjectName(QStringLiteral("message"));
        // It may name a group, and vault groups come from imports too.
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        layout->addWidget(message);
    }
    m_field->setPlaceholderText(texts.placeholder);
    m_field->setText(initialText);
    // With everything selected, the first key typed replaces the old name.
    m_field->selectAll();
    layout->addWidget(m_field);

    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    // "Create & Move": a single "&" would underline the next letter as a mnemonic.
    m_action = buttons->addButton(plainMenuText(texts.actionLabel),
                                  QDialogButtonBox::AcceptRole);
    m_action->setDefault(true);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The text is read first and the dialog closed before the signal, so a slot that opens another
    // window finds this one done. Deletion on close waits for the event loop, so emitting after
    // accept() still has a live object.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (!m_action->isEnabled()) return;
        const QString text = m_field->text();
        accept();
        Q_EMIT submitted(text);
    });
    connect(m_field, &QLineEdit::textChanged, this, &GroupNameDialog::updateAction);
    // The initial text was set before the connection existed, so the first state is computed here.
    updateAction();
}

void GroupNameDialog::updateAction()
{
    // With a required name, a field of two spaces trims to nothing and disables the button. The
    // trimmed text serves this test alone.
    m_action->setEnabled(!m_requireName || !trimGroupText(m_field->text()).isEmpty());
}

} // namespace vorel
