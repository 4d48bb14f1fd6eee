/*
 * Asks for a tab name and stores it in the session when the dialog is accepted. The button box
 * leads to accept, whose accepted signal runs commitRename; cancelling skips that path and leaves
 * the session as it was. The dialog holds the session weakly, so an open dialog does not keep it
 * alive.
 */
#include "SessionArea/RenameTabDialog.h"

#include "Core/TrimmedSpacesAndTabs.h"
#include "Sessions/TerminalSession.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vorel {

RenameTabDialog::RenameTabDialog(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_field(new QLineEdit(this))
{
    setWindowTitle(tr("Rename Tab"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("Rename Tab"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    m_field->setPlaceholderText(tr("Tab name"));
    m_field->setText(session->customTitle().value_or(session->title()));
    layout->addWidget(m_field);
    auto* message = new QLabel(tr("Applies to this open tab only. The saved connection keeps its name."), this);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(tr("Rename"), QDialogButtonBox::AcceptRole)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Listening to the dialog's own signal, not to the button, means that any way of accepting it
    // stores the name.
    connect(this, &QDialog::accepted, this, &RenameTabDialog::commitRename);
}

QString RenameTabDialog::trimmed(const QString& text)
{
    return trimmedSpacesAndTabs(text);
}

void RenameTabDialog::commitRename()
{
    auto session = m_session.lock();
    // The session may have ended while the dialog was open; there is then nothing to rename.
    if (!session) return;
    const QString name = trimmed(m_field->text());
    // A name typed as "  web " is stored as "web", while one of spaces alone becomes nullopt and
    // removes the custom title.
    session->setCustomTitle(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
}

} // namespace vorel
