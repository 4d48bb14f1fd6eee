/*
 * Checks group paths first as plain text functions and then through the store operations that use
 * them. A group exists only as a path, held in a record, in the list of custom groups or in the
 * set of collapsed ones, so renaming, moving or deleting one has to rewrite all three together.
 * The table test writes these three sources, builds a store from them, runs one operation and
 * compares the result twice: in that store and in a fresh one that reads it back. The last test
 * covers the order in which groups are listed.
 */
#include "Core/GroupPath.h"
#include "Core/UserDefaults.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorel;
using namespace vorel::test;

TEST(GroupPaths, SplittingJoiningEscapingNestingAndRebasing)
{
    struct Split {
        QString path;
        QStringList levels;
    };
    // A single slash separates levels and a double slash stands for a slash inside a name, read
    // from left to right: in "a///b" the first two give "a/" and the third separates. Levels are
    // trimmed and empty ones dropped, so "a / /b/" leaves two. Blank text means General, but "/"
    // has a separator and no names and gives an empty list. Trimming covers the no-break space and
    // the em space too.
    const Split splits[] = {
        {"PTT/DATA CENTER", {"PTT", "DATA CENTER"}},
        {"SYS//NET", {"SYS/NET"}},
        {"a / /b/", {"a", "b"}},
        {"a///b", {"a/", "b"}},
        {"", {"General"}},
        {" \t ", {"General"}},
        {"/", {}},
        {QStringLiteral("\u00a0Prod\u2003/\tWeb "), {"Prod", "Web"}},
    };
    for (const Split& s : splits) EXPECT_EQ(splitGroupPath(s.path), s.levels) << s.path.toStdString();

    // Joining doubles the slash inside a name, so splitting the result gives the same levels
    // again.
    EXPECT_EQ(joinGroupPath({"SYS/NET", "x"}), QStringLiteral("SYS//NET/x"));
    EXPECT_EQ(splitGroupPath(QStringLiteral("SYS//NET/x")), (QStringList{"SYS/NET", "x"}));
    EXPECT_EQ(normalizedGroupName(QStringLiteral(" \t")), QStringLiteral("General"));
    EXPECT_EQ(normalizedGroupName(QStringLiteral("\nProd ")), QStringLiteral("\nProd")); // line breaks stay

    struct Within {
        const char* path;
        const char* ancestor;
        bool within;
    };
    // Whole levels are compared, so "AB" is not within "A", and case counts. A path is within
    // itself, and an empty path is treated as General.
    const Within withins[] = {{"A/B", "A", true}, {"A/B", "A/B", true}, {"A", "A/B", false},
                              {"AB", "A", false}, {"a/b", "A", false}, {"", "General", true}};
    for (const Within& w : withins)
        EXPECT_EQ(groupPathIsWithin(QString::fromLatin1(w.path), QString::fromLatin1(w.ancestor)), w.within)
            << w.path << " in " << w.ancestor;

    // The levels after the old prefix are kept: A/B/C without A/B leaves C, which goes under X.
    // A/BC only shares letters with A/B, so there is no result.
    EXPECT_EQ(rebaseGroupPath("A/B/C", "A/B", "X"), QStringLiteral("X/C"));
    EXPECT_EQ(rebaseGroupPath("A/BC", "A/B", "X"), std::nullopt);
    // In a list, paths outside the old prefix stay as they are and keep their place; the prefix
    // itself becomes the new path.
    EXPECT_EQ(rebaseGroupPaths({"A/B/C", "A/BC", "A/B"}, "A/B", "X"), (QStringList{"X/C", "A/BC", "X"}));

    QStringList names{"beta", "Alpha", "alpha", "Gamma"};
    sortGroupNames(names);
    EXPECT_EQ(names, (QStringList{"Alpha", "alpha", "beta", "Gamma"})); // stable for equal names
}

namespace {

// The texts are read as Latin-1 by the helpers below. An empty sortIndex means the record has
// none, which is not the same as 0.
struct Record {
    const char* name;
    const char* group;
    std::optional<qint64> sortIndex;
};

// One row of the table: the state before, one operation, and the state expected after it. The
// lambda may make several calls in a row.
struct GroupCase {
    const char* what;
    std::vector<Record> records;
    QStringList custom;
    QStringList collapsed;
    std::function<void(ConnectionStore&)> operation;
    std::vector<Record> expectedRecords; // by name; empty: records unchanged
    QStringList expectedCustom;
    QStringList expectedCollapsed;
};

std::unique_ptr<ConnectionStore> storeWith(const std::vector<Record>& records, const QStringList& custom,
                                           const QStringList& collapsed)
{
    QList<SSHConnection> list;
    for (const Record& r : records)
        list.append(makeConnection(QString::fromLatin1(r.name), QString::fromLatin1(r.group), r.sortIndex));
    writeConnectionsFile(list);
    writeGroupsFile(custom);
    // All three sources are written before the store is constructed, because it reads them then.
    // Empty lists are written too, so nothing from an earlier case remains.
    UserDefaults::setValue(QStringLiteral("vorel.collapsedGroups"), collapsed);
    return std::make_unique<ConnectionStore>();
}

QStringList describe(const ConnectionStore& store)
{
    QStringList lines;
    // One line per record, such as "r1|A|0", or "r1|A|-" without an index. The lines are sorted,
    // so these comparisons say nothing about the order of records.
    for (const SSHConnection& c : store.connections())
        lines.append(c.name + QLatin1Char('|') + c.group + QLatin1Char('|')
                     + (c.sortIndex ? QString::number(*c.sortIndex) : QStringLiteral("-")));
    lines.sort();
    return lines;
}

QStringList describe(const std::vector<Record>& records)
{
    // Must build exactly the same line format as the overload for a store, since the two results
    // are compared as text.
    QStringList lines;
    for (const Record& r : records)
        lines.append(QString::fromLatin1(r.name) + QLatin1Char('|') + QString::fromLatin1(r.group) + QLatin1Char('|')
                     + (r.sortIndex ? QString::number(*r.sortIndex) : QStringLiteral("-")));
    lines.sort();
    return lines;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST(GroupPaths, StoreOperationsChangeRecordsCustomAndCollapsedGroupsAndPersistThem)
{
    // In the merge of A/B into A, r2 goes from A/B/C to A/C. The custom list A, A/B, A/B/C becomes
    // A, A, A/C, the duplicate is dropped, and AB is added at the end because r4 uses it. An
    // operation that changes groups adopts used groups in this way, even where the move itself is
    // refused, as with A into A/B.
    const GroupCase cases[] = {
        {"addGroup of a name used in another case does nothing",
         {{"r1", "Prod", {}}}, {}, {},
         [](ConnectionStore& s) { s.addGroup(QStringLiteral("  prod ")); s.addGroup(QStringLiteral("   ")); },
         {}, {}, {}},
        {"addGroup keeps the trimmed text as typed",
         {}, {"Ops"}, {},
         [](ConnectionStore& s) { s.addGroup(QStringLiteral(" Lab//Net / x ")); },
         {}, {"Ops", "Lab//Net / x"}, {}},
        {"addSubgroup splits the name into levels",
         {}, {"A"}, {},
         [](ConnectionStore& s) { s.addSubgroup(QStringLiteral("A"), QStringLiteral("B/C")); s.addSubgroup(QStringLiteral("A"), QStringLiteral("B//C")); },
         {}, {"A", "A/B/C", "A/B//C"}, {}},
        {"renameGroup into its own descendant does nothing",
         {{"r1", "A", 0}}, {"A"}, {"A"},
         [](ConnectionStore& s) { s.renameGroup(QStringLiteral("A"), QStringLiteral("A/B")); },
         {}, {"A"}, {"A"}},
        {"renameGroup A/B to A merges the subtree into A",
         {{"r1", "A/B", 0}, {"r2", "A/B/C", 1}, {"r3", "A", 2}, {"r4", "AB", {}}}, {"A", "A/B", "A/B/C"}, {"A/B/C", "X"},
         [](ConnectionStore& s) { s.renameGroup(QStringLiteral("A/B"), QStringLiteral("A")); },
         {{"r1", "A", 0}, {"r2", "A/C", 1}, {"r3", "A", 2}, {"r4", "AB", {}}}, {"A", "A/C", "AB"}, {"A/C", "X"}},
        {"renameGroup from General also moves records with an empty group",
         {{"r1", "", {}}, {"r2", "General", {}}, {"r3", "Other", {}}}, {}, {},
         [](ConnectionStore& s) { s.renameGroup(QStringLiteral("General"), QStringLiteral("Misc")); },
         {{"r1", "Misc", {}}, {"r2", "Misc", {}}, {"r3", "Other", {}}}, {"Misc", "Other"}, {}},
        {"deleteGroup of General does nothing",
         {{"r1", "General", 3}}, {"General"}, {"General"},
         [](ConnectionStore& s) { s.deleteGroup(QStringLiteral(" General ")); },
         {}, {"General"}, {"General"}},
        {"deleteGroup moves the subtree's records to General without an index",
         {{"r1", "Prod", 0}, {"r2", "Prod/Web", 1}, {"r3", "Production", 2}}, {"Prod", "Prod/Web", "Production"},
         {"Prod/Web", "Production"},
         [](ConnectionStore& s) { s.deleteGroup(QStringLiteral("  Prod ")); },
         {{"r1", "General", {}}, {"r2", "General", {}}, {"r3", "Production", 2}}, {"Production"}, {"Production"}},
        {"moveGroup across parents reparents and inserts before the target, subgroups along",
         {{"r1", "A/X", 0}, {"r2", "A/X/Deep", 0}, {"r3", "B/Y", 0}}, {"A", "A/X", "A/X/Deep", "B", "B/Y"}, {"A/X"},
         [](ConnectionStore& s) { s.moveGroup(QStringLiteral("A/X"), QStringLiteral("B/Y")); },
         {{"r1", "B/X", 0}, {"r2", "B/X/Deep", 0}, {"r3", "B/Y", 0}}, {"A", "B", "B/X", "B/X/Deep", "B/Y"}, {"B/X"}},
        {"moveGroup into its own subtree only adopts the used groups",
         {{"r1", "A/B", {}}, {"r2", "C", {}}}, {"A"}, {},
         [](ConnectionStore& s) { s.moveGroup(QStringLiteral("A"), QStringLiteral("A/B")); },
         {}, {"A", "A/B", "C"}, {}},
        {"moveGroup before itself puts it at the end",
         {}, {"A", "B", "C"}, {},
         [](ConnectionStore& s) { s.moveGroup(QStringLiteral("A"), QStringLiteral("A")); },
         {}, {"B", "C", "A"}, {}},
        {"moveGroup among siblings reorders",
         {}, {"A", "B", "C"}, {},
         [](ConnectionStore& s) { s.moveGroup(QStringLiteral("C"), QStringLiteral("A")); s.moveGroup(QStringLiteral("B"), std::nullopt); },
         {}, {"C", "A", "B"}, {}},
        {"reparentGroup to the top level and refusing a descendant as parent",
         {{"r1", "A/B", 0}}, {"A", "A/B"}, {},
         [](ConnectionStore& s) { s.reparentGroup(QStringLiteral("A"), QStringLiteral("A/B")); s.reparentGroup(QStringLiteral("A/B"), std::nullopt); },
         {{"r1", "B", 0}}, {"A", "B"}, {}},
        {"toggleGroupCollapsed adds and removes exact paths",
         {}, {}, {"A", "B"},
         [](ConnectionStore& s) { s.toggleGroupCollapsed(QStringLiteral("A")); s.toggleGroupCollapsed(QStringLiteral("C/D")); },
         {}, {}, {"B", "C/D"}},
    };

    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto store = storeWith(c.records, c.custom, c.collapsed);
        c.operation(*store);
        // An empty expectation stands for unchanged records, so a row cannot express that all its
        // records disappear.
        const QStringList expectedRecords = describe(c.expectedRecords.empty() ? c.records : c.expectedRecords);
        EXPECT_EQ(describe(*store), expectedRecords);
        // The order is compared here, because moveGroup works by position: moving A/X before B/Y
        // yields A, B, B/X, B/X/Deep, B/Y, with the subgroup directly behind its parent.
        EXPECT_EQ(store->customGroups(), c.expectedCustom);
        // The collapsed groups are a set without a fixed order, so both sides are sorted first.
        EXPECT_EQ(sorted(QStringList(store->collapsedGroups().cbegin(), store->collapsedGroups().cend())),
                  sorted(c.expectedCollapsed));

        // What a fresh store reads back is what the operation left.
        store.reset();
        // The first store is gone by now, so every value compared below must come from what was
        // saved.
        const ConnectionStore reloaded;
        EXPECT_EQ(describe(reloaded), expectedRecords);
        EXPECT_EQ(reloaded.customGroups(), c.expectedCustom);
        EXPECT_EQ(reloaded.collapsedGroups(), QSet<QString>(c.expectedCollapsed.cbegin(), c.expectedCollapsed.cend()));
    }
}

TEST(GroupPaths, TreeOrderAndSidebarGroups)
{
    {
        auto store = storeWith({{"r1", "Beta", {}}, {"r2", "Zeta/Sub", {}}}, {"Zeta", "Alpha"}, {});
        // Custom groups come first in their own order, then groups known only from records. Each
        // child follows its parent, so Zeta/Sub stands before Alpha although only a record names
        // it.
        QList<GroupPathDepth> expected{{"Zeta", 0}, {"Zeta/Sub", 1}, {"Alpha", 0}, {"Beta", 0}};
        EXPECT_EQ(store->allGroupPaths(), expected);
        // The flat list of names is alphabetical and ignores the custom order.
        EXPECT_EQ(store->groupNames(), (QStringList{"Alpha", "Beta", "Zeta", "Zeta/Sub"}));
    }
    auto store = storeWith({{"x", "A/X", {}}, {"y", "A/Y", {}}, {"b", "B", {}}, {"c", "C", {}}, {"y2", "A/Y", {}}},
                           {"B", "A/Y"}, {});
    // "A" is neither custom nor used by a record, but appears as the parent of A/Y. A/Y precedes
    // A/X because it is in the custom list, while A/X comes only from a record.
    const QList<GroupPathDepth> expected{{"B", 0}, {"A", 0}, {"A/Y", 1}, {"A/X", 1}, {"C", 0}};
    EXPECT_EQ(store->allGroupPaths(), expected);

    QStringList keys;
    for (const ConnectionGroup& group : store->groupedConnections()) keys.append(group.path);
    // Parents that exist only to hold children are left out here, so "A" is missing, while its two
    // subgroups remain.
    EXPECT_EQ(keys, (QStringList{"B", "A/Y", "A/X", "C"}));
    EXPECT_EQ(names(store->groupedConnections().at(1).connections), (QStringList{"y", "y2"}));

    auto withEmpty = storeWith({{"e", "", {}}}, {"Empty"}, {});
    // A custom group is listed even without connections, and a record with an empty group is shown
    // under General.
    const QList<ConnectionGroup> grouped = withEmpty->groupedConnections();
    ASSERT_EQ(grouped.size(), 2);
    EXPECT_EQ(grouped.at(0).path, QStringLiteral("Empty"));
    EXPECT_TRUE(grouped.at(0).connections.isEmpty());
    EXPECT_EQ(grouped.at(1).path, QStringLiteral("General"));
}
