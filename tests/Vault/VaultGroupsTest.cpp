// The vault's group tree: listing order, create, rename, move, delete, filing
// entries and the collapsed set. Entries carry no secrets here, so the
// keyring is never involved.
#include "Core/DataDirectory.h"
#include "Core/StoreFile.h"
#include "Core/UserDefaults.h"
#include "Vault/VaultStore.h"
#include "support/VaultWaits.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// Drives a VaultStore through its group operations and reads the outcome back from the entries,
// the created groups, the tree and the collapsed set. A group is listed because an entry is filed
// in or below it, or because createGroup named it, so the tests set up both kinds. A single slash
// separates levels, while a doubled one is a slash inside a name. Some checks look past the object
// at the vault file, the stored setting or a second store. The tests count on starting from an
// empty vault.
QUuid add(VaultStore& vault, const QString& name, const QString& group)
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.group = group;
    upsertAndWait(vault, item, QString());
    return item.id;
}

// Indents each full path by two spaces per level, so one list comparison checks order, depth and
// path together.
QStringList tree(const VaultStore& vault)
{
    QStringList lines;
    for (const VaultStore::Group& g : vault.allGroups()) lines.append(QString(g.depth * 2, u' ') + g.path);
    return lines;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Sorted so that the checks compare which paths are collapsed, not the order the store returns
// them in.
QStringList collapsed(const VaultStore& vault)
{
    return sorted(QStringList(vault.collapsedGroups().cbegin(), vault.collapsedGroups().cend()));
}

QByteArray vaultFile()
{
    return StoreFile::read(QDir(dataDirectory()).filePath(QStringLiteral("vault.json"))).bytes;
}

} // namespace

TEST(VaultGroups, TheTreeListsEveryGroupOnceInCustomThenNameOrder)
{
    VaultStore vault;
    EXPECT_TRUE(vault.allGroups().isEmpty()); // no "General" until something names it
    add(vault, "s", "Work/Servers");
    add(vault, "h", "Home");
    // Work holds no entry yet; it is listed as the parent of Work/Servers.
    EXPECT_EQ(tree(vault), (QStringList{"Home", "Work", "  Work/Servers"}));
    add(vault, "w", "Work");

    vault.createGroup("Zeta");
    vault.createGroup("Alpha");
    vault.createGroup("work");     // Work is used: nothing
    vault.createGroup("/");        // no level at all: nothing
    vault.createGroup(" a/b//c ");   // two levels: "a" and "b/c"
    EXPECT_EQ(vault.customGroups(), (QStringList{"Zeta", "Alpha", "a/b//c"}));
    vault.createGroup("Work/New");
    // Created groups come first in the order they were made, then Home and Work by name. The level
    // "a" was never created itself but takes its place from the subgroup below it.
    EXPECT_EQ(tree(vault), (QStringList{"Zeta", "Alpha", "a", "  a/b//c", "Home", "Work", "  Work/New",
                                        "  Work/Servers"}));

    // One level with a slash in its name is no ancestor of "a".
    add(vault, "slash", "x//y");
    EXPECT_FALSE(vault.allGroups().contains(VaultStore::Group{"x", 0}));
    EXPECT_TRUE(vault.allGroups().contains(VaultStore::Group{"x//y", 0}));

    // A blank group is filed as "General".
    add(vault, "blank group", "  ");
    EXPECT_TRUE(vault.groupPaths().contains("General"));

    // A second store sees only what the first one saved, and no entry names these groups, so they
    // must be stored in their own right.
    VaultStore reloaded;
    EXPECT_EQ(reloaded.customGroups(), vault.customGroups());
}

TEST(VaultGroups, RenamingAndMovingCarryEntriesSubgroupsAndCollapsedPaths)
{
    VaultStore vault;
    const QUuid inWork = add(vault, "w", "Work");
    const QUuid inServers = add(vault, "s", "Work/Servers");
    // Workshop starts with the same letters as Work but is not below it, so matching by bare
    // prefix instead of by whole level would wrongly rename it.
    const QUuid inShop = add(vault, "ws", "Workshop");
    const QUuid inHome = add(vault, "h", "Home");
    vault.createGroup("Work/Empty");
    vault.toggleCollapsed("Work/Servers");
    vault.toggleCollapsed("Workshop");

    vault.renameGroup("Work", "Work/Old"); // into its own subtree: nothing
    vault.renameGroup("Work", " Work ");  // the same path: nothing
    EXPECT_EQ(vault.item(inWork)->group, "Work");

    vault.renameGroup("Work", "Job");
    EXPECT_EQ(vault.item(inWork)->group, "Job");
    EXPECT_EQ(vault.item(inServers)->group, "Job/Servers");
    EXPECT_EQ(vault.item(inShop)->group, "Workshop");
    EXPECT_TRUE(vault.customGroups().contains("Job/Empty"));
    EXPECT_FALSE(vault.customGroups().contains("Work/Empty"));
    EXPECT_EQ(collapsed(vault), (QStringList{"Job/Servers", "Workshop"}));
    // The stored setting has to follow the rename too, not just the set in memory.
    EXPECT_EQ(sorted(UserDefaults::storedStringList("vorel.vaultCollapsedGroups").value_or(QStringList())),
              (QStringList{"Job/Servers", "Workshop"}));

    vault.moveGroup("Job/Servers", std::nullopt); // to the top: Servers
    EXPECT_EQ(vault.item(inServers)->group, "Servers");
    vault.moveGroup("Job", QStringLiteral("Job/Empty")); // under itself: nothing
    vault.moveGroup("Servers", QStringLiteral("Servers")); // nothing
    EXPECT_EQ(vault.item(inWork)->group, "Job");
    // A move keeps the last level and puts the new parent in front, so Servers becomes
    // Home/Servers.
    vault.moveGroup("Servers", QStringLiteral("Home"));
    EXPECT_EQ(vault.item(inServers)->group, "Home/Servers");

    // Onto an existing group: both merge.
    vault.renameGroup("Job", "Home");
    EXPECT_EQ(vault.item(inWork)->group, "Home");
    EXPECT_EQ(vault.item(inHome)->group, "Home");
    // Entries of both former groups now sit in Home, which must still be listed once.
    EXPECT_EQ(vault.allGroups().count(VaultStore::Group{"Home", 0}), 1);
}

TEST(VaultGroups, DeletingAGroupFilesItsEntriesUnderGeneral)
{
    VaultStore vault;
    const QUuid inWork = add(vault, "w", "Work");
    const QUuid inServers = add(vault, "s", "Work/Servers");
    const QUuid inShop = add(vault, "ws", "Workshop");
    const QUuid inOld = add(vault, "o", "General/Old");
    vault.createGroup("Work/Empty");
    vault.toggleCollapsed("Work");

    vault.deleteGroup(" ");        // "General": nothing
    vault.deleteGroup("General");
    // Refusing to delete General also leaves its subgroups alone.
    EXPECT_EQ(vault.item(inOld)->group, "General/Old");

    vault.deleteGroup("Work");
    EXPECT_EQ(vault.item(inWork)->group, "General");
    // The subgroup is not rebuilt under General: entries from every level below Work land directly
    // in General.
    EXPECT_EQ(vault.item(inServers)->group, "General");
    EXPECT_EQ(vault.item(inShop)->group, "Workshop");
    // Work/Empty held no entries, so it disappears with its parent instead of moving.
    EXPECT_TRUE(vault.customGroups().isEmpty());
    EXPECT_TRUE(vault.collapsedGroups().isEmpty());
    // All four entries are still there, because deleting a group refiles entries and removes none.
    EXPECT_EQ(vault.items().size(), 4);

    vault.deleteGroup("General/Old");
    EXPECT_EQ(vault.item(inOld)->group, "General");
}

TEST(VaultGroups, FilingEntriesAndCollapsing)
{
    VaultStore vault;
    const QUuid a = add(vault, "a", "Work");
    const QByteArray before = vaultFile();
    vault.moveItem(a, "Work"); // where it is: nothing written
    EXPECT_EQ(vaultFile(), before);
    vault.moveItem(a, "   ");
    EXPECT_EQ(vault.item(a)->group, "General");
    // The entry keeps the path as typed, spaces included, while the created groups receive
    // Home/Sub.
    vault.moveItem(a, "Home / Sub");
    EXPECT_EQ(vault.item(a)->group, "Home / Sub");
    EXPECT_TRUE(vault.customGroups().contains("Home/Sub")); // its tidy form differs
    // An unknown id must not leave X behind as a group either.
    vault.moveItem(QUuid::createUuid(), "X"); // nobody: nothing
    EXPECT_FALSE(vault.groupPaths().contains("X"));

    vault.toggleCollapsed("Home");
    EXPECT_EQ(collapsed(vault), QStringList{"Home"});
    vault.toggleCollapsed("Home");
    EXPECT_TRUE(vault.collapsedGroups().isEmpty());
    // Expanding the last group stores an empty list. A missing setting would be nullopt and fail
    // this comparison.
    EXPECT_EQ(UserDefaults::storedStringList("vorel.vaultCollapsedGroups"), QStringList());
}
