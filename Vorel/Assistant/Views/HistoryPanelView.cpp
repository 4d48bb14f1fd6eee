/*
 * Builds the history side panel and refills its list from two sources: the store's live entries,
 * filtered by search text and scope, and the matches an archive search delivers in batches.
 * Changes of session, scope, search text or store, and each archive batch, all end in rebuild(),
 * which throws the rows away and makes new ones from the current state. Rows get callbacks into
 * the panel, so running and deleting go through runAgain() and the store. The archive matches are
 * kept in m_archiveMatches between rebuilds and dropped when the search text changes.
 */
#include "Assistant/Views/HistoryPanelView.h"

#include "Assistant/ArchiveSearch.h"
#include "Assistant/HistoryStore.h"
#include "Assistant/Views/HistoryRowView.h"
#include "Core/MenuText.h"
#include "SessionArea/SymbolImages.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

HistoryPanelView::HistoryPanelView(HistoryStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 6);
    auto* title = new QLabel(tr("History"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch();
    m_clear = new QToolButton(this);
    m_clear->setIcon(SymbolImages::icon(QStringLiteral("trash"), palette()));
    m_clear->setToolTip(tr("Clear all history"));
    m_clear->setAutoRaise(true);
    connect(m_clear, &QToolButton::clicked, this, [this] { m_store.clear(); });
    header->addWidget(m_clear);
    column->addLayout(header);

    // The scope: two segments, the current session's commands or all.
    auto* scope = new QHBoxLayout;
    scope->setContentsMargins(12, 0, 12, 6);
    scope->setSpacing(0);
    m_thisScope = new QToolButton(this);
    m_allScope = new QToolButton(this);
    m_allScope->setText(tr("All servers"));
    // A button group is exclusive by default, so checking one segment unchecks the other.
    m_scope = new QButtonGroup(this);
    for (QToolButton* button : {m_thisScope, m_allScope}) {
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_scope->addButton(button);
        scope->addWidget(button);
    }
    // Checked before the signal is connected: rebuild() uses the search field and the list, which
    // don't exist yet.
    m_thisScope->setChecked(true);
    m_thisScope->setAccessibleName(tr("Scope"));
    // Switching the scope sends two signals, one for the button going off and one for the button
    // going on; acting on the latter rebuilds once.
    connect(m_scope, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on) rebuild();
    });
    column->addLayout(scope);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 8);
    searchRow->setSpacing(6);
    auto* glass = new QLabel(this);
    glass->setObjectName(QStringLiteral("searchGlass"));
    glass->setForegroundRole(QPalette::PlaceholderText);
    SymbolImages::show(*glass, SymbolImages::magnifyingGlass(), QStringLiteral("magnifyingglass"));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(tr("Search commands"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        // This comes first because it empties the old archive matches, which rebuild() would
        // otherwise show under the new search text.
        restartArchiveSearch();
        rebuild();
    });
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    // The list takes the viewport's width, which is what makes long commands break or get cut
    // instead of widening the rows.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // long output scrolls in its own area
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(8, 6, 8, 6);
    m_listLayout->setSpacing(2);
    scroll->setWidget(m_list);
    m_scroll = scroll;
    column->addWidget(scroll, 1);

    // Shares the column's remaining space with the scroll area; rebuild() shows one of the two and
    // hides the other.
    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setSpacing(6);
    empty->addStretch();
    auto* clock = new QLabel(m_empty);
    clock->setObjectName(QStringLiteral("emptyClock"));
    clock->setForegroundRole(QPalette::PlaceholderText);
    QFont titleSize = clock->font();
    titleSize.setPointSizeF(titleSize.pointSizeF() * 2);
    clock->setFont(titleSize);
    SymbolImages::show(*clock, SymbolImages::resource(QStringLiteral("clock")), QStringLiteral("clock"));
    clock->setAlignment(Qt::AlignCenter);
    empty->addWidget(clock);
    m_emptyLabel = new QLabel(m_empty);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setForegroundRole(QPalette::PlaceholderText);
    empty->addWidget(m_emptyLabel);
    empty->addStretch();
    column->addWidget(m_empty, 1);

    // Rows are rebuilt on the next turn of the event loop: a row's own action
    // (delete, run again) changes the history while the row is still at work.
    connect(&m_store, &HistoryStore::entriesChanged, this, &HistoryPanelView::rebuild, Qt::QueuedConnection);
    // Sets the scope's text and state and fills the list for the first time. It has to stay after
    // the widgets are made, since rebuild() touches nearly all of them.
    setCurrentSession(std::nullopt);
}

HistoryPanelView::~HistoryPanelView() = default;

// Without a session both scope buttons are disabled and visibleEntries() skips the scope, so the
// entries of all connections are shown whichever segment is checked. The rebuild also refreshes
// the rows' run buttons, which are set when a row is made.
void HistoryPanelView::setCurrentSession(const std::optional<CurrentSession>& current)
{
    m_current = current;
    m_thisScope->setText(current ? plainMenuText(tr("This: %1").arg(current->title)) : QStringLiteral("This session"));
    m_thisScope->setEnabled(current.has_value());
    m_allScope->setEnabled(current.has_value());
    rebuild();
}

bool HistoryPanelView::canRun() const
{
    if (!m_current) return false;
    // The panel holds the session weakly and so doesn't keep it alive; one that is gone counts as
    // not runnable.
    const std::shared_ptr<AssistantTarget> session = m_current->session.lock();
    return session && session->isConnected();
}

void HistoryPanelView::runAgain(const QString& command)
{
    if (!m_current) return;
    // Asked again at the moment of running, because the rows reflect the connection as it was at
    // the last rebuild. If it has dropped since, nothing happens.
    if (const std::shared_ptr<AssistantTarget> session = m_current->session.lock(); session && session->isConnected())
        session->runCommand(command);
}

QList<HistoryEntry> HistoryPanelView::visibleEntries() const
{
    QList<HistoryEntry> entries = m_store.filtered(m_search->text());
    if (m_thisScope->isChecked() && m_current) {
        const std::optional<QUuid> id = m_current->connectionId;
        // A current session without a connectionId matches no entry, so this scope is then empty.
        entries.removeIf([&](const HistoryEntry& entry) { return !id || entry.connectionId != id; });
    }
    return entries;
}

// Replaces the running archive search with one for the present text. The old one is deleted at
// once rather than later, so it can't add another batch of matches for the former text.
void HistoryPanelView::restartArchiveSearch()
{
    if (m_archiveSearch) delete m_archiveSearch.data();
    m_archiveMatches.clear();
    ArchiveSearch* search = m_store.searchArchive(m_search->text(), this);
    m_archiveSearch = search;
    // The store may return no search; the archive part then stays empty.
    if (!search) return;
    connect(search, &ArchiveSearch::found, this, [this](const QList<HistoryEntry>& batch) {
        m_archiveMatches += batch;
        rebuild();
    });
    connect(search, &ArchiveSearch::finished, this, [this, search] {
        // Clears the pointer just when it still refers to this search, so a newer one would not be
        // forgotten.
        if (m_archiveSearch == search) m_archiveSearch = nullptr;
        // Deleted later because its own signal is still being handled here.
        search->deleteLater();
    });
}

QString HistoryPanelView::emptyText() const
{
    return m_search->text().isEmpty() ? tr("Command history appears here") : tr("No matching commands");
}

bool HistoryPanelView::archiveHeadingShown() const
{
    // rebuild() sets this pointer when there are matches and clears it otherwise, so it doubles as
    // the flag.
    return m_archiveHeading != nullptr;
}

// Deletes the row widgets immediately, which is why store changes arrive here through a queued
// connection. Whatever a row held itself, such as an opened output, is lost with it.
void HistoryPanelView::rebuild()
{
    m_clear->setEnabled(!m_store.entries().isEmpty());
    // takeAt() hands over the item but not its widget, so both are deleted. The stretch at the end
    // has no widget, and deleting null does nothing.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_liveRows.clear();
    m_archiveRows.clear();
    // The loop above has deleted the heading with the rows, so the old pointer must not survive.
    m_archiveHeading = nullptr;

    const bool runnable = canRun();
    for (const HistoryEntry& entry : visibleEntries()) {
        // The callbacks outlive this loop, so they hold copies of the id and command, not
        // references to the entry.
        const QUuid id = entry.id;
        auto* row = new HistoryRowView(entry, runnable,
            {[this, command = entry.command] { runAgain(command); }, [this, id] { m_store.deleteEntry(id); }}, m_list);
        m_liveRows << row;
        m_listLayout->addWidget(row);
    }
    if (!m_archiveMatches.isEmpty()) {
        m_archiveHeading = new QLabel(tr("Archived (older)"), m_list);
        m_archiveHeading->setContentsMargins(8, 10, 8, 2);
        m_archiveHeading->setForegroundRole(QPalette::PlaceholderText);
        m_listLayout->addWidget(m_archiveHeading);
        // The scope isn't applied here: archive matches show under either segment. The second
        // action is left empty, so these rows offer no "Delete".
        for (const HistoryEntry& entry : m_archiveMatches) {
            auto* row = new HistoryRowView(entry, runnable, {[this, command = entry.command] { runAgain(command); }, {}},
                m_list);
            m_archiveRows << row;
            m_listLayout->addWidget(row);
        }
    }
    // Takes up the spare height, so a few rows stay at the top instead of spreading out.
    m_listLayout->addStretch();
    const bool anything = !m_liveRows.isEmpty() || !m_archiveRows.isEmpty();
    m_scroll->setVisible(anything);
    m_empty->setVisible(!anything);
    m_emptyLabel->setText(emptyText());
}

} // namespace vorel
