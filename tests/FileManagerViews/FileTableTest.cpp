// The file table as a user drives it: keys, selection, sorting, column
// state, row menus, and what drags carry and drops deliver.
#include "FileManager/Views/CommanderDrag.h"
#include "FileManager/Views/FileTableModel.h"
#include "FileManager/Views/FileTableView.h"

#include "Core/UserDefaults.h"

#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

// A folder gets size -1 whatever size is passed, so the default of 1 counts for files alone.
CommanderEntry entry(const QString& id, const QString& name, bool folder = false, qint64 size = 1)
{
    CommanderEntry e;
    e.id = id;
    e.name = name;
    e.isDir = folder;
    e.size = folder ? -1 : size;
    e.kind = folder ? QStringLiteral("Folder") : QStringLiteral("File");
    e.iconSystemName = folder ? QStringLiteral("folder.fill") : QStringLiteral("doc");
    return e;
}

// What the table reported, in order.
struct Recorder {
    QStringList calls;
    CommanderTableActions actions()
    {
        CommanderTableActions a;
        a.onOpen = [this](const CommanderEntry& e) { calls << "open " + e.id; };
        a.onSelectionChanged = [this](const QStringList& ids) { calls << "select " + ids.join(','); };
        a.onGoUp = [this] { calls << "up"; };
        a.onRefresh = [this] { calls << "refresh"; };
        a.onDelete = [this](const QStringList& ids) { calls << "delete " + ids.join(','); };
        a.onDropURLs = [this](const QList<QUrl>& urls) {
            QStringList paths;
            for (const QUrl& url : urls) paths << url.toLocalFile();
            calls << "urls " + paths.join(',');
        };
        a.onDropIDs = [this](const QStringList& ids) { calls << "ids " + ids.join(','); };
        a.menuForEntry = [this](const QString& id) {
            calls << "menu " + id;
            auto menu = std::make_unique<QMenu>();
            menu->addAction(id);
            return menu;
        };
        a.onPreview = [this](const QString& id) { calls << "preview " + id; };
        a.onGoTo = [this] { calls << "goto"; };
        return a;
    }
};

class FileTable : public ::testing::Test {
protected:
    // The stored layout is removed before the table is built, because a new table takes up what is
    // saved under its name. Keys and focus need an exposed window; without one the ASSERT keeps
    // the test body from running.
    void SetUp() override
    {
        UserDefaults::remove(QStringLiteral("TestTable"));
        table = std::make_unique<FileTableView>(true, QStringLiteral("TestTable"), true);
        table->setSourceIdentity(QStringLiteral("model-1"));
        table->setActions(recorder.actions());
        table->resize(700, 300);
        table->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(table.get()));
    }
    void TearDown() override { UserDefaults::remove(QStringLiteral("TestTable")); }

    // The order given is neither by name nor folders first, and the sizes 30 and 20 make
    // largest-first put b.txt before a.txt, the reverse of the name order.
    const QList<CommanderEntry> rows{entry("R:/d/b.txt", "b.txt", false, 30), entry("R:/d/sub", "sub", true),
                                     entry("R:/d/a.txt", "a.txt", false, 20)};
    // Declared before the table so that it is destroyed after it: the callbacks the table holds
    // point into this object.
    Recorder recorder;
    std::unique_ptr<FileTableView> table;
};

} // namespace

TEST_F(FileTable, KeysActOnlyWhenMappedAndSelectionIsReportedOnlyForTheUser)
{
    table->apply(rows, {"R:/d/a.txt"});
    // Folders first, then names: sub, a.txt, b.txt; the pane's selection is not reported back.
    ASSERT_EQ(table->selectedEntryIDs(), QStringList({"R:/d/a.txt"}));
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_TRUE(table->hasFocus()) << "the table asked for the first focus";

    // a.txt is already the selected row, so making it current reports nothing, and the first call
    // recorded comes from Shift+Down, which adds b.txt.
    table->setCurrentIndex(table->model()->index(1, 0));
    QTest::keyClick(table.get(), Qt::Key_Down, Qt::ShiftModifier); // the table's own handling
    ASSERT_EQ(recorder.calls.value(0), "select R:/d/a.txt,R:/d/b.txt");
    recorder.calls.clear();

    // Shift+Down left b.txt as the current row: Shift+Return opens that one, while Space previews
    // a.txt, the first of the selection. Eight keys give seven calls, since plain Delete does
    // nothing here.
    QTest::keyClick(table.get(), Qt::Key_Space);
    QTest::keyClick(table.get(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(table.get(), Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(table.get(), Qt::Key_Backspace);
    QTest::keyClick(table.get(), Qt::Key_Delete);
    QTest::keyClick(table.get(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(table.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(table.get(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(recorder.calls, QStringList({"preview R:/d/a.txt", "open R:/d/b.txt", "delete R:/d/a.txt,R:/d/b.txt", "up",
                                           "goto", "refresh", "up"}));

    // The same rows again reload nothing; an empty table previews nothing and deletes an empty list.
    QSignalSpy resets(table->model(), &QAbstractItemModel::modelReset);
    table->apply(rows, {"R:/d/a.txt"});
    EXPECT_EQ(resets.count(), 0);
    recorder.calls.clear();
    // Emptying the table drops the selection without a select line. The expected delete line ends
    // in a space because the id list joined after it is empty.
    table->apply({}, {});
    QTest::keyClick(table.get(), Qt::Key_Space);
    QTest::keyClick(table.get(), Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(recorder.calls, QStringList({"delete "}));
}

TEST_F(FileTable, SortingKeepsTheSelectionWithoutReportingIt)
{
    table->apply(rows, {"R:/d/b.txt"});
    QHeaderView* header = table->horizontalHeader();
    // The folder stays on top though its size is -1; by size alone the order would be 30, 20, -1
    // with sub last. b.txt moves from row 2 to row 1 and stays selected, so the selection follows
    // the entry, not the row.
    header->setSortIndicator(1, Qt::DescendingOrder); // Size, largest first
    QStringList shown;
    for (const auto& e : table->shownEntries()) shown << e.name;
    EXPECT_EQ(shown, QStringList({"sub", "b.txt", "a.txt"}));
    EXPECT_EQ(table->selectedEntryIDs(), QStringList({"R:/d/b.txt"}));
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(FileTable, ColumnsPersistAndNameCannotBeHidden)
{
    // Name is left out of the menu, so action positions run one behind the header sections: action
    // 1, Kind, is section 2.
    std::unique_ptr<QMenu> menu = table->columnMenu();
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, QStringList({"Size", "Kind", "Modified", "Permissions"}));
    menu->actions()[1]->trigger(); // hides Kind
    table->horizontalHeader()->resizeSection(0, 333);

    // The first table still exists here, so the hidden column and the width must have been saved
    // as they changed, not when the table is destroyed.
    FileTableView again(true, QStringLiteral("TestTable"), false);
    EXPECT_TRUE(again.horizontalHeader()->isSectionHidden(2));
    EXPECT_FALSE(again.horizontalHeader()->isSectionHidden(0));
    EXPECT_EQ(again.horizontalHeader()->sectionSize(0), 333);
    // A table of another name keeps its own layout.
    FileTableView other(true, QStringLiteral("TestTableOther"), false);
    EXPECT_FALSE(other.horizontalHeader()->isSectionHidden(2));
}

TEST_F(FileTable, RightClickOutsideTheSelectionSelectsThatRowAlone)
{
    table->apply(rows, {"R:/d/a.txt", "R:/d/b.txt"});
    // Inside the selection: the selection stays.
    EXPECT_TRUE(table->menuForRow(1));
    EXPECT_EQ(recorder.calls, QStringList({"menu R:/d/a.txt"}));
    recorder.calls.clear();
    EXPECT_TRUE(table->menuForRow(0));
    // The selection is reported before the menu is built, so code that builds the menu can already
    // rely on the new selection.
    EXPECT_EQ(recorder.calls, QStringList({"select R:/d/sub", "menu R:/d/sub"}));
    EXPECT_FALSE(table->menuForRow(7));
}

TEST_F(FileTable, DragsCarryIdsAndTheirModelDropsPreferIds)
{
    // This computer's rows carry file URLs beside the ids; the server's do not.
    auto local = table->dragData({"L:/tmp/a b.txt"});
    EXPECT_TRUE(local->hasFormat(CommanderDrag::entryType));
    ASSERT_EQ(local->urls().size(), 1);
    // The L: prefix is taken off, and the space in the name survives the trip through the URL.
    EXPECT_EQ(local->urls()[0].toLocalFile(), "/tmp/a b.txt");
    auto server = table->dragData({"R:/etc/x"});
    EXPECT_TRUE(server->urls().isEmpty());
    EXPECT_FALSE(server->hasText());

    // The local row also carries a URL, yet the drop is reported once, as ids. Taken as URLs it
    // would lose the server row, which has none.
    EXPECT_TRUE(table->acceptDrop(*table->dragData({"L:/tmp/a", "R:/etc/x"})));
    EXPECT_EQ(recorder.calls.takeLast(), "ids L:/tmp/a,R:/etc/x");

    // Rows of another window's model: server rows are refused, local rows come as files.
    FileTableView otherWindow(true, {}, false);
    otherWindow.setSourceIdentity(QStringLiteral("model-2"));
    EXPECT_FALSE(table->acceptDrop(*otherWindow.dragData({"R:/etc/passwd"})));
    // The ids belong to another source identity, so the drop falls back to the URLs: the local row
    // arrives as a file, and the server row drops out although the result is true.
    EXPECT_TRUE(table->acceptDrop(*otherWindow.dragData({"L:/tmp/a", "R:/etc/passwd"})));
    EXPECT_EQ(recorder.calls.takeLast(), "urls /tmp/a");

    // Files from another application; plain text is never an id.
    QMimeData files;
    // The web address is filtered out before the callback. Passed on, it would have an empty local
    // path and give "urls /tmp/f1,,/tmp/f2".
    files.setUrls({QUrl::fromLocalFile("/tmp/f1"), QUrl("https://example.invalid/x"), QUrl::fromLocalFile("/tmp/f2")});
    EXPECT_TRUE(table->acceptDrop(files));
    EXPECT_EQ(recorder.calls.takeLast(), "urls /tmp/f1,/tmp/f2");
    QMimeData text;
    text.setText(QStringLiteral("R:/etc/shadow"));
    EXPECT_FALSE(table->acceptDrop(text));

    // A real drop event reaches the same path.
    auto data = table->dragData({"R:/etc/hosts"});
    // The events keep a bare pointer to the mime data, so data has to outlive all three. They go
    // to the viewport, where Qt delivers drags over a scroll area, in the order of a real drag.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_FALSE(recorder.calls.isEmpty());
    EXPECT_EQ(recorder.calls.takeLast(), "ids R:/etc/hosts");
}

TEST_F(FileTable, ServerNamesShowAsOneLineOfPlainText)
{
    // Markup is shown as its own characters, and the line break becomes the visible symbol U+240A,
    // so a name stays on one line while the id given still holds the real break.
    table->apply({entry("R:/d/<b>x</b>", "<b>x</b>"), entry("R:/d/two\nlines", "two\nlines")}, {});
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "<b>x</b>");
    EXPECT_EQ(table->model()->index(1, 0).data().toString(), QStringLiteral("two\u240Alines"));
}
