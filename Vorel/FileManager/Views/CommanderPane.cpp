/*
 * Builds the pane's widgets once in the constructor and from then on only passes things along:
 * clicks and search text leave as signals, while the title, path, rows and button states come in
 * through the setters. No folder is read and no file is changed here, so the owner has to act on
 * the signals. The crumb row is rebuilt whenever setPath gets a different path. The empty-folder
 * note lies over the table's viewport outside the layouts, so setRows and resizeEvent both have to
 * place it.
 */
#include "FileManager/Views/CommanderPane.h"

#include "Core/MenuText.h"
#include "FileManager/Views/FileTableView.h"
#include "SessionArea/SymbolImages.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

namespace {

// A Plain frame paints its line in the widget's foreground role, so Mid replaces the stronger text
// colour.
QFrame* paneDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

QToolButton* CommanderPane::barButton(const QString& icon, const QString& tip)
{
    auto* button = new QToolButton(this);
    button->setIcon(SymbolImages::icon(icon, palette()));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    // The button shows an icon and no text, so the tip doubles as the name a screen reader speaks.
    button->setAccessibleName(tip);
    return button;
}

CommanderPane::CommanderPane(const Options& options, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    header->setSpacing(4);
    title_ = new QLabel(this);
    // Keeps a title that contains HTML tags literal; QLabel would otherwise detect and render rich
    // text.
    title_->setTextFormat(Qt::PlainText);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    header->addWidget(title_);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(6);
    parent_ = barButton(QStringLiteral("arrow.up"), tr("Parent folder"));
    refresh_ = barButton(QStringLiteral("arrow.clockwise"), tr("Refresh"));
    bar->addWidget(parent_);
    bar->addWidget(refresh_);
    auto* crumbScroll = new QScrollArea(this);
    crumbScroll->setFrameShape(QFrame::NoFrame);
    crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row grows with the scroll area. A path too long for the bar is clipped here, with both
    // scroll bars off, instead of forcing the whole pane wider.
    crumbScroll->setWidgetResizable(true);
    crumbScroll->setFixedHeight(24);
    crumbScroll->setBackgroundRole(QPalette::Window);
    crumbRow_ = new QWidget(crumbScroll);
    crumbLayout_ = new QHBoxLayout(crumbRow_);
    crumbLayout_->setContentsMargins(0, 0, 0, 0);
    crumbLayout_->setSpacing(1);
    // This stretch keeps the crumbs to the left and stays the last item: setPath inserts before it
    // and clears only what precedes it.
    crumbLayout_->addStretch(1);
    crumbScroll->setWidget(crumbRow_);
    bar->addWidget(crumbScroll, 1);
    newFolder_ = barButton(QStringLiteral("folder.badge.plus"), tr("New folder"));
    newFile_ = barButton(QStringLiteral("doc.badge.plus"), tr("New file"));
    rename_ = barButton(QStringLiteral("pencil"), tr("Rename selected"));
    delete_ = barButton(QStringLiteral("trash"), tr("Delete selected"));
    for (QToolButton* button : {newFolder_, newFile_, rename_, delete_}) bar->addWidget(button);
    header->addLayout(bar);
    column->addLayout(header);
    column->addWidget(paneDivider(this));

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(10, 5, 10, 5);
    searchRow->setSpacing(6);
    auto* glass = new QLabel(this);
    glass->setObjectName(QStringLiteral("searchGlass"));
    QFont caption = glass->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    glass->setFont(caption);
    glass->setForegroundRole(QPalette::PlaceholderText);
    SymbolImages::show(*glass, SymbolImages::magnifyingGlass(), QStringLiteral("magnifyingglass"));
    searchRow->addWidget(glass);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(tr("Search this folder"));
    search_->setFrame(false);
    searchRow->addWidget(search_, 1);
    clearSearch_ = new QToolButton(this);
    clearSearch_->setAutoRaise(true);
    clearSearch_->setText(QStringLiteral("✕"));
    clearSearch_->setToolTip(tr("Clear search"));
    clearSearch_->hide();
    searchRow->addWidget(clearSearch_);
    column->addLayout(searchRow);
    column->addWidget(paneDivider(this));

    table_ = new FileTableView(options.showPerms, options.autosaveName, options.initialFocus, this);
    table_->setFrameShape(QFrame::NoFrame);
    column->addWidget(table_, 1);
    empty_ = new QLabel(tr("Empty folder"), table_->viewport());
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setAlignment(Qt::AlignCenter);
    // Clicks have to reach the viewport beneath, or the table would not get the mouse wherever the
    // note covers it.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    empty_->hide();

    connect(parent_, &QToolButton::clicked, this, &CommanderPane::parentRequested);
    connect(refresh_, &QToolButton::clicked, this, &CommanderPane::refreshRequested);
    connect(newFolder_, &QToolButton::clicked, this, &CommanderPane::newFolderRequested);
    connect(newFile_, &QToolButton::clicked, this, &CommanderPane::newFileRequested);
    connect(rename_, &QToolButton::clicked, this, &CommanderPane::renameRequested);
    connect(delete_, &QToolButton::clicked, this, &CommanderPane::deleteRequested);
    // textChanged fires for typing and for changes made by code alike. The clear button ends up
    // here too, with an empty text that hides the button and is sent on to the owner.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        clearSearch_->setVisible(!text.isEmpty());
        Q_EMIT searchChanged(text);
    });
    connect(clearSearch_, &QToolButton::clicked, search_, &QLineEdit::clear);
}

void CommanderPane::setTitle(const QString& title)
{
    title_->setText(title);
}

void CommanderPane::setPath(const QString& path)
{
    // A repeated path keeps the existing buttons. The check on crumbs_ lets the first call through
    // even for an empty path, which equals the initial path_.
    if (path == path_ && !crumbs_.isEmpty()) return;
    path_ = path;
    crumbs_.clear();
    // Takes items from the front until just the stretch is left. Deleting a layout item does not
    // delete its widget, so both are deleted.
    while (crumbLayout_->count() > 1) {
        QLayoutItem* item = crumbLayout_->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QList<CommanderRows::PathCrumb> list = CommanderRows::pathCrumbs(path);
    // Counts layout positions, not crumbs: two crumbs take 0 and 2, their separator takes 1, and
    // the stretch moves to 3.
    int at = 0;
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    caption.setPointSizeF(font().pointSizeF() * 0.85);
    for (const auto& crumb : list) {
        auto* button = new QToolButton(crumbRow_);
        button->setAutoRaise(true);
        button->setText(plainMenuText(CommanderRows::oneLine(crumb.label)));
        button->setFont(caption);
        button->setToolTip(CommanderRows::oneLine(crumb.full));
        // The handler keeps its own copy of the full path, since the list is gone once setPath
        // returns; the one-line form is for display only.
        connect(button, &QToolButton::clicked, this, [this, full = crumb.full] { Q_EMIT crumbRequested(full); });
        crumbLayout_->insertWidget(at++, button);
        crumbs_.append(button);
        // Separators go between crumbs. The last crumb is recognised by its full path, so this
        // relies on no earlier crumb sharing it.
        if (crumb.full != list.last().full) {
            auto* separator = new QLabel(QStringLiteral("›"), crumbRow_);
            separator->setForegroundRole(QPalette::PlaceholderText);
            crumbLayout_->insertWidget(at++, separator);
        }
    }
}

void CommanderPane::setRows(const QList<CommanderEntry>& entries, const QSet<QString>& selectedIDs, bool listingEmpty)
{
    table_->apply(entries, selectedIDs);
    // Depends on the listing, not on the rows given: a search that matches nothing leaves a blank
    // table without the note.
    empty_->setVisible(listingEmpty);
    empty_->setGeometry(table_->viewport()->rect());
}

// The two flags are independent, so delete can be enabled while rename is not. Both buttons are
// enabled until the first call.
void CommanderPane::setSelectionButtons(bool anyRowSelected, bool selectionSetNotEmpty)
{
    rename_->setEnabled(anyRowSelected);
    delete_->setEnabled(selectionSetNotEmpty);
}

void CommanderPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    empty_->setGeometry(table_->viewport()->rect());
}

} // namespace vorel
