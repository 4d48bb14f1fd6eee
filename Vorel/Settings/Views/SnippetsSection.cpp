/*
 * Shows the saved snippets as editable rows and keeps them in step with the stored settings. Each
 * edit changes m_snippets first and then writes the list out through store(). Adding and deleting
 * also rebuild the rows, while typing does not, so the field being edited keeps its focus and
 * cursor. Row callbacks find their entry by id, not by position, so they still match after other
 * entries come or go.
 */
#include "Settings/Views/SnippetsSection.h"

#include "SessionArea/SymbolImages.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPushButton>

namespace vorel {

SnippetsSection::SnippetsSection(QWidget* parent)
    : QWidget(parent)
    , m_snippets(AppSettings::snippets())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_rows = new QVBoxLayout;
    layout->addLayout(m_rows);
    auto* add = new QPushButton(SymbolImages::icon(QStringLiteral("plus"), palette()), tr("Add snippet"));
    add->setObjectName(QStringLiteral("AddSnippet"));
    connect(add, &QPushButton::clicked, this, &SnippetsSection::addSnippet);
    auto* row = new QHBoxLayout;
    row->addWidget(add);
    row->addStretch(1);
    layout->addLayout(row);
    auto* caption = new QLabel(tr("Run saved commands from the Terminal ▸ Snippets menu."));
    caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption);
    rebuildRows();
}

void SnippetsSection::rebuildRows()
{
    // Deleting a layout does not delete the widgets placed in it, as those belong to the parent
    // widget. Each row is therefore emptied widget by widget first; otherwise the old fields would
    // stay on screen behind the new ones.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* part = row->takeAt(0)) {
                delete part->widget();
                delete part;
            }
        }
        delete item;
    }
    for (const AppSettings::Snippet& snippet : std::as_const(m_snippets)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* name = new QLineEdit(snippet.name);
        name->setPlaceholderText(tr("Name"));
        name->setFixedWidth(120);
        name->setObjectName(QStringLiteral("SnippetName"));
        auto* command = new QLineEdit(snippet.command);
        command->setPlaceholderText(tr("command"));
        command->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        command->setObjectName(QStringLiteral("SnippetCommand"));
        auto* remove = new QToolButton;
        remove->setIcon(SymbolImages::icon(QStringLiteral("minus"), remove->palette()));
        remove->setText(QStringLiteral("−"));
        remove->setAutoRaise(true);
        remove->setObjectName(QStringLiteral("DeleteSnippet"));
        // The lambdas outlive this loop, so they capture a copy of the id; a reference into
        // m_snippets would dangle once the list changes.
        const QUuid id = snippet.id;
        connect(name, &QLineEdit::textEdited, this, [this, id](const QString& text) { setName(id, text); });
        connect(command, &QLineEdit::textEdited, this, [this, id](const QString& text) { setCommand(id, text); });
        // Queued: the button that was pressed goes away with its row.
        connect(remove, &QToolButton::clicked, this, [this, id] { deleteSnippet(id); }, Qt::QueuedConnection);
        row->addWidget(name);
        row->addWidget(command, 1);
        row->addWidget(remove);
        m_rows->addLayout(row);
    }
}

void SnippetsSection::store() { AppSettings::saveSnippets(m_snippets); }

void SnippetsSection::addSnippet()
{
    // The entry is saved at once with a fresh id and an empty command, before the user has typed
    // anything.
    m_snippets.append({QUuid::createUuid(), QStringLiteral("New"), QString()});
    store();
    rebuildRows();
}

void SnippetsSection::deleteSnippet(const QUuid& id)
{
    m_snippets.removeIf([&id](const AppSettings::Snippet& snippet) { return snippet.id == id; });
    store();
    rebuildRows();
}

void SnippetsSection::setName(const QUuid& id, const QString& name)
{
    for (AppSettings::Snippet& snippet : m_snippets) {
        // An id that matches no entry changes nothing, though the list is still saved.
        if (snippet.id == id) snippet.name = name;
    }
    store();
}

void SnippetsSection::setCommand(const QUuid& id, const QString& command)
{
    for (AppSettings::Snippet& snippet : m_snippets) {
        if (snippet.id == id) snippet.command = command;
    }
    store();
}

} // namespace vorel
