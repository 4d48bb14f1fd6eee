/*
 * Checks how saved connections become the sidebar's tree, without any widget: a store's groups are
 * narrowed by search text and kind, nested into nodes and compared as the strings that render
 * makes. treeOf runs that chain in one call, while other tests call kindFilter and isCollapsed
 * directly. Tables hold inputs and expected results, with a text that is printed when a case
 * fails. The hide-hosts flag is shared beyond a single store, so the test that sets it also puts
 * it back.
 */
#include "Sidebar/SidebarTree.h"
#include "SidebarFixture.h"

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

QString treeOf(const ConnectionStore& store, const QString& query = {},
               std::optional<ConnectionProtocol> stored = std::nullopt)
{
    // The wanted kind passes through kindFilter first, so a kind without records filters nothing
    // instead of emptying the tree.
    const auto kind = SidebarTree::kindFilter(stored, store.connections());
    return render(SidebarTree::buildTree(SidebarTree::filteredGroups(store.groupedConnections(), query, kind)));
}

} // namespace

TEST(SidebarTree, BuildsNestedGroupsInDisplayOrder)
{
    struct Case {
        const char* what;
        QList<SSHConnection> connections;
        QStringList customGroups;
        QString tree;
    };
    // In the "A / B" case q precedes p though p was saved first: the groups are ordered by their
    // names as saved, and only then do names that give one path share a node.
    const Case cases[] = {
        {"nothing saved", {}, {}, ""},
        {"custom groups without records are listed", {}, {"Ops", "Lab/Rack"}, "Ops[] Lab[]{Lab/Rack[]}"},
        {"a parent without records of its own", records({{"x", "A/B"}}), {}, "A[]{A/B[x]}"},
        {"an empty group and General share one node", records({{"b", "General"}, {"a", ""}}), {}, "General[a,b]"},
        {"custom groups first, then the others by name",
         records({{"g", "General"}, {"al", "Alpha"}, {"z", "Zeta"}}), {"Zeta"}, "Zeta[z] Alpha[al] General[g]"},
        {"a doubled slash stays inside its level", records({{"n", "SYS//NET"}}), {}, "SYS//NET[n]"},
        {"names that give one path share its node, the first name's records first",
         records({{"p", "A/B"}, {"q", "A / B"}}), {}, "A[]{A/B[q,p]}"},
        {"subgroups follow the rows' group in order of first use",
         records({{"r1", "A"}, {"r2", "A/C"}, {"r3", "A/B"}, {"r4", "B"}}), {}, "A[r1]{A/B[r3] A/C[r2]} B[r4]"},
    };
    // A fresh store for each case keeps the custom groups of one case out of the next.
    for (const Case& c : cases) {
        auto store = storeWith(c.connections, c.customGroups);
        EXPECT_EQ(treeOf(*store), c.tree) << c.what;
    }
    // A node's name shows a literal slash once.
    auto store = storeWith(records({{"n", "SYS//NET"}}));
    // The path keeps "SYS//NET", because a single slash separates levels; only the name is reduced
    // to one slash.
    EXPECT_EQ(SidebarTree::buildTree(store->groupedConnections()).first().name, "SYS/NET");
}

TEST(SidebarTree, SearchAndKindFilterKeepMatchingRecordsAndTheirParents)
{
    QList<SSHConnection> saved = records({
        {"web server", "A/B"},
        {"web", "A"},
        {"db", "A/C"},
        {"console", "Lab", ConnectionProtocol::serial},
        {"desktop", "Lab", ConnectionProtocol::rdp, "10.0.0.7", "admin"},
    });
    saved[1].host = QStringLiteral("plain.example"); // "web " must not match through the host
    auto store = storeWith(saved, {"Empty"});

    struct Case {
        const char* what;
        QString query;
        std::optional<ConnectionProtocol> kind;
        QString tree;
    };
    // "web " matches "web server" but not "web", which has no space after it; A then stays,
    // without records, as the parent of A/B. The group "Empty" appears only while nothing filters.
    const Case cases[] = {
        {"no search: every group, the empty custom one too", "", {},
         "Empty[] A[web]{A/B[web server] A/C[db]} Lab[console,desktop]"},
        {"spaces alone filter nothing", "   ", {}, "Empty[] A[web]{A/B[web server] A/C[db]} Lab[console,desktop]"},
        {"the query is matched as typed, trailing space included", "web ", {}, "A[]{A/B[web server]}"},
        {"case-insensitive, host and user name too", "WEB", {}, "A[web]{A/B[web server]}"},
        {"matches the address", "10.0.0", {}, "Lab[desktop]"},
        {"matches the user name", "admin", {}, "Lab[desktop]"},
        {"a kind filter drops groups without that kind", "", ConnectionProtocol::serial, "Lab[console]"},
        {"kind and search together", "desk", ConnectionProtocol::rdp, "Lab[desktop]"},
        {"nothing matches", "nomatch", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(treeOf(*store, c.query, c.kind), c.tree) << c.what;

    // Hidden addresses mask rows, never the search.
    setHideHostsFlag(true);
    EXPECT_EQ(treeOf(*store, "10.0.0.7"), "Lab[desktop]");
    setHideHostsFlag(false);
}

TEST(SidebarTree, KindFilterLapsesWithoutRecordsOfItsKindAndComesBack)
{
    auto store = storeWith(records({{"r", "G", ConnectionProtocol::rdp}, {"s", "G", ConnectionProtocol::serial}}));
    EXPECT_EQ(SidebarTree::availableKinds(store->connections()),
              (QList<ConnectionProtocol>{ConnectionProtocol::rdp, ConnectionProtocol::serial}));
    // No ssh record exists yet, so the stored kind counts as no filter. The same call gives ssh
    // after the upsert below, so the choice itself need not be cleared.
    EXPECT_EQ(SidebarTree::kindFilter(ConnectionProtocol::ssh, store->connections()), std::nullopt);
    EXPECT_EQ(SidebarTree::kindFilter(ConnectionProtocol::rdp, store->connections()), ConnectionProtocol::rdp);

    store->upsert(record({"new ssh", "G"}), {});
    // ssh was added last and still comes first, so the kinds are not listed in order of saving.
    EXPECT_EQ(SidebarTree::availableKinds(store->connections()).first(), ConnectionProtocol::ssh);
    EXPECT_EQ(SidebarTree::kindFilter(ConnectionProtocol::ssh, store->connections()), ConnectionProtocol::ssh);
    EXPECT_EQ(SidebarTree::kindFilter(std::nullopt, store->connections()), std::nullopt);

    // One kind alone: a filter of that kind stays in force.
    auto single = storeWith(records({{"only", "G", ConnectionProtocol::rdp}}));
    EXPECT_EQ(SidebarTree::kindFilter(ConnectionProtocol::rdp, single->connections()), ConnectionProtocol::rdp);
}

TEST(SidebarTree, SearchOrKindFilterShowsEveryGroupExpanded)
{
    const QSet<QString> collapsed{"A", "A/B"};
    struct Case {
        const char* path;
        QString query;
        std::optional<ConnectionProtocol> kind;
        bool collapsed;
    };
    // A single space already opens the groups, although filteredGroups treats spaces alone as no
    // search.
    const Case cases[] = {
        {"A", "", {}, true}, {"A/B", "", {}, true}, {"C", "", {}, false},
        {"A", " ", {}, false}, {"A", "x", {}, false}, {"A", "", ConnectionProtocol::ssh, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SidebarTree::isCollapsed(QString::fromLatin1(c.path), c.query, c.kind, collapsed), c.collapsed)
            << c.path << " '" << c.query.toStdString() << "'";
}
