/*
 * Builds the sidebar's widgets and menus and turns their use into calls on the connection store or
 * the vault, or into signals for the owner. Input goes first to SidebarState or the store; their
 * change signals then refresh the chips, the hint, the eye and the search field, so these show
 * what is stored and not what was clicked. Opening, focusing, editing and closing are left to
 * signals. Dialogs open without blocking and finish in slots that hold ids, paths or copies. The
 * vault store has to be set before the app state.
 */
#include "Sidebar/SidebarView.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "Core/MenuText.h"
#include "SessionArea/SymbolImages.h"
#include "Sidebar/ConnectionTreeModel.h"
#include "Sidebar/ConnectionTreeView.h"
#include "Sidebar/GroupNameDialog.h"
#include "Sidebar/IconFilePanel.h"
#include "Sidebar/SessionStatusSource.h"
#include "Sidebar/SidebarBackupFlow.h"
#include "Sidebar/SidebarState.h"
#include "Sidebar/SidebarTree.h"
#include "Sidebar/SidebarVaultActions.h"
#include "Sidebar/SidebarVaultImport.h"
#include "Vault/VaultStore.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

// The sidebar's images live in a resource of this static library, which the
// linker keeps only when something refers to it.
static void initSidebarImages()
{
    // The macro declares the function it calls, so it must stand outside any namespace; within
    // vorel the name would not be found at link time.
    Q_INIT_RESOURCE(SidebarImages);
}

namespace vorel {

namespace {

// A stored path and therefore not translated. groupMenu compares it with the whole path, so
// "PTT/General" can be deleted while "General" cannot.
const QString generalGroup = QStringLiteral("General");

QString groupPathHelp()
{
    // The text is looked up in the context of another class. New wording here finds a translation
    // only if that context has it too.
    return QCoreApplication::translate(
        "ConnectionEditorView",
        "Use / to make a level: PTT/DATA CENTER. For a / in the name itself, type it twice: SYS//NET.");
}

QString kindTitle(ConnectionProtocol kind)
{
    switch (kind) {
    case ConnectionProtocol::ssh: return QStringLiteral("SSH");
    case ConnectionProtocol::rdp: return QStringLiteral("RDP");
    case ConnectionProtocol::serial: return QCoreApplication::translate("SidebarView", "Serial");
    }
    // Reached only by a value outside the enumerators, since each known kind returns above.
    return {};
}

// The last level of a path as the user reads it, or the path itself when it has none.
QString lastLevel(const QString& path)
{
    // For "PTT/DATA CENTER" this gives "DATA CENTER". A path made of nothing but slashes has no
    // levels and is returned as it is.
    const QStringList levels = splitGroupPath(path);
    return levels.isEmpty() ? path : levels.last();
}

// An eye, struck through while addresses are hidden.
QIcon eyeIcon(bool struck, const QColor& color)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2.4));
    QPainterPath lid;
    lid.moveTo(3, 16);
    lid.quadTo(16, 3, 29, 16);
    lid.quadTo(16, 29, 3, 16);
    p.drawPath(lid);
    // The brush is set after the lid is drawn, so the lid stays an outline and only the pupil is
    // filled.
    p.setBrush(color);
    p.drawEllipse(QPointF(16, 16), 4, 4);
    if (struck) p.drawLine(QPointF(5, 27), QPointF(27, 5));
    return QIcon(pixmap);
}

} // namespace

SidebarView::SidebarView(ConnectionStore* store, SidebarState* state, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_state(state)
    , m_model(new ConnectionTreeModel(store, state, this))
    , m_backup(new SidebarBackupFlow(store, this))
{
    // The widgets must exist before the connections and updates below, which use them. buildLayout
    // in turn needs the model and the backup flow from the initialiser list.
    buildLayout();
    connect(store, &ConnectionStore::connectionsChanged, this, [this] {
        updateChips();
        updateEmptyHint();
    });
    connect(state, &SidebarState::protoFilterChanged, this, &SidebarView::updateChips);
    connect(state, &SidebarState::hideHostsChanged, this, &SidebarView::updateEye);
    connect(state, &SidebarState::searchChanged, this, [this] {
        // Text that came from the field itself is already equal and is left alone; setting it
        // again would move the cursor to the end while the user types. Only a search set by
        // another view sharing the state gets through.
        if (m_search->text() != m_state->search()) m_search->setText(m_state->search());
    });
    // The signals report later changes only, so the first state has to be shown by hand.
    updateChips();
    updateEmptyHint();
    updateEye();
}

SidebarView::~SidebarView() = default;

void SidebarView::setKeyring(KeyringWorker* keyring)
{
    m_backup->setKeyring(keyring);
}

void SidebarView::setVaultStore(VaultStore* vault)
{
    // The import and the vault actions receive this pointer in setAppState and are not told of a
    // later one, so this call has to come first.
    m_vault = vault;
    m_backup->setVaultStore(vault);
}

void SidebarView::setAppState(AppState* state)
{
    // The vault objects are made once. A second call is ignored, and so is a null state, which
    // leaves the vault commands unavailable.
    if (m_vaultActions || !state) return;
    m_vaultImport = new SidebarVaultImport(m_vault, this, [this](const QString& text) { m_backup->report(text); });
    // The import uses the same progress bar as the backup flow.
    connect(m_vaultImport, &SidebarVaultImport::busyChanged, m_backupBusy, &QWidget::setVisible);
    m_vaultActions = new SidebarVaultActions(*state, m_vault, m_backup, m_vaultImport, this);
    attachVaultPane(state);
}

void SidebarView::setSessionSource(SessionStatusSource* source)
{
    m_sessions = source;
    // The model needs the source as well as the menus: connectionMenu asks it for open sessions,
    // while the rows show their marks through the model.
    m_model->setSessionSource(source);
}

// Stacks the rows from top to bottom in the order they are added. The tree has the only stretch in
// the column, so it takes the height that the fixed rows leave.
void SidebarView::buildLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabs = new QTabBar(this);
    m_tabs->addTab(tr("Connections"));
    m_tabs->addTab(tr("Vault"));
    m_tabs->setTabEnabled(1, false); // the vault's tree comes with the vault views
    m_tabs->setExpanding(true);
    m_tabs->setDocumentMode(true);
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(10, 8, 10, 0);
    tabRow->addWidget(m_tabs);
    layout->addLayout(tabRow);

    // The search bar.
    auto* searchBar = new QFrame(this);
    searchBar->setObjectName(QStringLiteral("searchBar"));
    auto* searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(8, 6, 8, 6);
    searchRow->setSpacing(6);
    m_search = new QLineEdit(searchBar);
    m_search->setPlaceholderText(tr("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setFrame(false);
    // Filled before the connection below is made, so a search already in the state is not sent
    // back to it.
    m_search->setText(m_state->search());
    connect(m_search, &QLineEdit::textChanged, m_state, &SidebarState::setSearch);
    searchRow->addWidget(m_search, 1);
    m_eye = new QToolButton(searchBar);
    m_eye->setAutoRaise(true);
    m_eye->setCheckable(true);
    m_eye->setToolTip(tr("Hide IP addresses and host names"));
    // clicked comes from the user alone, unlike toggled, so updateEye can set the button without
    // switching the state again. The new value passes through the state, whose signal corrects the
    // button's own toggle.
    connect(m_eye, &QToolButton::clicked, this, [this] {
        m_state->setHideHosts(!m_state->hideHosts());
        // The rows hold titles and endpoint lines that depend on the flag, so they are rebuilt
        // after it has changed.
        m_model->rebuild();
    });
    searchRow->addWidget(m_eye);
    auto* searchMargin = new QHBoxLayout;
    searchMargin->setContentsMargins(10, 8, 10, 4);
    searchMargin->addWidget(searchBar);
    layout->addLayout(searchMargin);

    // The kind chips.
    m_chipRow = new QWidget(this);
    m_chipRow->setToolTip(tr("Show only this connection type"));
    auto* chipLayout = new QHBoxLayout(m_chipRow);
    chipLayout->setContentsMargins(10, 0, 10, 6);
    chipLayout->setSpacing(6);
    for (ConnectionProtocol kind : {ConnectionProtocol::ssh, ConnectionProtocol::rdp, ConnectionProtocol::serial}) {
        auto* chip = new QToolButton(m_chipRow);
        chip->setText(kindTitle(kind));
        chip->setCheckable(true);
        chip->setAutoRaise(true);
        connect(chip, &QToolButton::clicked, this, [this, kind] {
            // The comparison uses the filter in force, not the stored one. With rdp stored but no
            // such record left, the filter in force is none, so a click on SSH stores ssh; a
            // second click finds ssh active and stores none.
            const auto active = SidebarTree::kindFilter(m_state->protoFilter(), m_store->connections());
            m_state->setProtoFilter(active == kind ? std::nullopt : std::optional<ConnectionProtocol>(kind));
            updateChips(); // the button's own toggle must follow the filter, not the click
        });
        chipLayout->addWidget(chip);
        // The kind is kept as an int key; updateChips casts it back and kindChip looks it up in
        // the same way.
        m_chips.insert(int(kind), chip);
    }
    chipLayout->addStretch(1);
    layout->addWidget(m_chipRow);

    // The list, with the hint below it while nothing is saved.
    m_tree = new ConnectionTreeView(m_model, this);
    connect(m_tree, &ConnectionTreeView::groupClicked, m_store, &ConnectionStore::toggleGroupCollapsed);
    connect(m_tree, &ConnectionTreeView::connectionDoubleClicked, this, &SidebarView::openOrFocusRequested);
    connect(m_tree, &ConnectionTreeView::filesButtonClicked, this, &SidebarView::openFilesRequested);
    connect(m_tree, &ConnectionTreeView::contextMenuRequestedAt, this, &SidebarView::showMenu);
    layout->addWidget(m_tree, 1);

    m_emptyHint = new QWidget(this);
    auto* hintLayout = new QVBoxLayout(m_emptyHint);
    hintLayout->setContentsMargins(8, 24, 8, 24);
    hintLayout->setSpacing(8);
    auto* hintTitle = new QLabel(tr("No connections yet"), m_emptyHint);
    QFont headline = hintTitle->font();
    headline.setBold(true);
    hintTitle->setFont(headline);
    hintTitle->setAlignment(Qt::AlignCenter);
    // No font the application installs has the full-width plus, so the sign
    // is drawn from the application's own image, at the height of the text.
    initSidebarImages();
    const QString hint = tr("Right-click here or use ＋ below to add or import.");
    auto* hintText = new QLabel(m_emptyHint);
    hintText->setObjectName(QStringLiteral("emptyHintText"));
    const int plusSize = hintText->fontMetrics().ascent();
    // Escaping comes first. In the other order the image tag would be escaped too and appear as
    // text.
    QString hintHtml = hint.toHtmlEscaped();
    hintHtml.replace(QStringLiteral("＋"), QStringLiteral("<img src=\":/sidebar/plus.png\" width=\"%1\" height=\"%1\" "
                                                      "style=\"vertical-align: middle\">")
                                               .arg(plusSize));
    hintText->setTextFormat(Qt::RichText);
    hintText->setText(hintHtml);
    // Assistive tools get the plain sentence, with the sign itself in place of the image markup.
    hintText->setAccessibleName(hint);
    hintText->setAlignment(Qt::AlignCenter);
    hintText->setWordWrap(true);
    hintText->setForegroundRole(QPalette::PlaceholderText);
    hintLayout->addWidget(hintTitle);
    hintLayout->addWidget(hintText);
    m_emptyHint->setContextMenuPolicy(Qt::CustomContextMenu);
    // The hint is a widget of its own, so the tree does not see right-clicks on it. An invalid
    // index makes showMenu open the list menu, as for empty space.
    connect(m_emptyHint, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showMenu({}, m_emptyHint->mapToGlobal(pos)); });
    layout->addWidget(m_emptyHint);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // The bottom bar.
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 8, 8, 8);
    bottom->setSpacing(6);
    m_newButton = new QToolButton(this);
    m_newButton->setText(tr("New Connection"));
    m_newButton->setIcon(SymbolImages::icon(QStringLiteral("plus"), palette()));
    m_newButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_newButton->setAutoRaise(true);
    connect(m_newButton, &QToolButton::clicked, this, &SidebarView::newConnectionRequested);
    bottom->addWidget(m_newButton);
    bottom->addStretch(1);
    // Shown while a backup is built, read or written off the main thread.
    m_backupBusy = new QProgressBar(this);
    // An empty range makes the bar run without a percentage, as the flows report only that they
    // are busy.
    m_backupBusy->setRange(0, 0);
    m_backupBusy->setTextVisible(false);
    m_backupBusy->setFixedWidth(48);
    m_backupBusy->setMaximumHeight(6);
    m_backupBusy->hide();
    connect(m_backup, &SidebarBackupFlow::busyChanged, m_backupBusy, &QWidget::setVisible);
    bottom->addWidget(m_backupBusy);
    m_moreButton = new QToolButton(this);
    m_moreButton->setText(QStringLiteral("…"));
    m_moreButton->setToolTip(tr("Import / Export"));
    m_moreButton->setAutoRaise(true);
    m_moreButton->setFixedWidth(36);
    m_moreButton->setPopupMode(QToolButton::InstantPopup);
    m_moreButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // Held by this class without a parent, because a tool button does not take ownership of the
    // menu set on it.
    m_moreMenu = std::make_unique<QMenu>();
    populateListMenu(*m_moreMenu);
    // Built anew each time, so it holds the items of the tab shown.
    connect(m_moreMenu.get(), &QMenu::aboutToShow, this, [this] {
        m_moreMenu->clear();
        populateListMenu(*m_moreMenu);
    });
    m_moreButton->setMenu(m_moreMenu.get());
    bottom->addWidget(m_moreButton);
    layout->addLayout(bottom);
}

void SidebarView::populateListMenu(QMenu& menu)
{
    // The vault items need both the vault tab and the actions made by setAppState; in any other
    // case the connection items are shown.
    if (m_vaultActions && m_tabs->currentIndex() == 1) return m_vaultActions->populate(menu);
    menu.addAction(tr("New Connection"), this, &SidebarView::newConnectionRequested);
    menu.addAction(tr("New Group…"), this, [this] { openNewGroup(); });
    menu.addAction(tr("New Local Terminal"), this, &SidebarView::newLocalTerminalRequested);
    menu.addSeparator();
    menu.addAction(tr("Import Connections…"), m_backup, &SidebarBackupFlow::chooseBackupFile);
    // The records are fetched when the item is chosen, so the export holds what is saved then and
    // not what was saved when the menu was filled.
    menu.addAction(tr("Export All Connections…"), this, [this] { m_backup->startExport(m_store->connections()); });
    menu.addAction(tr("Import from ~/.ssh/config"), m_backup, &SidebarBackupFlow::importSSHConfig);
}

QToolButton* SidebarView::kindChip(ConnectionProtocol kind) const
{
    QToolButton* chip = m_chips.value(int(kind));
    // isHidden reports what was set on the widget itself. isVisible would be false for every chip
    // until the window is on screen.
    return chip && !chip->isHidden() && !m_chipRow->isHidden() ? chip : nullptr;
}

void SidebarView::updateChips()
{
    const QList<ConnectionProtocol> kinds = SidebarTree::availableKinds(m_store->connections());
    // Both lists come from the saved records, so deleting the last record of the filtered kind
    // lifts the filter and unchecks its chip at the same time.
    const auto active = SidebarTree::kindFilter(m_state->protoFilter(), m_store->connections());
    // With a single kind there is nothing to choose between. Hiding the row cannot strand the user
    // behind a filter: one for the kind present hides nothing, and one for an absent kind is not
    // in force.
    m_chipRow->setHidden(kinds.size() < 2 || m_tabs->currentIndex() != 0);
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it) {
        const auto kind = ConnectionProtocol(it.key());
        QToolButton* chip = it.value();
        chip->setHidden(!kinds.contains(kind));
        chip->setChecked(active == kind);
        QFont font = chip->font();
        font.setWeight(active == kind ? QFont::DemiBold : QFont::Normal);
        chip->setFont(font);
    }
}

void SidebarView::updateEmptyHint()
{
    m_emptyHint->setHidden(!m_store->connections().isEmpty() || m_tabs->currentIndex() != 0);
}

void SidebarView::updateEye()
{
    // The switch and the persistent setting count alike here, so the eye is struck through even
    // when only the setting hides the addresses.
    const bool hidden = SidebarState::addressesHidden();
    m_eye->setChecked(hidden);
    m_eye->setIcon(eyeIcon(hidden, palette().color(hidden ? QPalette::Highlight : QPalette::PlaceholderText)));
    // The persistent setting keeps addresses hidden; the switch cannot show them.
    m_eye->setEnabled(!SidebarState::hideHostsSetting());
}

void SidebarView::showMenu(const QModelIndex& index, const QPoint& globalPos)
{
    std::unique_ptr<QMenu> menu;
    if (!index.isValid())
        menu = listMenu();
    else if (m_model->isGroup(index))
        menu = groupMenu(index.data(ConnectionTreeModel::PathRole).toString(),
                         index.data(ConnectionTreeModel::DepthRole).toInt());
    else
        menu = connectionMenu(index.data(ConnectionTreeModel::ConnectionIdRole).toUuid());
    // connectionMenu returns nothing when the record is no longer in the store.
    if (!menu) return;
    // popup returns while the menu is still open, so the unique_ptr must let go or it would delete
    // the menu at the end of this method. From here the menu deletes itself on closing.
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(globalPos);
}

std::unique_ptr<QMenu> SidebarView::listMenu()
{
    auto menu = std::make_unique<QMenu>();
    populateListMenu(*menu);
    return menu;
}

std::unique_ptr<QMenu> SidebarView::groupMenu(const QString& path, int depth)
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(tr("New Connection…"), this, [this, path] { Q_EMIT newConnectionInGroupRequested(path); });
    menu->addSeparator();
    // The label follows what the tree displays. During a search or under a kind filter the group
    // shows open, so the item reads "Collapse Group" whatever the store holds.
    const bool collapsed = SidebarTree::isCollapsed(
        path, m_state->search(), SidebarTree::kindFilter(m_state->protoFilter(), m_store->connections()),
        m_store->collapsedGroups());
    menu->addAction(collapsed ? tr("Expand Group") : tr("Collapse Group"), m_store,
                    [this, path] { m_store->toggleGroupCollapsed(path); });
    menu->addAction(tr("Rename Group…"), this, [this, path] { openRenameGroup(path); });
    menu->addAction(tr("New Subgroup…"), this, [this, path] { openNewSubgroup(path); });
    // Depth 0 is the top level already. A missing parent in the call stands for the top level.
    if (depth > 0)
        menu->addAction(tr("Move to Top Level"), m_store, [this, path] { m_store->reparentGroup(path, std::nullopt); });
    // Only the top-level default group cannot be deleted.
    if (path != generalGroup) {
        menu->addSeparator();
        menu->addAction(tr("Delete Group…"), this, [this, path] { openDeleteGroup(path); });
    }
    return menu;
}

std::unique_ptr<QMenu> SidebarView::connectionMenu(const QUuid& connectionId)
{
    const SSHConnection* record = m_store->connection(connectionId);
    if (!record) return nullptr;
    // A copy, because the items below run later, when the store's record may have moved or gone.
    // Duplicate and Export use the record as it was when the menu opened, while the others look it
    // up again by id or pass the id on.
    const SSHConnection connection = *record;
    const QUuid id = connection.id;
    auto menu = std::make_unique<QMenu>();

    // The session is looked up while the menu is built, and "Switch to session" and "Close
    // session" keep its id. With several sessions open both act on the first one.
    const auto session = m_sessions ? m_sessions->firstOpenSession(id) : std::nullopt;
    if (session) {
        const QUuid sessionId = session->sessionId;
        menu->addAction(tr("Switch to session"), this, [this, sessionId] { Q_EMIT focusSessionRequested(sessionId); });
        menu->addAction(tr("New session"), this, [this, id] { Q_EMIT openRequested(id); });
        menu->addAction(tr("Close session"), this, [this, sessionId] { Q_EMIT closeSessionRequested(sessionId); });
    } else {
        menu->addAction(tr("Connect"), this, [this, id] { Q_EMIT openRequested(id); });
    }
    if (connection.proto == ConnectionProtocol::ssh) {
        menu->addAction(tr("Open Files (SFTP)"), this, [this, id] { Q_EMIT openFilesRequested(id); });
        menu->addAction(tr("Open Files in New Window"), this, [this, id] { Q_EMIT openFilesWindowRequested(id); });
    }
    menu->addAction(tr("Edit"), this, [this, id] { Q_EMIT editRequested(id); });
    menu->addAction(tr("Duplicate"), m_store, [this, connection] { m_store->duplicate(connection); });
    menu->addAction(tr("Set Custom Icon…"), this, [this, id] { chooseCustomIcon(id); });
    // The icons are keyed by the upper-case UUID without braces. toString gives lower case, so
    // without toUpper the key would not be found and the item never offered.
    if (m_store->customIcons().contains(id.toString(QUuid::WithoutBraces).toUpper()))
        menu->addAction(tr("Remove Custom Icon"), m_store, [this, id] { m_store->removeCustomIcon(id); });
    menu->addSeparator();
    menu->addAction(tr("Copy Name"), this, [title = connection.title()] {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(title);
    });
    menu->addAction(tr("Copy Address"), this, [address = connection.username + QLatin1Char('@') + connection.host] {
        QGuiApplication::clipboard()->clear();
        QGuiApplication::clipboard()->setText(address);
    });
    QMenu* move = menu->addMenu(tr("Move to Group"));
    // Only the visible text goes through plainMenuText. The action keeps the group's own name, so
    // a form meant for display never reaches the store.
    for (const QString& group : m_store->groupNames())
        move->addAction(plainMenuText(group), m_store, [this, id, group] { m_store->moveConnectionToGroup(id, group); });
    move->addSeparator();
    move->addAction(tr("New Group…"), this, [this, id] { openCreateAndMove(id); });
    menu->addAction(tr("Export…"), this, [this, connection] { m_backup->startExport({connection}); });
    menu->addSeparator();
    menu->addAction(tr("Delete"), this, [this, id] { openDeleteConnection(id); });
    return menu;
}

void SidebarView::chooseCustomIcon(const QUuid& connectionId)
{
    // The file is picked after the menu has closed, so the callback carries the id and not a
    // pointer to the record.
    IconFilePanel::chooseIconFile(this, [this, connectionId](const QString& path) {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull()) return; // not an image: nothing changes
        m_store->setCustomIcon(connectionId, image);
    });
}

GroupNameDialog* SidebarView::openRenameGroup(const QString& path, GroupStore target)
{
    // The field holds the level as it is typed, a "/" in the name doubled, so
    // renaming without a change leaves the group where it is.
    const QStringList levels = splitGroupPath(path);
    // Joining a single level doubles its slash again: the level "SYS/NET" appears in the field as
    // "SYS//NET", which splits back into one level.
    const QString initial = levels.isEmpty() ? path : joinGroupPath({levels.last()});
    auto* dialog = new GroupNameDialog({tr("Rename Group"), groupPathHelp(), tr("Group name"), tr("Rename")}, initial,
                                       true, this);
    connect(dialog, &GroupNameDialog::submitted, this, [this, path, target](const QString& text) {
        const QStringList typed = splitGroupPath(text);
        // Text that names no level leaves the group as it is.
        if (typed.isEmpty()) return;
        QStringList levels = splitGroupPath(path);
        if (!levels.isEmpty()) levels.removeLast();
        // The typed levels replace the last level and the parents stay. For "PTT/DATA CENTER" the
        // text "LAB" gives "PTT/LAB", and "LAB/A" gives "PTT/LAB/A", one level deeper.
        renameGroup(target, path, joinGroupPath(levels + typed));
    });
    dialog->open();
    return dialog;
}

GroupNameDialog* SidebarView::openNewSubgroup(const QString& parentPath, GroupStore target)
{
    const QString message = tr("It will be created under “%1”.").arg(lastLevel(parentPath)) + QStringLiteral("\n\n")
                            + groupPathHelp();
    auto* dialog = new GroupNameDialog({tr("New Subgroup"), message, tr("Subgroup name"), tr("Create")}, QString(),
                                       true, this);
    connect(dialog, &GroupNameDialog::submitted, this, [this, parentPath, target](const QString& text) {
        const QStringList typed = splitGroupPath(text);
        if (typed.isEmpty()) return;
        // The vault is given the full path, so parent and typed levels are joined here: "PTT" and
        // "A/B" become "PTT/A/B". The connection store takes the parent and the text as typed.
        if (target == GroupStore::vault) {
            if (m_vault) m_vault->createGroup(joinGroupPath(splitGroupPath(parentPath) + typed));
            return;
        }
        m_store->addSubgroup(parentPath, text);
    });
    dialog->open();
    return dialog;
}

GroupNameDialog* SidebarView::openNewGroup(GroupStore target)
{
    auto* dialog = new GroupNameDialog({tr("New Group"), groupPathHelp(), tr("Group name"), tr("Create")}, QString(),
                                       true, this);
    connect(dialog, &GroupNameDialog::submitted, this, [this, target](const QString& text) {
        // Only slashes and spaces name no group at all; the tree could never show one.
        if (splitGroupPath(text).isEmpty()) return;
        if (target == GroupStore::vault) {
            // Tested when the name is submitted, since setVaultStore may have changed the pointer
            // while the dialog was open.
            if (m_vault) m_vault->createGroup(text);
            return;
        }
        m_store->addGroup(text);
    });
    dialog->open();
    return dialog;
}

GroupNameDialog* SidebarView::openCreateAndMove(const QUuid& connectionId)
{
    // An empty name moves the connection to "General", so the action stays enabled.
    auto* dialog = new GroupNameDialog({tr("New Group"), QString(), tr("Group name"), tr("Create & Move")}, QString(),
                                       false, this);
    connect(dialog, &GroupNameDialog::submitted, m_store,
            [this, connectionId](const QString& text) { m_store->moveConnectionToGroup(connectionId, text); });
    dialog->open();
    return dialog;
}

QWidget* SidebarView::openDeleteGroup(const QString& path, GroupStore target)
{
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Delete Group"), tr("Delete Group"), QMessageBox::NoButton, this);
    box->setInformativeText(tr("The connections in it, and in its subgroups, move to General. Nothing is deleted."));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Enter without reading moves nothing.
    box->setDefaultButton(box->addButton(tr("Cancel"), QMessageBox::RejectRole));
    // The work hangs on this one button. Cancelling or closing the box therefore needs no
    // handling.
    connect(remove, &QPushButton::clicked, this, [this, path, target] {
        if (target == GroupStore::connections) m_store->deleteGroup(path);
        else deleteVaultGroup(path);
    });
    // open returns at once, and the box deletes itself on closing, so a caller may use the
    // returned pointer only while the box is open.
    box->open();
    return box;
}

QWidget* SidebarView::openDeleteConnection(const QUuid& connectionId)
{
    const SSHConnection* record = m_store->connection(connectionId);
    // A record already gone opens no box, so callers must expect null.
    if (!record) return nullptr;
    // The title is taken from the record now. The slot below keeps just the id, as the pointer may
    // no longer be valid when the user answers.
    const QString title = tr("Delete “%1”?").arg(record->displayTitle());
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box->setInformativeText(
        tr("This removes the saved connection and its stored password/key from your keyring. This can't be undone."));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box->setDefaultButton(box->addButton(tr("Cancel"), QMessageBox::RejectRole));
    connect(remove, &QPushButton::clicked, this, [this, connectionId] {
        // The result names the secrets that stayed behind. A default SecretFields means none did,
        // and the deletion ends without a message.
        if (m_store->deleteConnection(connectionId) == SecretFields()) return;
        // The record is gone but the keyring kept some of its items: say so
        // rather than let the confirmation's promise stand.
        auto* warning = new QMessageBox(
            QMessageBox::Warning, tr("Delete"),
            tr("The connection was deleted, but its stored password/key could not be removed from your keyring."),
            QMessageBox::Ok, this);
        warning->setObjectName(QStringLiteral("secretsKeptWarning"));
        warning->setWindowModality(Qt::WindowModal);
        warning->setAttribute(Qt::WA_DeleteOnClose);
        warning->open();
    });
    box->open();
    return box;
}

} // namespace vorel
