/*
 * Puts a two-pane file manager on screen and keeps it in step with its model. Buttons, table
 * callbacks, row menus and prompts call the model; its change signals run the refresh methods,
 * which redraw from the model's state. Beyond the widgets, little is kept here except the search
 * texts and the name being typed. Rows are known by text ids: a local one is "L:" plus the path,
 * while CommanderRows makes and reads the remote ones. Opening, previewing and row menus look the
 * id up again among the model's current items, so a row that has gone does nothing.
 */
#include "FileManager/Views/SFTPCommanderContent.h"

#include "FileManager/RemotePath.h"
#include "FileManager/SFTPCommanderModel.h"
#include "FileManager/Views/CommanderPane.h"
#include "FileManager/Views/CommanderPrompt.h"
#include "FileManager/Views/CommanderRows.h"
#include "FileManager/Views/ConflictSheet.h"
#include "FileManager/Views/FileManagerReveal.h"
#include "FileManager/Views/FileTableView.h"
#include "FileManager/Views/PermissionsSheet.h"
#include "FileManager/Views/PreviewDialog.h"
#include "FileManager/Views/TransfersPanel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

QFrame* line(QFrame::Shape shape, QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(shape);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    return divider;
}

QProgressBar* spinner(QWidget* parent, int width)
{
    auto* busy = new QProgressBar(parent);
    // An empty range makes the bar show activity without a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(width, 6);
    return busy;
}

// Cuts the two characters of "L:", so "L:/home/a" gives "/home/a". It does not look at them, so
// callers check the prefix first.
QString pathOfID(const QString& id) { return id.mid(2); }

// The local folder above `path`; the root keeps itself.
QString localParent(const QString& path)
{
    // Trailing slashes go first, or "/home/user/" would give "/home/user", which is the same
    // folder again. The loop stops at one character so that "/" remains.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    // "/home/user" has its last slash at 5 and gives "/home". "/home" has it at 0, and a text
    // without a slash yields -1; both give "/".
    return slash <= 0 ? QStringLiteral("/") : trimmed.left(slash);
}

QString displayTitle(const SFTPCommanderModel& model)
{
    return model.connection().displayTitle();
}

// A menu item bound to one row.
void addItem(QMenu& menu, const QString& title, std::function<void()> handler)
{
    // With the menu as context the connection ends with the menu, and the handler and its captured
    // item go with it.
    QObject::connect(menu.addAction(title), &QAction::triggered, &menu, std::move(handler));
}

} // namespace

// The model is held by reference and must outlive this widget, whose destructor still calls it.
SFTPCommanderContent::SFTPCommanderContent(SFTPCommanderModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    states_ = new QStackedWidget(this);
    connecting_ = buildConnecting();
    failed_ = buildFailed();
    ready_ = buildReady();
    states_->addWidget(connecting_);
    states_->addWidget(failed_);
    states_->addWidget(ready_);
    column->addWidget(states_, 1);

    // The box holds the divider and the panel together, so refreshTransfers hides both at once.
    transfersBox_ = new QWidget(this);
    auto* transfersColumn = new QVBoxLayout(transfersBox_);
    transfersColumn->setContentsMargins(0, 0, 0, 0);
    transfersColumn->setSpacing(0);
    transfersColumn->addWidget(line(QFrame::HLine, transfersBox_));
    transfers_ = new TransfersPanel(model_, transfersBox_);
    transfersColumn->addWidget(transfers_);
    column->addWidget(transfersBox_);
    column->addWidget(line(QFrame::HLine, this));

    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(14, 6, 14, 6);
    statusRow->setSpacing(8);
    spinner_ = spinner(this, 40);
    statusRow->addWidget(spinner_);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    QFont caption = status_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    status_->setFont(caption);
    status_->setForegroundRole(QPalette::PlaceholderText);
    statusRow->addWidget(status_, 1);
    column->addLayout(statusRow);

    // The model's preview copies open in the application's preview window.
    model_.setPreviewHandler([](const SFTPCommanderModel::PreviewRequest& request) {
        // The handler captures nothing of this widget, so the model can still call it after the
        // widget is gone.
        if (request.notice) PreviewDialog::shared().showNotice(request.name, *request.notice);
        else PreviewDialog::shared().showFile(request.localPath, request.name);
    });

    connect(&model_, &SFTPCommanderModel::phaseChanged, this, &SFTPCommanderContent::refreshPhase);
    // A change of the list and a change of the selection share one refresh, because rows, selected
    // ids and button states are all worked out together.
    connect(&model_, &SFTPCommanderModel::localChanged, this, &SFTPCommanderContent::refreshLocal);
    connect(&model_, &SFTPCommanderModel::localSelectionChanged, this, &SFTPCommanderContent::refreshLocal);
    connect(&model_, &SFTPCommanderModel::remoteChanged, this, &SFTPCommanderContent::refreshRemote);
    connect(&model_, &SFTPCommanderModel::remoteSelectionChanged, this, &SFTPCommanderContent::refreshRemote);
    connect(&model_, &SFTPCommanderModel::busyChanged, this, &SFTPCommanderContent::refreshStatus);
    connect(&model_, &SFTPCommanderModel::statusTextChanged, this, &SFTPCommanderContent::refreshStatus);
    connect(&model_, &SFTPCommanderModel::transfersChanged, this, &SFTPCommanderContent::refreshTransfers);
    connect(&model_, &SFTPCommanderModel::conflictChanged, this, &SFTPCommanderContent::refreshConflict);
    // Signals tell only of later changes. These first calls pick up what the model already holds,
    // such as a conflict raised before this widget existed. They need all the pages, the transfers
    // box and the status row to be built.
    refreshPhase();
    refreshLocal();
    refreshRemote();
    refreshStatus();
    refreshTransfers();
    refreshConflict();
}

SFTPCommanderContent::~SFTPCommanderContent()
{
    // A question still open is answered, so no batch waits for a window that is gone.
    if (model_.conflictName()) model_.resolveConflict(SFTPCommanderModel::ConflictChoice::cancel);
}

CommanderPrompt* SFTPCommanderContent::prompt() const { return prompt_; }
PermissionsSheet* SFTPCommanderContent::permissionsSheet() const { return permissions_; }
ConflictSheet* SFTPCommanderContent::conflictSheet() const { return conflict_; }

// ---- states ----------------------------------------------------------------

QWidget* SFTPCommanderContent::buildConnecting()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(spinner(page, 120), 0, Qt::AlignHCenter);
    connectingText_ = new QLabel(page);
    connectingText_->setTextFormat(Qt::PlainText);
    connectingText_->setForegroundRole(QPalette::PlaceholderText);
    // The title is read once, when the page is built, and is not refreshed later.
    connectingText_->setText(tr("Connecting to ") + displayTitle(model_) + QChar(0x2026));
    column->addWidget(connectingText_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* SFTPCommanderContent::buildFailed()
{
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    auto* icon = new QLabel(page);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(40, 40));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* headline = new QLabel(tr("Connection failed"), page);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    column->addWidget(headline, 0, Qt::AlignHCenter);
    failureText_ = new QLabel(page);
    // A label would otherwise take a message that looks like markup for rich text and not show it
    // as written.
    failureText_->setTextFormat(Qt::PlainText);
    failureText_->setWordWrap(true);
    failureText_->setAlignment(Qt::AlignCenter);
    failureText_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(failureText_);
    retry_ = new QPushButton(tr("Retry"), page);
    // The page does not switch here; it follows the model's phase through refreshPhase.
    connect(retry_, &QPushButton::clicked, this, [this] { model_.connect(); });
    column->addWidget(retry_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* SFTPCommanderContent::buildReady()
{
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    localPane_ = new CommanderPane({false, QStringLiteral("VorelCommanderLocal"), false}, page);
    remotePane_ = new CommanderPane({true, QStringLiteral("VorelCommanderRemote"), true}, page);
    localPane_->setTitle(tr("This Computer"));
    remotePane_->setTitle(displayTitle(model_));
    // Both tables get the model's identity, so each accepts rows dragged from the other. Rows from
    // a table with a different identity do not match.
    const QString identity = model_.identity().toString(QUuid::WithoutBraces);
    localPane_->table()->setSourceIdentity(identity);
    remotePane_->table()->setSourceIdentity(identity);

    auto* middle = new QWidget(page);
    middle->setFixedWidth(52);
    auto* buttons = new QVBoxLayout(middle);
    buttons->setContentsMargins(0, 12, 0, 12);
    buttons->setSpacing(14);
    buttons->addStretch(1);
    upload_ = new QToolButton(middle);
    upload_->setText(QStringLiteral("»"));
    upload_->setToolTip(tr("Upload selected to server"));
    download_ = new QToolButton(middle);
    download_->setText(QStringLiteral("«"));
    download_->setToolTip(tr("Download selected to this computer"));
    for (QToolButton* button : {upload_, download_}) {
        QFont large = button->font();
        large.setPointSizeF(large.pointSizeF() * 1.4);
        button->setFont(large);
        button->setAutoRaise(true);
        buttons->addWidget(button, 0, Qt::AlignHCenter);
    }
    buttons->addStretch(1);
    connect(upload_, &QToolButton::clicked, this, [this] { model_.uploadSelected(); });
    connect(download_, &QToolButton::clicked, this, [this] { model_.downloadSelected(); });

    row->addWidget(localPane_, 1);
    row->addWidget(line(QFrame::VLine, page));
    row->addWidget(middle);
    row->addWidget(line(QFrame::VLine, page));
    row->addWidget(remotePane_, 1);
    // Needs both panes, so it comes after they are made.
    wirePanes();
    return page;
}

// Ties each request of the panes to a model call or a prompt. Going up, for example, can arrive as
// a pane signal or as a table callback, and both end in the same method, so a change there covers
// the two routes.
void SFTPCommanderContent::wirePanes()
{
    localPane_->table()->setActions(localTableActions());
    remotePane_->table()->setActions(remoteTableActions());

    connect(localPane_, &CommanderPane::parentRequested, this, &SFTPCommanderContent::goUpLocal);
    connect(localPane_, &CommanderPane::refreshRequested, this, [this] { model_.refreshLocal(); });
    connect(localPane_, &CommanderPane::crumbRequested, this, [this](const QString& full) { model_.setLocalURL(full); });
    connect(localPane_, &CommanderPane::newFolderRequested, this, [this] { openNewFolder(false); });
    connect(localPane_, &CommanderPane::newFileRequested, this, [this] { openNewFile(false); });
    connect(localPane_, &CommanderPane::renameRequested, this, [this] {
        // A rename takes one item: with several selected it is the first in list order, and with
        // none nothing opens. Delete, in contrast, works on the whole selection.
        if (auto item = selectedLocal()) openRename(*item);
    });
    connect(localPane_, &CommanderPane::deleteRequested, this, [this] { model_.deleteLocalSelection(); });
    connect(localPane_, &CommanderPane::searchChanged, this, [this](const QString& text) {
        // The filter lives only in this widget. The model's items and selection stay as they are,
        // and only the rows handed to the pane change.
        searchLocal_ = text;
        refreshLocal();
    });

    connect(remotePane_, &CommanderPane::parentRequested, this, &SFTPCommanderContent::goUpRemote);
    // Refreshing here means opening the path already shown once more.
    connect(remotePane_, &CommanderPane::refreshRequested, this, [this] { model_.openRemote(model_.remotePath()); });
    // The crumb carries the text the pane shows, which refreshRemote made with displayText. The
    // model's own path goes along so that the target can be worked out from it and not from the
    // display form alone.
    connect(remotePane_, &CommanderPane::crumbRequested, this,
            [this](const QString& full) { model_.openRemote(CommanderRows::remoteCrumbTarget(model_.remotePath(), full)); });
    connect(remotePane_, &CommanderPane::newFolderRequested, this, [this] { openNewFolder(true); });
    connect(remotePane_, &CommanderPane::newFileRequested, this, [this] { openNewFile(true); });
    connect(remotePane_, &CommanderPane::renameRequested, this, [this] {
        if (auto item = selectedRemote()) openRename(*item);
    });
    connect(remotePane_, &CommanderPane::deleteRequested, this, [this] { model_.deleteRemoteSelection(); });
    connect(remotePane_, &CommanderPane::searchChanged, this, [this](const QString& text) {
        // Stored before the refresh, which reads it through filteredRemote.
        searchRemote_ = text;
        refreshRemote();
    });
}

QWidget* SFTPCommanderContent::shownStateView() const
{
    return states_->currentWidget();
}

void SFTPCommanderContent::refreshPhase()
{
    using Case = SFTPCommanderModel::Phase::Case;
    const auto& phase = model_.phase();
    if (phase.is(Case::ready)) {
        states_->setCurrentWidget(ready_);
    } else if (phase.is(Case::failed)) {
        // The message is filled in before the page is shown, so an earlier failure's text does not
        // appear.
        failureText_->setText(phase.message);
        states_->setCurrentWidget(failed_);
    } else {
        // Any phase other than ready and failed lands here.
        states_->setCurrentWidget(connecting_);
    }
}

// Rebuilds everything the local side shows. It runs for a new list, a changed selection and each
// edit of the search text.
void SFTPCommanderContent::refreshLocal()
{
    QSet<QString> selected;
    // The ids need the same "L:" form as the rows, or the table would find none of them to select.
    for (const QString& path : model_.localSelection()) selected.insert(QStringLiteral("L:") + path);
    localPane_->setPath(model_.localURL());
    // The last argument looks at the unfiltered items, so a search without hits can be told from
    // an empty folder.
    localPane_->setRows(localEntries(), selected, model_.localItems().isEmpty());
    // The first flag needs a selected item that is still listed; the second only needs a selection
    // that is not empty. The two can differ when the selection names a path no longer in the list.
    localPane_->setSelectionButtons(selectedLocal().has_value(), !model_.localSelection().isEmpty());
    upload_->setEnabled(!model_.localSelection().isEmpty());
    // The counts in the status line depend on the items, so they are renewed with them.
    refreshStatus();
}

// The remote counterpart of refreshLocal. The path passes through displayText, and the model's
// selection, which holds item ids, is turned into row ids first.
void SFTPCommanderContent::refreshRemote()
{
    remotePane_->setPath(displayText(model_.remotePath()));
    remotePane_->setRows(remoteEntries(), remoteSelectedIDs(), model_.remoteItems().empty());
    remotePane_->setSelectionButtons(selectedRemote().has_value(), !model_.remoteSelection().isEmpty());
    download_->setEnabled(!model_.remoteSelection().isEmpty());
    refreshStatus();
}

void SFTPCommanderContent::refreshStatus()
{
    spinner_->setVisible(model_.isBusy());
    // A message from the model takes precedence; without one the line shows the counts. These are
    // of all items on both sides, whatever the searches hide.
    status_->setText(model_.statusText() ? CommanderRows::oneLine(*model_.statusText())
                                         : CommanderRows::countsText(model_.localItems().size(),
                                                                     qsizetype(model_.remoteItems().size())));
}

void SFTPCommanderContent::refreshTransfers()
{
    // Only the visibility is decided here; the panel has the model itself.
    transfersBox_->setVisible(!model_.transfers().isEmpty());
}

// Brings the sheet in line with the model: a conflict without a sheet opens one, a further
// conflict reuses the open one, and no conflict removes it.
void SFTPCommanderContent::refreshConflict()
{
    if (model_.conflictName()) {
        if (!conflict_) {
            conflict_ = new ConflictSheet(model_, this);
            conflict_->setAttribute(Qt::WA_DeleteOnClose);
            conflict_->setWindowModality(Qt::WindowModal);
            conflict_->show();
        }
        // Runs for a new sheet as well as a reused one, so the sheet moves on to the next name
        // without closing in between.
        conflict_->refresh();
    } else if (conflict_) {
        // Hidden at once but deleted later, since the change may come from a handler of the sheet
        // that has not returned yet.
        conflict_->hide();
        conflict_->deleteLater();
        conflict_ = nullptr;
    }
}

// ---- rows --------------------------------------------------------------------

std::optional<LocalItem> SFTPCommanderContent::selectedLocal() const
{
    // Goes by list order, not by the order of clicks: with "b" and then "a" selected in a list
    // sorted by name, "a" is returned. Empty when no selected path is listed.
    for (const LocalItem& item : model_.localItems()) {
        if (model_.localSelection().contains(item.path)) return item;
    }
    return std::nullopt;
}

std::optional<SFTPItem> SFTPCommanderContent::selectedRemote() const
{
    // The remote selection holds item ids, where the local one holds paths.
    for (const SFTPItem& item : model_.remoteItems()) {
        if (model_.remoteSelection().contains(item.id)) return item;
    }
    return std::nullopt;
}

QList<LocalItem> SFTPCommanderContent::filteredLocal() const
{
    return CommanderRows::filtered(model_.localItems(), searchLocal_);
}

std::vector<SFTPItem> SFTPCommanderContent::filteredRemote() const
{
    return CommanderRows::filtered(model_.remoteItems(), searchRemote_);
}

QList<CommanderEntry> SFTPCommanderContent::localEntries() const
{
    QList<CommanderEntry> rows;
    for (const LocalItem& item : filteredLocal()) rows.append(CommanderRows::localEntry(item));
    return rows;
}

QList<CommanderEntry> SFTPCommanderContent::remoteEntries() const
{
    QList<CommanderEntry> rows;
    for (const SFTPItem& item : filteredRemote()) rows.append(CommanderRows::remoteEntry(item));
    return rows;
}

// Turns a row id back into the model's item. An id of the other side, or of a file that has left
// the list, gives nothing, and callers treat that as nothing to do.
std::optional<LocalItem> SFTPCommanderContent::localItemForID(const QString& id) const
{
    if (!id.startsWith(u"L:")) return std::nullopt;
    for (const LocalItem& item : model_.localItems()) {
        if (item.path == pathOfID(id)) return item;
    }
    return std::nullopt;
}

std::optional<SFTPItem> SFTPCommanderContent::remoteItemForID(const QString& id) const
{
    // A row id carries the path and not the item's own id, so the comparison is by path.
    const std::optional<std::string> path = CommanderRows::remotePathOfRowID(id);
    if (!path) return std::nullopt;
    for (const SFTPItem& item : model_.remoteItems()) {
        if (item.path() == *path) return item;
    }
    return std::nullopt;
}

// Walks the items and not the selection, because only an item knows its path. Selected ids without
// a listed item drop out.
QSet<QString> SFTPCommanderContent::remoteSelectedIDs() const
{
    QSet<QString> ids;
    for (const SFTPItem& item : model_.remoteItems()) {
        if (model_.remoteSelection().contains(item.id)) ids.insert(CommanderRows::remoteRowID(item.path()));
    }
    return ids;
}

// ---- table callbacks ---------------------------------------------------------

void SFTPCommanderContent::goUpLocal()
{
    // At the root this sets "/" again.
    model_.setLocalURL(localParent(model_.localURL()));
}

void SFTPCommanderContent::goUpRemote()
{
    model_.openRemote(remoteParentPath(model_.remotePath()));
}

// The callbacks the local table runs for its keys, clicks and drops. They capture this widget,
// which is an ancestor of the table and so outlives it.
CommanderTableActions SFTPCommanderContent::localTableActions()
{
    // Turns row ids into the paths the model selects by and skips ids without the local prefix. It
    // captures nothing, so the two callbacks below can each hold a copy.
    auto selectionOf = [](const QStringList& ids) {
        QSet<QString> paths;
        for (const QString& id : ids) {
            if (id.startsWith(u"L:")) paths.insert(pathOfID(id));
        }
        return paths;
    };
    CommanderTableActions actions;
    actions.onOpen = [this](const CommanderEntry& entry) {
        if (auto item = localItemForID(entry.id)) model_.openLocalItem(*item);
    };
    // The model's answer comes back through localSelectionChanged and refreshLocal. That does not
    // loop, because the table does not report a selection set by apply.
    actions.onSelectionChanged = [this, selectionOf](const QStringList& ids) { model_.setLocalSelection(selectionOf(ids)); };
    actions.onGoUp = [this] { goUpLocal(); };
    actions.onRefresh = [this] { model_.refreshLocal(); };
    actions.onDelete = [this, selectionOf](const QStringList& ids) {
        // The selection goes to the model first, because deleteLocalSelection takes no arguments
        // and works on what is selected there.
        model_.setLocalSelection(selectionOf(ids));
        model_.deleteLocalSelection();
    };
    actions.onDropURLs = [this](const QList<QUrl>& urls) { model_.copyFileURLs(urls); };
    actions.onDropIDs = [this](const QStringList& ids) {
        // Server rows come down, each on its own; this side's own rows stay.
        for (const QString& id : ids) {
            if (auto path = CommanderRows::remotePathOfRowID(id)) model_.downloadAsking(*path);
        }
    };
    actions.menuForEntry = [this](const QString& id) { return localRowMenu(id); };
    actions.onPreview = [this](const QString& id) {
        // Folders have no preview. A local file is read straight from its path, while a remote one
        // goes through the model and reaches the window by the handler set in the constructor.
        if (auto item = localItemForID(id); item && !item->isDirectory) PreviewDialog::shared().showFile(item->path);
    };
    actions.onGoTo = [this] { openGoToLocal(); };
    return actions;
}

CommanderTableActions SFTPCommanderContent::remoteTableActions()
{
    // Maps row ids to the item ids the model selects by: first ids to paths, then one pass over
    // the items to find those paths. Ids that are not remote, and paths no longer listed, are left
    // out.
    auto selectRemote = [this](const QStringList& ids) {
        QSet<std::string> paths;
        for (const QString& id : ids) {
            if (auto path = CommanderRows::remotePathOfRowID(id)) paths.insert(*path);
        }
        QSet<QUuid> selection;
        for (const SFTPItem& item : model_.remoteItems()) {
            if (paths.contains(item.path())) selection.insert(item.id);
        }
        model_.setRemoteSelection(selection);
    };
    CommanderTableActions actions;
    actions.onOpen = [this](const CommanderEntry& entry) {
        if (auto item = remoteItemForID(entry.id)) model_.openRemoteItem(*item);
    };
    // The same lambda serves here and in onDelete, so both read the row ids in the same way.
    actions.onSelectionChanged = selectRemote;
    actions.onGoUp = [this] { goUpRemote(); };
    actions.onRefresh = [this] { model_.openRemote(model_.remotePath()); };
    actions.onDelete = [this, selectRemote](const QStringList& ids) {
        // As on the local side, the model must hold these rows as its selection before the delete.
        selectRemote(ids);
        model_.deleteRemoteSelection();
    };
    actions.onDropURLs = [this](const QList<QUrl>& urls) { model_.uploadFileURLs(urls); };
    actions.onDropIDs = [this](const QStringList& ids) {
        QList<QUrl> urls;
        for (const QString& id : ids) {
            // Local rows become file URLs, so they take the same upload route as files dropped
            // from another program. Rows from the server are skipped.
            if (id.startsWith(u"L:")) urls.append(QUrl::fromLocalFile(pathOfID(id)));
        }
        // A drop that holds only server rows ends here without an upload.
        if (!urls.isEmpty()) model_.uploadFileURLs(urls);
    };
    actions.menuForEntry = [this](const QString& id) { return remoteRowMenu(id); };
    actions.onPreview = [this](const QString& id) {
        if (auto item = remoteItemForID(id); item && !item->isDirectory) model_.previewRemote(*item);
    };
    actions.onGoTo = [this] { openGoToRemote(); };
    return actions;
}

// ---- row menus ---------------------------------------------------------------

void SFTPCommanderContent::copyToPasteboard(const QString& text) const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void SFTPCommanderContent::addSeparatorAndCreate(QMenu& menu, bool remote)
{
    // Creating concerns the open folder and not the clicked row, so the handlers need only the
    // side.
    menu.addSeparator();
    addItem(menu, tr("New Folder…"), [this, remote] { openNewFolder(remote); });
    addItem(menu, tr("New File…"), [this, remote] { openNewFile(remote); });
    menu.addSeparator();
}

// Null when the row's item is no longer in the model. The caller owns the menu and must keep it
// alive while it is open.
std::unique_ptr<QMenu> SFTPCommanderContent::localRowMenu(const QString& id)
{
    const auto found = localItemForID(id);
    if (!found) return nullptr;
    // A copy, as the model's list may be replaced while the menu or a prompt opened from it is
    // still up. The handlers copy it again for the same reason.
    const LocalItem item = *found;
    auto menu = std::make_unique<QMenu>();
    if (!item.isDirectory)
        addItem(*menu, tr("Preview"), [item] { PreviewDialog::shared().showFile(item.path); });
    addItem(*menu, tr("Open"), [this, item] { model_.openLocalItem(item); });
    addItem(*menu, tr("Reveal in File Manager"), [item] { FileManagerReveal::reveal(item.path); });
    addItem(*menu, tr("Get Info"), [this, item] { openInfo(item); });
    addItem(*menu, tr("Rename…"), [this, item] { openRename(item); });
    addItem(*menu, tr("Permissions…"), [this, item] { openPermissions(item); });
    addItem(*menu, tr("Copy Path"), [this, item] { copyToPasteboard(item.path); });
    addSeparatorAndCreate(*menu, false);
    // Deletes the clicked item alone, where the table's delete callback takes the whole selection.
    addItem(*menu, tr("Delete"), [this, item] { model_.deleteLocalItem(item); });
    return menu;
}

std::unique_ptr<QMenu> SFTPCommanderContent::remoteRowMenu(const QString& id)
{
    const auto found = remoteItemForID(id);
    if (!found) return nullptr;
    // Copied for the same reason as in localRowMenu: the handlers run later, when the list may
    // have changed.
    const SFTPItem item = *found;
    auto menu = std::make_unique<QMenu>();
    if (!item.isDirectory) addItem(*menu, tr("Preview"), [this, item] { model_.previewRemote(item); });
    addItem(*menu, tr("Open"), [this, item] { model_.openRemoteItem(item); });
    if (!item.isDirectory) {
        // For a file this is the same call as Open; folders do not get the entry.
        addItem(*menu, tr("Edit"), [this, item] { model_.openRemoteItem(item); });
        addItem(*menu, tr("Download…"), [this, item] { downloadAs(item); });
    }
    addItem(*menu, tr("Get Info"), [this, item] { openInfo(item); });
    addItem(*menu, tr("Rename…"), [this, item] { openRename(item); });
    addItem(*menu, tr("Permissions…"), [this, item] { openPermissions(item); });
    // Copies the readable form of the path, while calls to the server use the item itself.
    addItem(*menu, tr("Copy Path"), [this, item] { copyToPasteboard(item.displayPath()); });
    addSeparatorAndCreate(*menu, true);
    addItem(*menu, tr("Delete"), [this, item] { model_.deleteRemoteItem(item); });
    return menu;
}

// ---- prompts -----------------------------------------------------------------

CommanderPrompt* SFTPCommanderContent::showPrompt(CommanderPrompt* prompt)
{
    // One prompt at a time: a new one answers the old one's cancel.
    if (prompt_) prompt_->reject();
    prompt_ = prompt;
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowModality(Qt::WindowModal);
    // Returns at once without waiting for an answer. The answer arrives later in the button
    // handlers, so these must hold copies or members and no references to the caller's locals.
    prompt->show();
    return prompt;
}

void SFTPCommanderContent::openGoToLocal()
{
    auto* prompt = new CommanderPrompt(tr("Go to Folder (This Computer)"), this);
    // Starts with the current folder, so a nearby path needs only a small edit.
    QLineEdit* field = prompt->addField(QStringLiteral("/path/to/folder"), model_.localURL());
    // Exactly as typed: no trimming and no "~".
    prompt->addButton({tr("Go"), false, [this, field] { model_.setLocalURL(field->text()); }});
    prompt->addButton({tr("Cancel"), true, {}});
    showPrompt(prompt);
}

void SFTPCommanderContent::openGoToRemote()
{
    auto* prompt = new CommanderPrompt(tr("Go to Folder (") + displayTitle(model_) + u')', this);
    QLineEdit* field = prompt->addField(QStringLiteral("/path/to/folder"), QString::fromStdString(model_.remotePath()));
    // The field is read when the button is pressed, not when the prompt is built, so the pointer
    // is captured and not the text. The local prompt does the same.
    prompt->addButton({tr("Go"), false, [this, field] { model_.openRemote(field->text().toStdString()); }});
    prompt->addButton({tr("Cancel"), true, {}});
    showPrompt(prompt);
}

void SFTPCommanderContent::openNewFolder(bool remote)
{
    // The typed name is a member shared with openNewFile. Emptying it keeps a name left from an
    // earlier prompt out of this one.
    folderName_.clear();
    auto* prompt = new CommanderPrompt(remote ? tr("New Folder (Remote)") : tr("New Folder (Local)"), this);
    QLineEdit* field = prompt->addField(tr("Folder name"), folderName_);
    // Follows each edit, so the Create handler reads the member and needs no field pointer.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { folderName_ = text; });
    prompt->addButton({tr("Create"), false, [this, remote] {
                           // Takes the name and empties the member before the model is called, so
                           // nothing is left over whatever that call sets off.
                           const QString name = std::exchange(folderName_, QString());
                           if (remote) model_.createRemoteFolder(name);
                           else model_.createLocalFolder(name);
                       }});
    prompt->addButton({tr("Cancel"), true, [this] { folderName_.clear(); }});
    showPrompt(prompt);
}

void SFTPCommanderContent::openNewFile(bool remote)
{
    // Uses the same member as the folder prompt, which works because only one prompt is open at a
    // time. If showPrompt makes the earlier prompt's Cancel clear it again, nothing is lost, as no
    // name has been typed yet.
    folderName_.clear();
    auto* prompt = new CommanderPrompt(remote ? tr("New File (Remote)") : tr("New File (Local)"), this);
    QLineEdit* field = prompt->addField(tr("File name"), folderName_);
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { folderName_ = text; });
    prompt->addButton({tr("Create"), false, [this, remote] {
                           const QString name = std::exchange(folderName_, QString());
                           if (remote) model_.createRemoteFile(name);
                           else model_.createLocalFile(name);
                       }});
    prompt->addButton({tr("Cancel"), true, [this] { folderName_.clear(); }});
    showPrompt(prompt);
}

void SFTPCommanderContent::openRename(const LocalItem& item)
{
    auto* prompt = new CommanderPrompt(tr("Rename"), this);
    QLineEdit* field = prompt->addField(tr("New name"), item.name);
    // The item is captured by value and stays the one the prompt was opened for, even if the list
    // is reloaded before the answer. The text is passed on as typed.
    prompt->addButton({tr("Rename"), false, [this, item, field] { model_.renameLocal(item, field->text()); }});
    prompt->addButton({tr("Cancel"), true, {}});
    showPrompt(prompt);
}

void SFTPCommanderContent::openRename(const SFTPItem& item)
{
    auto* prompt = new CommanderPrompt(tr("Rename"), this);
    // The field offers the display form of the name. The model gets the item along with the new
    // name, so the old file is not looked up by its displayed text.
    QLineEdit* field = prompt->addField(tr("New name"), item.displayName());
    prompt->addButton({tr("Rename"), false, [this, item, field] { model_.renameRemote(item, field->text()); }});
    prompt->addButton({tr("Cancel"), true, {}});
    showPrompt(prompt);
}

void SFTPCommanderContent::openPermissions(const LocalItem& item)
{
    // Rejecting an open sheet closes it without applying, so its pending changes are dropped.
    if (permissions_) permissions_->reject();
    // The sheet hands back only the low nine bits, so the mode received here is at most 0777.
    permissions_ = new PermissionsSheet(item.name, CommanderRows::initialMode(item),
                                        [this, item](std::uint32_t mode) { model_.setLocalPermissions(item, mode); }, this);
    permissions_->setAttribute(Qt::WA_DeleteOnClose);
    permissions_->setWindowModality(Qt::WindowModal);
    permissions_->show();
}

void SFTPCommanderContent::openPermissions(const SFTPItem& item)
{
    // Local and remote sheets share one pointer, so opening either kind closes the other.
    if (permissions_) permissions_->reject();
    permissions_ = new PermissionsSheet(item.displayName(), CommanderRows::initialMode(item),
                                        [this, item](std::uint32_t mode) { model_.setRemotePermissions(item, mode); }, this);
    permissions_->setAttribute(Qt::WA_DeleteOnClose);
    permissions_->setWindowModality(Qt::WindowModal);
    permissions_->show();
}

void SFTPCommanderContent::openInfo(const LocalItem& item)
{
    auto* prompt = new CommanderPrompt(tr("Info"), this);
    prompt->setMessage(CommanderRows::infoText(item));
    // Only the path is kept, not the whole item; it is copied because the handler runs after this
    // method has returned.
    prompt->addButton({tr("Copy Path"), false, [this, path = item.path] { copyToPasteboard(path); }});
    prompt->addButton({tr("OK"), true, {}});
    showPrompt(prompt);
}

void SFTPCommanderContent::openInfo(const SFTPItem& item)
{
    auto* prompt = new CommanderPrompt(tr("Info"), this);
    prompt->setMessage(CommanderRows::infoText(item));
    prompt->addButton({tr("Copy Path"), false,
                       [this, path = item.displayPath()] { copyToPasteboard(path); }});
    prompt->addButton({tr("OK"), true, {}});
    showPrompt(prompt);
}

void SFTPCommanderContent::downloadAs(const SFTPItem& item)
{
    // Proposes the file's own name in the folder of the local pane: with "/home/a" open, "x.txt"
    // is offered as "/home/a/x.txt".
    auto* dialog = new QFileDialog(this, tr("Download"), QDir(model_.localURL()).filePath(item.displayName()));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet, as a download usually creates its file.
    dialog->setFileMode(QFileDialog::AnyFile);
    // The user chose the name: no question of the file manager follows.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The path is copied out of the item, since the reference may no longer be valid when the user
    // answers.
    const std::string remote = item.path();
    // Emitted only when a file is chosen, so cancelling starts no download.
    connect(dialog, &QFileDialog::fileSelected, this, [this, remote](const QString& file) {
        if (!file.isEmpty()) model_.startDownload(remote, file, true);
    });
    saveDialog_ = dialog;
    // Opens without blocking; the download starts from the handler above.
    dialog->open();
}

} // namespace vorel
