// How listings become rows, texts and orders: the rules a user reads off the panes.
#include "FileManager/Views/CommanderDrag.h"
#include "FileManager/Views/CommanderRows.h"
#include "FileManager/Views/CommanderSort.h"
#include "MainWindow/AppShortcuts.h"

#include <QKeySequence>
#include <QMimeData>

#include <gtest/gtest.h>

#include <limits>

using namespace vorel;

namespace {

// Every item lies in "/srv", which the expected row ids below depend on. Leaving out `mode` stands
// for a server that reported no permissions.
SFTPItem remote(const std::string& name, bool folder = false, bool link = false,
                std::optional<std::uint32_t> mode = std::nullopt, std::uint64_t size = 0)
{
    SFTPItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.parentPath = "/srv";
    item.isDirectory = folder;
    item.isSymlink = link;
    item.permissions = mode;
    item.size = size;
    return item;
}

// `minute` counts within the first hour of one fixed day, so it must stay from 0 to 59 to give a
// valid time. Without it the entry has no date at all.
CommanderEntry row(const QString& name, bool folder = false, qint64 size = 0, std::optional<int> minute = std::nullopt,
                   const QString& kind = QStringLiteral("File"))
{
    CommanderEntry entry;
    entry.id = QStringLiteral("R:/x/") + name;
    entry.name = name;
    entry.isDir = folder;
    entry.size = size;
    if (minute) entry.modified = QDateTime(QDate(2024, 1, 1), QTime(0, *minute));
    entry.kind = kind;
    return entry;
}

QStringList names(const QList<CommanderEntry>& rows)
{
    QStringList result;
    for (const auto& entry : rows) result << entry.name;
    return result;
}

} // namespace

TEST(CommanderRows, RemoteRowsTellKindIconSizeAndPermissions)
{
    // A linked folder is a "Folder" by kind but takes the link's icon. The kind comes from the
    // last extension in capitals, so "archive.tar.gz" is "GZ", while the leading dot of ".bashrc"
    // starts no extension. Permissions show only the nine access bits: 0120777 loses its file type
    // and 04755 its set-user-ID bit. A missing mode shows a dash.
    const struct {
        SFTPItem item;
        QString kind, icon, perms;
        qint64 size;
    } cases[] = {
        {remote("www", true, true, 040755), "Folder", "arrow.up.forward.square", "rwxr-xr-x", -1},
        {remote("current", false, true, 0120777, 12), "Alias", "arrow.up.forward.square", "rwxrwxrwx", 12},
        {remote("photo.JPG", false, false, 0100644, 2048), "JPG", "doc", "rw-r--r--", 2048},
        {remote("archive.tar.gz", false, false, 04755), "GZ", "doc", "rwxr-xr-x", 0},
        {remote("Makefile"), "File", "doc", QString(QChar(0x2014)), 0},
        {remote(".bashrc"), "File", "doc", QString(QChar(0x2014)), 0},
        {remote("huge", false, false, 0644, std::numeric_limits<std::uint64_t>::max()), "File", "doc", "rw-r--r--",
         std::numeric_limits<qint64>::max()},
        {remote("tmp", true), "Folder", "folder.fill", QString(QChar(0x2014)), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.name);
        const CommanderEntry entry = CommanderRows::remoteEntry(c.item);
        EXPECT_EQ(entry.id, QStringLiteral("R:/srv/") + QString::fromStdString(c.item.name));
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.iconSystemName, c.icon);
        EXPECT_EQ(entry.perms, c.perms);
        // -1 marks a folder, which shows no size. The largest unsigned 64-bit size has to be
        // capped at the signed maximum, since a plain conversion would turn it into that same -1.
        EXPECT_EQ(entry.size, c.size);
    }
    // The information of a row without permissions starts from 755, as the sheet does.
    EXPECT_TRUE(CommanderRows::infoText(remote("Makefile")).contains(QStringLiteral("\nPermissions: 755\n")));
    // The set-user-ID bit is dropped here too: 04750 starts the sheet at 0750.
    EXPECT_EQ(CommanderRows::initialMode(remote("x", false, false, 04750)), 0750u);
}

// A local row leaves the permissions unset, where a remote row without a mode carries a dash.
TEST(CommanderRows, LocalRowsNeverCarryPermissions)
{
    LocalItem folder{QStringLiteral("/tmp/a"), QStringLiteral("a"), true, 0, {}};
    LocalItem file{QStringLiteral("/tmp/notes.txt"), QStringLiteral("notes.txt"), false, 5, {}};
    // The item says 0 bytes, but a folder's row still gets the -1 that marks "no size".
    EXPECT_EQ(CommanderRows::localEntry(folder).size, -1);
    EXPECT_EQ(CommanderRows::localEntry(folder).kind, "Folder");
    EXPECT_EQ(CommanderRows::localEntry(file).id, "L:/tmp/notes.txt");
    EXPECT_EQ(CommanderRows::localEntry(file).kind, "TXT");
    EXPECT_FALSE(CommanderRows::localEntry(file).perms.has_value());
    // Unreadable attributes start the sheet at 644.
    EXPECT_EQ(CommanderRows::initialMode(LocalItem{QStringLiteral("/nonexistent/x"), QStringLiteral("x")}), 0644u);
}

TEST(CommanderRows, SearchCrumbsCountsAndServerNames)
{
    // Spaces and tabs around the search text are dropped, case is ignored, and a match may lie
    // anywhere in the name, as "read" does in "bread.png". A text that is blank after trimming
    // matches every name.
    const struct {
        const char* search;
        const char* name;
        bool found;
    } searches[] = {
        {"  READ  ", "readme.txt", true}, {"  READ  ", "bread.png", true}, {"  READ  ", "notes", false},
        {"\tread", "README", true},       {"   ", "anything", true},        {"", "anything", true},
        {"read\n", "readme", false}, // line breaks are not trimmed
    };
    for (const auto& s : searches) {
        SCOPED_TRACE(std::string(s.search) + " / " + s.name);
        EXPECT_EQ(CommanderRows::matchesSearch(QString::fromUtf8(s.name), QString::fromUtf8(s.search)), s.found);
    }

    using Crumb = CommanderRows::PathCrumb;
    EXPECT_EQ(CommanderRows::pathCrumbs("/"), (QList<Crumb>{{"/", "/"}}));
    // Empty parts are skipped, so the doubled and the trailing slash add no crumbs, and each
    // crumb's path is put together again with single slashes.
    EXPECT_EQ(CommanderRows::pathCrumbs("/srv//www/"), (QList<Crumb>{{"/", "/"}, {"srv", "/srv"}, {"www", "/srv/www"}}));
    EXPECT_EQ(CommanderRows::pathCrumbs("/srv/www/site").last(), (Crumb{"site", "/srv/www/site"}));

    EXPECT_EQ(CommanderRows::countsText(12, 3), QStringLiteral("12 local · 3 remote"));
    EXPECT_EQ(CommanderRows::countsText(0, 0), QStringLiteral("0 local · 0 remote"));
    // A name is one line of plain text: brackets stay, a line break shows as a picture.
    EXPECT_EQ(CommanderRows::oneLine("<b>x</b>"), "<b>x</b>");
    EXPECT_EQ(CommanderRows::oneLine("a\nb"), QStringLiteral("a\u240Ab"));
}

// Server names need not be UTF-8. Each path keeps an id of its own that
// leads back to its bytes, through a drag too; names that only look alike
// (an invalid byte pair and two encoded U+FFFD) never share one.
TEST(CommanderRows, ServerPathsThatAreNotUTF8KeepTheirOwnIdsAndCrumbs)
{
    // The third and fourth paths look the same on screen but differ in bytes, so the id cannot be
    // made from the shown text. A null `shownName` means that the display is not checked. The path
    // holding a NUL is built with an explicit length, because a plain C string would end there.
    const struct {
        std::string path;
        QString shownName;
    } cases[] = {
        {"/srv/readme", "readme"},
        {"/srv/caf\xC3\xA9", QStringLiteral("caf\u00E9")},
        {"/srv/\xFF\xFE", QStringLiteral("\uFFFD\uFFFD")},
        {"/srv/\xEF\xBF\xBD\xEF\xBF\xBD", QStringLiteral("\uFFFD\uFFFD")},
        {"/srv/caf\xE9", QStringLiteral("caf\uFFFD")},
        {"/srv/\xED\xA0\x80", QString()}, // an encoded surrogate is not UTF-8 either
        {std::string("/srv/a\0b", 9), QString()},
    };
    QStringList ids;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString id = CommanderRows::remoteRowID(c.path);
        // Each id is compared with all those before it, so any two paths sharing one are caught.
        EXPECT_FALSE(ids.contains(id));
        ids << id;
        EXPECT_EQ(CommanderRows::remotePathOfRowID(id), c.path);
        // Cuts off the five characters "/srv/", since the helper supplies that parent itself. The
        // row built from the item must get the same id as the bare path.
        SFTPItem item = remote(c.path.substr(5));
        const CommanderEntry entry = CommanderRows::remoteEntry(item);
        EXPECT_EQ(entry.id, id);
        if (!c.shownName.isNull()) EXPECT_EQ(entry.name, c.shownName);
    }
    // A path that is valid UTF-8 keeps a readable id, the prefix followed by the path itself. An
    // id with the local prefix leads to no remote path.
    EXPECT_EQ(CommanderRows::remoteRowID("/srv/readme"), QStringLiteral("R:/srv/readme"));
    EXPECT_EQ(CommanderRows::remotePathOfRowID(QStringLiteral("L:/home/a")), std::nullopt);

    // Dragged within the window, the rows arrive as the same paths.
    const auto data = CommanderDrag::mimeData(ids, QStringLiteral("model"));
    const CommanderDrag::Drop drop = CommanderDrag::read(*data, QStringLiteral("model"));
    // The order must survive the drag as well, because the loop below pairs each id with `cases`
    // by position.
    ASSERT_EQ(drop.ids.size(), ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) EXPECT_EQ(CommanderRows::remotePathOfRowID(drop.ids[i]), cases[i].path);

    // A crumb leads to the folder whose bytes it shows.
    const std::string path = "/srv/\xFF\xFE/sub/\xE9";
    const QString shown = QStringLiteral("/srv/\uFFFD\uFFFD/sub/\uFFFD");
    const auto crumbs = CommanderRows::pathCrumbs(shown);
    ASSERT_EQ(crumbs.size(), 5);
    const std::string targets[] = {"/", "/srv", "/srv/\xFF\xFE", "/srv/\xFF\xFE/sub", path};
    for (qsizetype i = 0; i < crumbs.size(); ++i)
        EXPECT_EQ(CommanderRows::remoteCrumbTarget(path, crumbs[i].full), targets[i]) << i;
    // A path without a leading slash does not line up with its crumb, and the crumb's own path is
    // returned.
    EXPECT_EQ(CommanderRows::remoteCrumbTarget("docs", "/docs"), "/docs");
}

TEST(CommanderSort, FoldersFirstAndEqualKeysFallBackToNames)
{
    // "A.log" and "b.log" share both size and date, so only the name can order them, and "b.log"
    // arrives first to show that it does. "c.log" has no date.
    const QList<CommanderEntry> rows{row("b.log", false, 10, 5), row("A.log", false, 10, 5), row("zdir", true, -1),
                                     row("c.log", false, 3, std::nullopt), row("adir", true, -1)};
    EXPECT_EQ(names(CommanderSort("size", true).sorted(rows)), QStringList({"adir", "zdir", "c.log", "A.log", "b.log"}));
    // Descending reverses the sizes, not the tie-break nor the folders.
    EXPECT_EQ(names(CommanderSort("size", false).sorted(rows)), QStringList({"adir", "zdir", "A.log", "b.log", "c.log"}));
    // No date is the most distant past.
    EXPECT_EQ(names(CommanderSort("modified", true).sorted(rows)), QStringList({"adir", "zdir", "c.log", "A.log", "b.log"}));
    // Being the most distant past, the missing date moves to the end when the order is descending.
    EXPECT_EQ(names(CommanderSort("modified", false).sorted(rows)), QStringList({"adir", "zdir", "A.log", "b.log", "c.log"}));
}

TEST(CommanderSort, NamesIgnoreCaseAndCaseTwinsKeepTheirArrivalOrder)
{
    const QList<CommanderEntry> rows{row("Bravo"), row("readme"), row("alpha"), row("README")};
    EXPECT_EQ(names(CommanderSort("name", true).sorted(rows)), QStringList({"alpha", "Bravo", "readme", "README"}));
    // "readme" stays before "README" in both directions. Sorting upwards and then reversing the
    // list would swap them, so the direction has to be part of a stable comparison.
    EXPECT_EQ(names(CommanderSort("name", false).sorted(rows)), QStringList({"readme", "README", "Bravo", "alpha"}));
    const QList<CommanderEntry> kinds{row("z", false, 0, {}, "PNG"), row("y", false, 0, {}, "GZ"), row("x", false, 0, {}, "PNG")};
    // Descending puts "PNG" before "GZ", but within "PNG" the names still ascend: "x" comes before
    // "z" although it arrived later.
    EXPECT_EQ(names(CommanderSort("kind", false).sorted(kinds)), QStringList({"x", "z", "y"}));
}

TEST(FileTableKeys, TheKeyMap)
{
    using C = AppShortcuts::Id;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // An empty `command` means that the table leaves the key alone. Return opens even with Shift
    // and Alt held, whereas Down needs Alt and nothing more. The keypad flag is ignored, as it may
    // come with Enter and the arrows. Backspace goes up alone, deletes with Ctrl+Shift, and does
    // nothing with Ctrl only.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<C> command;
    } cases[] = {
        {Qt::Key_G, ctrlShift, C::fileGoTo},
        {Qt::Key_G, Qt::ControlModifier, std::nullopt},
        {Qt::Key_R, ctrlShift, C::fileRefresh},
        {Qt::Key_Return, Qt::NoModifier, C::fileOpen},
        {Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier, C::fileOpen},
        {Qt::Key_Enter, Qt::KeypadModifier, C::fileOpen},
        {Qt::Key_Enter, ctrlShift | Qt::KeypadModifier, C::fileOpen},
        {Qt::Key_Down, Qt::AltModifier, C::fileOpen},
        {Qt::Key_Down, Qt::AltModifier | Qt::KeypadModifier, C::fileOpen},
        {Qt::Key_Down, Qt::NoModifier, std::nullopt},
        {Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Up, Qt::AltModifier, C::fileGoUp},
        {Qt::Key_Backspace, Qt::NoModifier, C::fileGoUp},
        {Qt::Key_Backspace, ctrlShift, C::fileDelete},
        {Qt::Key_Backspace, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Delete, Qt::NoModifier, std::nullopt},
        {Qt::Key_Space, Qt::NoModifier, C::filePreview},
        {Qt::Key_Space, Qt::ShiftModifier, std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the failing case as a readable shortcut instead of two numbers.
        SCOPED_TRACE(QKeySequence(QKeyCombination(c.modifiers, c.key)).toString().toStdString());
        EXPECT_EQ(AppShortcuts::command(AppShortcuts::Scope::fileTable, QKeyCombination(c.modifiers, c.key)),
                  c.command);
    }
}
