#include "Sidebar/ConnectionTreeModel.h"
#include "SidebarFixture.h"

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

struct Sidebar {
    std::unique_ptr<ConnectionStore> store;
    SidebarState state;
    std::unique_ptr<ConnectionTreeModel> model;

    explicit Sidebar(std::unique_ptr<ConnectionStore> s)
        : store(std::move(s))
        , model(std::make_unique<ConnectionTreeModel>(store.get(), &state))
    {
    }

    QString tree() const { return render(model->tree()); }

    // The drop the view hands over: on a header or row (row -1), or into the gap above the row-th child.
    bool dropOn(const QModelIndex& target, const QStringList& texts)
    {
        return model->dropMimeData(SidebarDrops::mimeData(texts).get(), Qt::MoveAction, -1, 0, target);
    }
    bool dropAbove(const QModelIndex& target, const QStringList& texts)
    {
        return model->dropMimeData(SidebarDrops::mimeData(texts).get(), Qt::MoveAction, target.row(), 0,
                                   target.parent());
    }
    QString id(const QString& name) const { return SidebarDrops::connectionPayload(idOf(*store, name)); }
    QModelIndex group(const QString& path) const { return model->groupIndex(path); }
    QModelIndex row(const QString& name) const { return model->connectionIndex(idOf(*store, name)); }
};

QString group(const QString& path) { return SidebarDrops::groupPayload(path); }

} // namespace

TEST(SidebarDrops, ConnectionsDroppedOnAGroupHeaderMoveInLastAndOpenTheGroup)
{
    // Positions as a manual reorder leaves them.
    QList<SSHConnection> saved = records({{"a1", "A"}, {"a2", "A"}, {"b1", "B"}, {"b2", "B"}});
    for (qsizetype i = 0; i < saved.size(); ++i) saved[i].sortIndex = i % 2;
    Sidebar s(storeWith(saved));
    s.store->toggleGroupCollapsed("A");

    // On the header line, and on the strip above it: both go into the group.
    EXPECT_TRUE(s.dropOn(s.group("A"), {s.id("b1")}));
    EXPECT_EQ(s.tree(), "A[a1,a2,b1] B[b2]");
    EXPECT_FALSE(s.store->collapsedGroups().contains("A"));
    EXPECT_TRUE(s.dropAbove(s.group("A"), {s.id("b2")}));
    EXPECT_EQ(s.tree(), "A[a1,a2,b1,b2]");

    // Several connections in one drop, each in order; on its own group it goes last.
    EXPECT_TRUE(s.dropOn(s.group("A"), {s.id("a2"), s.id("a1")}));
    EXPECT_EQ(s.tree(), "A[b1,b2,a2,a1]");
}

TEST(SidebarDrops, GroupsDroppedOnHeadersNestOrReorder)
{
    Sidebar s(storeWith(records({{"a", "A"}, {"ax", "A/X"}, {"b", "B"}, {"c", "C"}, {"y", "Y"}, {"n", "SYS//NET"}})));
    s.store->toggleGroupCollapsed("B");

    EXPECT_TRUE(s.dropOn(s.group("B"), {group("A")}));
    EXPECT_EQ(groupOf(*s.store, "a"), "B/A");
    EXPECT_EQ(groupOf(*s.store, "ax"), "B/A/X");
    EXPECT_FALSE(s.store->collapsedGroups().contains("B"));

    // A subgroup before a top-level group: it becomes top-level, just before it.
    EXPECT_TRUE(s.dropAbove(s.group("C"), {group("B/A")}));
    EXPECT_EQ(groupOf(*s.store, "ax"), "A/X");
    EXPECT_EQ(s.tree(), "B[b] A[a]{A/X[ax]} C[c] SYS//NET[n] Y[y]");

    // Siblings: only the order changes.
    EXPECT_TRUE(s.dropAbove(s.group("B"), {group("Y")}));
    EXPECT_EQ(s.tree(), "Y[y] B[b] A[a]{A/X[ax]} C[c] SYS//NET[n]");

    // A literal slash survives the payload.
    EXPECT_TRUE(s.dropOn(s.group("C"), {group("SYS//NET")}));
    EXPECT_EQ(groupOf(*s.store, "n"), "C/SYS//NET");
}

TEST(SidebarDrops, RefusedAndMeaninglessGroupDrops)
{
    Sidebar s(storeWith(records({{"a", "A"}, {"ax", "A/X"}})));
    const QString before = s.tree();

    // A group on its own header, line or strip: not accepted.
    EXPECT_FALSE(s.dropOn(s.group("A"), {group("A")}));
    EXPECT_FALSE(s.dropAbove(s.group("A"), {group("A")}));
    // Texts that are neither a group nor a canonical id.
    EXPECT_FALSE(s.dropOn(s.group("A"), {"hello", "{" + s.id("a") + "}", ""}));
    EXPECT_EQ(s.tree(), before);

    // Into its own subgroup: the store refuses, yet the drop counts and opens the target.
    s.store->toggleGroupCollapsed("A/X");
    EXPECT_TRUE(s.dropOn(s.group("A/X"), {group("A")}));
    EXPECT_EQ(s.tree(), before);
    EXPECT_FALSE(s.store->collapsedGroups().contains("A/X"));

    // An id of no saved connection moves nothing but counts as handled.
    EXPECT_TRUE(s.dropOn(s.group("A"), {SidebarDrops::connectionPayload(QUuid::createUuid())}));
    EXPECT_EQ(s.tree(), before);
}

TEST(SidebarDrops, ConnectionsDroppedOnARowGoJustBeforeIt)
{
    Sidebar s(storeWith(records({{"a1", "A"}, {"a2", "A"}, {"a3", "A"}, {"b1", "B"}})));

    EXPECT_TRUE(s.dropOn(s.row("a2"), {s.id("b1")}));
    EXPECT_EQ(s.tree(), "A[a1,b1,a2,a3]");
    EXPECT_TRUE(s.dropAbove(s.row("a1"), {s.id("a3")})); // the gap above a row counts as the row
    EXPECT_EQ(s.tree(), "A[a3,a1,b1,a2]");

    // A group, or the row itself, dropped on a row changes nothing.
    EXPECT_FALSE(s.dropOn(s.row("a1"), {group("A")}));
    EXPECT_FALSE(s.dropOn(s.row("a1"), {s.id("a1")}));
    EXPECT_EQ(s.tree(), "A[a3,a1,b1,a2]");
}
