#pragma once

#include "FileManager/Views/CommanderEntry.h"
#include "FileManager/Views/CommanderRows.h"

#include <QSet>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace vorel {

class FileTableView;

// One side of the file manager: a title, a bar of buttons with the folder's
// crumbs, a search field and the file table. It holds no state of its own:
// the content gives it rows and reacts to its requests.
class CommanderPane : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool showPerms = false;
        QString autosaveName;
        bool initialFocus = false;
    };

    CommanderPane(const Options& options, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setPath(const QString& path);
    // The rows (already filtered), the wanted selection, and whether the listing itself is empty.
    void setRows(const QList<CommanderEntry>& entries, const QSet<QString>& selectedIDs, bool listingEmpty);
    void setSelectionButtons(bool anyRowSelected, bool selectionSetNotEmpty);

    FileTableView* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* clearSearchButton() const { return clearSearch_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* emptyNote() const { return empty_; }
    QToolButton* parentButton() const { return parent_; }
    QToolButton* refreshButton() const { return refresh_; }
    QToolButton* newFolderButton() const { return newFolder_; }
    QToolButton* newFileButton() const { return newFile_; }
    QToolButton* renameButton() const { return rename_; }
    QToolButton* deleteButton() const { return delete_; }
    // The crumb buttons of the path, "/" first.
    QList<QToolButton*> crumbButtons() const { return crumbs_; }

Q_SIGNALS:
    void parentRequested();
    void refreshRequested();
    void crumbRequested(const QString& full);
    void newFolderRequested();
    void newFileRequested();
    void renameRequested();
    void deleteRequested();
    void searchChanged(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* barButton(const QString& icon, const QString& tip);

    QLabel* title_;
    QToolButton* parent_;
    QToolButton* refresh_;
    QWidget* crumbRow_;
    QHBoxLayout* crumbLayout_;
    QList<QToolButton*> crumbs_;
    QString path_;
    QToolButton* newFolder_;
    QToolButton* newFile_;
    QToolButton* rename_;
    QToolButton* delete_;
    QLineEdit* search_;
    QToolButton* clearSearch_;
    FileTableView* table_;
    QLabel* empty_;
};

} // namespace vorel
