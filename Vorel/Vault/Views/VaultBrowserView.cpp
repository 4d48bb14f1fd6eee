/*
 * Shows the vault as a column of cards beside an inspector, and redraws from the stores and the
 * central state whenever they signal a change. User actions such as typing, clearing the search or
 * picking a scope write to the state; its changed signal then comes back and triggers the matching
 * refresh, so changes made elsewhere take the same path. The list is filtered afresh on each
 * refresh, while card widgets are reused by entry id and made in batches. The refresh methods
 * touch widgets from all parts of the layout, so they may run only after the constructor has built
 * it.
 */
#include "Vault/Views/VaultBrowserView.h"

#include "Core/ConnectionStore.h"
#include "Settings/AppSettings.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/VaultBrowserFilter.h"
#include "Vault/Views/VaultCardView.h"
#include "Vault/Views/RevealSecretSheet.h"
#include "Vault/Views/VaultInspectorView.h"
#include "Vault/Views/VaultSelection.h"
#include "Vault/Views/VaultSymbols.h"
#include "Vault/Views/VaultUsageSummary.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

QFrame* browserDivider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    // One pixel, as the width set aside for it beside the inspector: the
    // frame's own hint is wider and pushed the inspector past its column.
    if (orientation == Qt::Horizontal) line->setFixedHeight(1);
    else line->setFixedWidth(1);
    return line;
}

// Sizes are relative to the font passed in: 10 points times 1.55 gives 15.5. Without bold the
// weight stays as it was.
QFont scaled(QFont font, double factor, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    if (bold) font.setWeight(QFont::Bold);
    return font;
}

// The list's background: empty space takes clicks and carries the menu.
class CardListContent : public QWidget {
public:
    using QWidget::QWidget;
};

} // namespace

// Builds the widgets first, then connects the signals, then fills everything in once. The
// references are used by the handlers for as long as the browser lives.
VaultBrowserView::VaultBrowserView(VaultStore& vault, AppState& state, ConnectionStore& connections, Actions actions,
                                   QWidget* parent)
    : QWidget(parent)
    , m_vault(vault)
    , m_state(state)
    , m_connections(connections)
    , m_actions(std::move(actions))
    , m_selection(new VaultSelection(this))
{
    setObjectName(QStringLiteral("VaultBrowserView"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* listColumn = new QWidget(this);
    auto* column = new QVBoxLayout(listColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(browserDivider(Qt::Horizontal, listColumn));

    m_pages = new QStackedWidget(listColumn);
    m_scroll = new QScrollArea(m_pages);
    m_scroll->setObjectName(QStringLiteral("cardList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listContent = new CardListContent(m_scroll);
    m_listContent->setMinimumHeight(600);
    m_listContent->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listContent, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // popup() returns at once, so the menu can't stay in a unique_ptr that ends with this
        // handler; it is released and deletes itself on closing.
        QMenu* menu = backgroundMenu().release();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_listContent->mapToGlobal(at));
    });
    m_cardLayout = new QVBoxLayout(m_listContent);
    m_cardLayout->setContentsMargins(14, 14, 14, 14);
    m_cardLayout->setSpacing(4);
    // The stretch stays the last item of the layout. refreshList inserts cards before it, which
    // keeps a short list at the top.
    m_cardLayout->addStretch(1);
    m_scroll->setWidget(m_listContent);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Asks for more cards one viewport height before the end: with a maximum of 2000 and a
        // viewport of 600, from 1400 on. Further signals in that range cost little once all
        // entries have cards, as showMoreCards then returns at once.
        if (value >= m_scroll->verticalScrollBar()->maximum() - m_scroll->viewport()->height()) showMoreCards();
    });
    m_pages->addWidget(m_scroll);
    // The page is parented to m_pages, so the stack has to exist before this call.
    m_empty = buildEmptyState();
    m_pages->addWidget(m_empty);
    column->addWidget(m_pages, 1);
    row->addWidget(listColumn, 1);

    m_inspectorColumn = new QWidget(this);
    auto* inspectorRow = new QHBoxLayout(m_inspectorColumn);
    inspectorRow->setContentsMargins(0, 0, 0, 0);
    inspectorRow->setSpacing(0);
    inspectorRow->addWidget(browserDivider(Qt::Vertical, m_inspectorColumn));
    // One pixel more than the inspector, for the divider: 340 + 1 = 341. The list column has the
    // stretch and takes the rest of the width.
    m_inspectorColumn->setFixedWidth(inspectorWidth + 1);
    m_inspectorColumn->hide();
    row->addWidget(m_inspectorColumn);

    // A changed entry can enter or leave the list, alter the summary, or be the one in the
    // inspector, so all three are refreshed. The card limit is left alone, so a list that was
    // scrolled far down keeps its length.
    connect(&m_vault, &VaultStore::itemsChanged, this, [this] {
        refreshList();
        refreshSummary();
        refreshInspector();
    });
    // Connections decide which entries count as unused, and with that both the list of that scope
    // and the summary.
    connect(&m_connections, &ConnectionStore::connectionsChanged, this, [this] {
        refreshList();
        refreshSummary();
    });
    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        switch (field) {
        case AppState::Field::vaultScope:
            // A new scope starts again with one batch; the limit must be reset before refreshList
            // reads it. The inspector isn't touched, since the selected entry doesn't depend on
            // the scope.
            m_cardLimit = cardBatch;
            refreshList();
            refreshSummary();
            break;
        case AppState::Field::sidebarSearch: followSearch(); break;
        case AppState::Field::selectedVaultItemId: refreshInspector(); break;
        default: break;
        }
    });
    // Also fills the list, so refreshList needs no call of its own here. A search already in the
    // state is taken over into the field.
    followSearch();
    refreshSummary();
    refreshInspector();
}

VaultBrowserView::~VaultBrowserView() = default;

// Sets the header members that the refresh methods write to: title, count, search field, clear
// button and summary.
QWidget* VaultBrowserView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(18, 16, 18, 12);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("scopeTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(scaled(font(), 1.55, true));
    titleRow->addWidget(m_title, 0, Qt::AlignBaseline);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("count"));
    QFont digits = scaled(font(), 1.3);
    digits.setStyleHint(QFont::Monospace);
    m_count->setFont(digits);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    titleRow->addWidget(m_count, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);

    m_extension = new QToolButton(header);
    m_extension->setObjectName(QStringLiteral("extensionMenu"));
    m_extension->setText(tr("Browser extension"));
    m_extension->setToolTip(tr("Get the extension"));
    m_extension->setIcon(VaultSymbols::icon(QStringLiteral("puzzlepiece.extension")));
    m_extension->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_extension->setAutoRaise(true);
    // The button has no action of its own, so a click opens the menu straight away.
    m_extension->setPopupMode(QToolButton::InstantPopup);
    auto* extensionMenu = new QMenu(m_extension);
    extensionMenu->addAction(QStringLiteral("Chrome"), this,
                             [] { QDesktopServices::openUrl(AppSettings::chromeExtensionURL()); });
    extensionMenu->addAction(QStringLiteral("Firefox"), this,
                             [] { QDesktopServices::openUrl(AppSettings::firefoxExtensionURL()); });
    m_extension->setMenu(extensionMenu);
    titleRow->addWidget(m_extension);

    m_newEntry = new QToolButton(header);
    m_newEntry->setObjectName(QStringLiteral("newEntry"));
    m_newEntry->setText(tr("New Entry"));
    m_newEntry->setIcon(VaultSymbols::icon(QStringLiteral("plus")));
    m_newEntry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_newEntry, &QToolButton::clicked, this, &VaultBrowserView::newEntryInCurrentGroup);
    titleRow->addWidget(m_newEntry);
    column->addLayout(titleRow);

    auto* searchBox = new QFrame(header);
    searchBox->setObjectName(QStringLiteral("searchRow"));
    // A faint tint of the text colour stands out on light and dark backgrounds alike. HexArgb is
    // needed below because the plain colour name would drop the alpha and paint the box solid.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06f);
    // The selector names this one frame: labels are QFrames too, and the magnifying glass inside
    // would otherwise get the same background.
    searchBox->setStyleSheet(QStringLiteral("QFrame#searchRow { border-radius: 7px; background: %1; }")
                                 .arg(fill.name(QColor::HexArgb)));
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 6, 8, 6);
    searchRow->setSpacing(6);
    auto* glass = new QLabel(searchBox);
    glass->setPixmap(VaultSymbols::icon(QStringLiteral("magnifyingglass")).pixmap(12, 12));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(tr("Search"));
    m_search->setFrame(false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The comparison ends the round trip: when followSearch puts the state's text into the
        // field, this fires with equal text and writes nothing back.
        if (text != m_state.sidebarSearch()) m_state.setSidebarSearch(text);
    });
    searchRow->addWidget(m_search, 1);
    m_clearSearch = new QToolButton(searchBox);
    m_clearSearch->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setIcon(VaultSymbols::icon(QStringLiteral("xmark.circle.fill")));
    // Clears the state, not the field; followSearch then empties the field and hides this button.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_state.setSidebarSearch(QString()); });
    searchRow->addWidget(m_clearSearch);
    column->addWidget(searchBox);

    m_summary = new VaultUsageSummary([this] { showScope({AppState::VaultScope::Case::needsRotation, {}}); },
                                      [this] { showScope({AppState::VaultScope::Case::unused, {}}); }, header);
    column->addWidget(m_summary);
    return header;
}

// Shown whenever the filtered list is empty, so a search without a match or an empty group brings
// it up as well as an empty vault.
QWidget* VaultBrowserView::buildEmptyState()
{
    auto* page = new QWidget(m_pages);
    page->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(VaultSymbols::icon(QStringLiteral("lock.shield")).pixmap(36, 36));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* headline = new QLabel(tr("Nothing here yet"), page);
    headline->setFont(scaled(font(), 1.0, true));
    column->addWidget(headline, 0, Qt::AlignHCenter);
    auto* caption = new QLabel(tr("Passwords, SSH keys, API tokens and secure notes you keep here stay in your keyring "
                                  "on this computer only."),
                               page);
    caption->setObjectName(QStringLiteral("emptyCaption"));
    caption->setFont(scaled(font(), 0.85));
    caption->setForegroundRole(QPalette::PlaceholderText);
    caption->setAlignment(Qt::AlignCenter);
    caption->setWordWrap(true);
    caption->setMaximumWidth(360);
    // Aligned in the column, the label would get only its size hint, one
    // squashed line; in a row between two stretches it keeps the height of
    // all its lines at the width it gets.
    auto* captionRow = new QHBoxLayout;
    captionRow->addStretch(1);
    captionRow->addWidget(caption, 100);
    captionRow->addStretch(1);
    column->addLayout(captionRow);
    auto* button = new QPushButton(tr("New Entry…"), page);
    button->setObjectName(QStringLiteral("emptyNewEntry"));
    connect(button, &QPushButton::clicked, this, &VaultBrowserView::newEntryInCurrentGroup);
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Computed anew on each call, and covers every match, including entries that have no card yet.
QList<VaultItem> VaultBrowserView::filteredItems() const
{
    return VaultBrowserFilter::filteredItems(m_vault.items(), m_state.vaultScope(), m_state.sidebarSearch(),
                                             m_connections.connections());
}

QString VaultBrowserView::scopeTitle() const
{
    return VaultBrowserFilter::scopeTitle(m_state.vaultScope());
}

QString VaultBrowserView::targetGroup() const
{
    return VaultBrowserFilter::targetGroup(m_state.vaultScope());
}

void VaultBrowserView::newEntryInCurrentGroup()
{
    // The callback may be unset, and then the button does nothing.
    if (m_actions.onNew) m_actions.onNew(targetGroup());
}

// Goes through the state instead of onNew, because the kind is already chosen. The fresh id makes
// each request distinct, even for the same kind and group.
void VaultBrowserView::newEntry(VaultKind kind)
{
    m_state.setVaultEditor(AppState::VaultEditorRequest{QUuid::createUuid(), std::nullopt, kind, targetGroup()});
}

void VaultBrowserView::showScope(const AppState::VaultScope& scope)
{
    m_state.setVaultScope(scope);
}

std::unique_ptr<QMenu> VaultBrowserView::backgroundMenu()
{
    auto menu = std::make_unique<QMenu>();
    // The browser is the context of the actions, so a menu that outlives it no longer calls into
    // it.
    for (VaultKind kind : {VaultKind::password, VaultKind::sshKey, VaultKind::apiKey, VaultKind::note})
        menu->addAction(tr("New %1…").arg(title(kind)), this, [this, kind] { newEntry(kind); });
    menu->addAction(tr("New Group…"), this, [this] { m_state.setVaultNewGroupRequest(true); });
    menu->addSeparator();
    // Imports go to "General" whatever the scope, unlike new entries, which follow targetGroup.
    menu->addAction(tr("Import from Another App…"), this,
                    [this] { m_state.setVaultImportRequest(QStringLiteral("General")); });
    return menu;
}

// Reads the layout because the hash m_cards has no useful order. The stretch has no widget, so the
// cast gives null and it is skipped.
QList<VaultCardView*> VaultBrowserView::cards() const
{
    QList<VaultCardView*> list;
    for (int i = 0; i < m_cardLayout->count(); ++i)
        if (auto* card = qobject_cast<VaultCardView*>(m_cardLayout->itemAt(i)->widget())) list.append(card);
    return list;
}

// The stack has two pages, so exactly one of emptyState and listArea is non-null.
QWidget* VaultBrowserView::emptyState() const
{
    return m_pages->currentWidget() == m_empty ? m_empty : nullptr;
}

QWidget* VaultBrowserView::listArea() const
{
    return m_pages->currentWidget() == m_scroll ? m_listContent : nullptr;
}

VaultInspectorView* VaultBrowserView::inspector() const
{
    // isHidden is true after an explicit hide, not merely because the window isn't on screen, so
    // the inspector is found before the window is first shown too.
    return m_inspectorColumn->isHidden() ? nullptr : m_inspector.data();
}

void VaultBrowserView::followSearch()
{
    m_cardLimit = cardBatch;
    const QString& text = m_state.sidebarSearch();
    // Setting the text moves the cursor to the end and clears the undo history, so it must not
    // happen while the user is typing and the field already matches.
    if (m_search->text() != text) m_search->setText(text);
    m_clearSearch->setVisible(!text.isEmpty());
    refreshList();
}

// Brings the cards in line with the current matches, up to m_cardLimit. For cards A, B, C and new
// matches B, D: B is reused, D is made, A and C are deleted.
void VaultBrowserView::refreshList()
{
    const QList<VaultItem> items = filteredItems();
    m_title->setText(scopeTitle());
    // Counts all matches, not just those with cards.
    m_count->setText(QString::number(items.size()));
    m_pages->setCurrentWidget(items.isEmpty() ? m_empty : static_cast<QWidget*>(m_scroll));

    // Cards are kept by entry, so one that stays keeps its hover and menus.
    QHash<QUuid, VaultCardView*> kept;
    // Leaves just the stretch in the layout, so inserting from index 0 puts the cards in list
    // order before it. Taking a card out of the layout neither hides nor deletes it.
    for (VaultCardView* card : cards()) m_cardLayout->removeWidget(card);
    int index = 0;
    m_listed = items.size();
    for (const VaultItem& item : items.mid(0, m_cardLimit)) {
        // take() also removes the card from m_cards, so what remains there after the loop are the
        // cards whose entries are no longer listed.
        VaultCardView* card = m_cards.take(item.id);
        if (card) {
            card->setItem(item);
        } else {
            card = new VaultCardView(m_vault, m_state, m_connections, item, *m_selection, m_actions.onEdit,
                                     m_listContent);
        }
        m_cardLayout->insertWidget(index++, card);
        card->show();
        kept.insert(item.id, card);
    }
    // A card that leaves may be the one whose event is being handled now.
    for (VaultCardView* gone : std::as_const(m_cards)) {
        // Hidden at once, since deletion waits for the event loop and the card would stay on
        // screen until then.
        gone->hide();
        gone->deleteLater();
    }
    // Drops the pointers to the leaving cards, so card() can't return one that is about to be
    // deleted.
    m_cards = kept;
}

void VaultBrowserView::showMoreCards()
{
    // With 400 matches the limit goes 150, 300, 450, and then calls stop here. m_listed is the
    // number of matches at the last refreshList.
    if (m_listed <= m_cardLimit) return;
    m_cardLimit += cardBatch;
    refreshList();
}

// Works on the whole vault, not the filtered list, so typing in the search doesn't change it and
// followSearch leaves it out.
void VaultBrowserView::refreshSummary()
{
    const bool shown = m_state.vaultScope().value == AppState::VaultScope::Case::all && !m_vault.items().isEmpty();
    m_summary->setVisible(shown);
    if (shown) m_summary->refresh(m_vault.items(), m_connections.connections());
}

void VaultBrowserView::refreshInspector()
{
    // Any entry of the vault, listed or not; an id that names none shows no column.
    std::optional<VaultItem> item;
    if (const auto& id = m_state.selectedVaultItemId()) item = m_vault.item(*id);
    if (!item) {
        m_inspectorColumn->hide();
        if (m_inspector) {
            m_inspector->hide();
            // Deleted later, as a handler of the pane itself may still be running.
            m_inspector->deleteLater();
        }
        // The QPointer clears itself only when the deletion happens; until then it would still
        // name the pane that is going.
        m_inspector = nullptr;
        return;
    }
    // The same entry keeps its pane (and a reveal sheet open over it).
    if (m_inspector && m_inspector->item().id == item->id) {
        m_inspector->setItem(*item);
        return;
    }
    if (m_inspector) {
        // A hidden widget takes no room in the layout, so the old pane doesn't share the column
        // with the new one while it waits to be deleted.
        m_inspector->hide();
        m_inspector->deleteLater();
    }
    m_inspector = new VaultInspectorView(m_vault, m_state, m_connections, *item, m_actions.onEdit, m_inspectorColumn);
    m_inspector->setFixedWidth(inspectorWidth);
    m_inspectorColumn->layout()->addWidget(m_inspector);
    m_inspectorColumn->show();
}

} // namespace vorel
