// The vault sidebar: smart filters and their counts, the group tree with
// collapsing and counts, dropping entry cards on groups, the group menu and
// moving a group to the top level, and the scope a click sets.
#include "VaultBrowserFixture.h"

#include "Core/UserDefaults.h"
#include "Vault/Views/VaultGroupRow.h"
#include "Vault/Views/VaultLineLabel.h"
#include "Vault/Views/VaultSidebarView.h"
#include "Vault/Views/VaultSmartFilterRow.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>

using namespace vorel;
using namespace vorel::test;

namespace {

using Scope = AppState::VaultScope;

struct Pane {
    explicit Pane(VaultBrowserFixture& f)
        : view(f.vault, f.state, f.connections,
               {[this](const QString& p) { calls << "rename " + p; }, [this](const QString& p) { calls << "subgroup " + p; },
                [this](const QString& p) { calls << "delete " + p; }, [this](const QString& p) { calls << "entry " + p; },
                [this](const QString& p) { calls << "import " + p; }})
    {
        view.resize(280, 600);
        view.show();
    }
    QStringList smartTitles() const
    {
        QStringList titles;
        for (VaultSmartFilterRow* row : view.smartRows())
            titles << row->title() + QStringLiteral(" ") + QString::number(row->count());
        return titles;
    }
    // Each shown group with its count, indented by depth.
    QStringList groups() const
    {
        QStringList lines;
        for (VaultGroupRow* row : view.groupRows())
            lines << QStringLiteral("  ").repeated(row->look().depth) + row->name() + QStringLiteral(" ")
                         + QString::number(row->look().count);
        return lines;
    }
    QStringList calls;
    VaultSidebarView view;
};

// Sends a drag of the text over the row: enter, and then drop or leave.
bool dropText(VaultGroupRow& row, const QString& text, bool drop = true)
{
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&row, &enter);
    if (!drop) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(&row, &leave);
        return false;
    }
    QDropEvent dropEvent(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&row, &dropEvent);
    return dropEvent.isAccepted();
}

} // namespace

TEST(VaultSidebar, AnEmptyVaultShowsAllItemsAndTheEmptyStateWithOrWithoutGroups)
{
    VaultBrowserFixture f;
    Pane p(f);
    EXPECT_EQ(p.smartTitles(), QStringList{"All Items 0"});
    EXPECT_EQ(p.view.groupsHeading(), nullptr);
    EXPECT_TRUE(p.groups().isEmpty());
    ASSERT_TRUE(p.view.emptyState());
    EXPECT_TRUE(p.view.emptyState()->findChild<QLabel*>("emptyCaption")->text().contains("your login password"));
    // Showing the filters started usage tracking.
    EXPECT_TRUE(UserDefaults::contains(QStringLiteral("vorel.vaultUsageTrackingSince")));

    f.vault.createGroup(QStringLiteral("Servers"));
    ASSERT_TRUE(p.view.groupsHeading());
    EXPECT_EQ(p.view.groupsHeading()->text(), "GROUPS");
    EXPECT_EQ(p.groups(), QStringList{"Servers 0"});
    EXPECT_TRUE(p.view.emptyState());
}

TEST(VaultSidebar, SmartFiltersAppearWithTheirCountsAndSetTheScope)
{
    VaultBrowserFixture f;
    UserDefaults::setValue(QStringLiteral("vorel.vaultUsageTrackingSince"), QDateTime::currentDateTimeUtc().addDays(-1));
    VaultItem a = f.add(QStringLiteral("a"), QStringLiteral("Work"));
    f.add(QStringLiteral("b"));
    Pane p(f);
    // Fresh tracking: nothing unused yet; nothing due; nothing used.
    EXPECT_EQ(p.smartTitles(), QStringList{"All Items 2"});

    a.rotationDays = 7;
    a.updatedAt = QDateTime::currentDateTimeUtc().addDays(-7);
    a.lastUsedAt = QDateTime::currentDateTimeUtc().addDays(-1);
    f.put(a);
    UserDefaults::setValue(QStringLiteral("vorel.vaultUsageTrackingSince"), QDateTime::currentDateTimeUtc().addDays(-30));
    f.vault.createGroup(QStringLiteral("Spare")); // redraws
    EXPECT_EQ(p.smartTitles(),
              (QStringList{"All Items 2", "Needs Rotation 1", "Not Used Anywhere 1", "Recently Used 1"}));

    // A click sets the scope; a different scope clears the selected entry, the same one keeps it.
    f.state.setVaultScope(Scope::group(QStringLiteral("Work")));
    f.state.setSelectedVaultItemId(a.id);
    p.view.smartRows().at(1)->click();
    EXPECT_EQ(f.state.vaultScope().value, Scope::Case::needsRotation);
    EXPECT_EQ(f.state.selectedVaultItemId(), std::nullopt);
    EXPECT_TRUE(p.view.smartRows().at(1)->isCurrent());
    f.state.setSelectedVaultItemId(a.id);
    p.view.smartRows().at(1)->click();
    EXPECT_EQ(f.state.selectedVaultItemId(), a.id);

    // When nothing is due the row goes; the scope stays until another row is clicked.
    a.rotationDays.reset();
    f.put(a);
    EXPECT_EQ(p.smartTitles(), (QStringList{"All Items 2", "Not Used Anywhere 1", "Recently Used 1"}));
    EXPECT_EQ(f.state.vaultScope().value, Scope::Case::needsRotation);
}

TEST(VaultSidebar, CollapsedGroupsHideWhatIsBelowButCountIt)
{
    VaultBrowserFixture f;
    f.add(QStringLiteral("1"), QStringLiteral("A"));
    f.add(QStringLiteral("2"), QStringLiteral("A/B"));
    f.add(QStringLiteral("3"), QStringLiteral("A/B/C"));
    f.add(QStringLiteral("4"), QStringLiteral("Z"));
    Pane p(f);
    EXPECT_EQ(p.groups(), (QStringList{"A 3", "  B 2", "    C 1", "Z 1"}));

    // Only groups with subgroups have a chevron; the others keep its place.
    VaultGroupRow* a = p.view.groupRow("A");
    VaultGroupRow* z = p.view.groupRow("Z");
    EXPECT_TRUE(a->chevron()->isEnabled());
    EXPECT_FALSE(z->chevron()->isEnabled());
    EXPECT_EQ(a->chevron()->width(), z->chevron()->width());
    EXPECT_EQ(p.view.groupRow("A/B/C")->indent() - a->indent(), 24);

    a->chevron()->click();
    EXPECT_TRUE(f.vault.collapsedGroups().contains("A"));
    EXPECT_EQ(p.groups(), (QStringList{"A 3", "Z 1"}));
    EXPECT_TRUE(p.view.groupRow("A")->look().collapsed);

    // Pure rules, at depth: a collapsed group inside an open one.
    const QList<VaultStore::Group> all{{"A", 0}, {"A/B", 1}, {"A/B/C", 2}, {"A/B2", 1}, {"AB", 0}};
    QStringList shown;
    for (const auto& g : VaultSidebarView::visibleGroups(all, {"A/B"})) shown << g.path;
    EXPECT_EQ(shown, (QStringList{"A", "A/B", "A/B2", "AB"}));
    EXPECT_TRUE(VaultSidebarView::hasSubgroups("A/B", all));
    EXPECT_FALSE(VaultSidebarView::hasSubgroups("A/B2", all));
    EXPECT_FALSE(VaultSidebarView::hasSubgroups("AB", all));
}

TEST(VaultSidebar, DroppedEntryIdsMoveEntriesAndOtherTextIsRefused)
{
    VaultBrowserFixture f;
    const VaultItem key = f.add(QStringLiteral("key"), QStringLiteral("Work"));
    f.add(QStringLiteral("loose"));
    f.vault.createGroup(QStringLiteral("Work/SSH"));
    Pane p(f);
    EXPECT_EQ(p.groups(), (QStringList{"General 1", "Work 1", "  SSH 0"}));

    const QString id = key.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(dropText(*p.view.groupRow("Work/SSH"), id));
    EXPECT_EQ(f.vault.item(key.id)->group, "Work/SSH");
    EXPECT_EQ(p.groups(), (QStringList{"General 1", "Work 1", "  SSH 1"}));
    EXPECT_EQ(p.view.dropTarget(), std::nullopt);
    // Onto the group it is in: accepted, nothing changes.
    EXPECT_TRUE(dropText(*p.view.groupRow("Work/SSH"), id));
    EXPECT_EQ(f.vault.item(key.id)->group, "Work/SSH");
    // Not an id: refused; several lines: the ids among them count.
    EXPECT_FALSE(dropText(*p.view.groupRow("General"), QStringLiteral("hello")));
    EXPECT_EQ(f.vault.item(key.id)->group, "Work/SSH");
    EXPECT_TRUE(dropText(*p.view.groupRow("General"), QStringLiteral("hello\n") + id));
    EXPECT_EQ(f.vault.item(key.id)->group, "General");
    EXPECT_TRUE(p.view.drop("Work", {QUuid::createUuid().toString()})); // no such entry: ignored by the store
}

TEST(VaultSidebar, TheDropHighlightBelongsToTheRowTheDragIsOver)
{
    VaultBrowserFixture f;
    f.vault.createGroup(QStringLiteral("One"));
    f.vault.createGroup(QStringLiteral("Two"));
    f.state.setVaultScope(Scope::group(QStringLiteral("One")));
    Pane p(f);
    VaultGroupRow* one = p.view.groupRow("One");
    VaultGroupRow* two = p.view.groupRow("Two");
    EXPECT_TRUE(one->look().current);

    QMimeData data;
    data.setText(QStringLiteral("x"));
    QDragEnterEvent enterOne(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(one, &enterOne);
    EXPECT_EQ(p.view.dropTarget(), QStringLiteral("One"));
    EXPECT_TRUE(one->look().dropTarget); // the stronger highlight over the selected one
    // The drag enters the next row before leaving this one: the next row keeps its claim.
    QDragEnterEvent enterTwo(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(two, &enterTwo);
    EXPECT_EQ(p.view.dropTarget(), QStringLiteral("Two"));
    // (Qt itself hands a leave to the drag's current row, so it goes to the row directly.)
    QDragLeaveEvent leaveOne;
    static_cast<QObject*>(one)->event(&leaveOne);
    EXPECT_EQ(p.view.dropTarget(), QStringLiteral("Two"));
    EXPECT_FALSE(one->look().dropTarget);
    EXPECT_TRUE(one->look().current);
    QDragLeaveEvent leaveTwo;
    QApplication::sendEvent(two, &leaveTwo);
    EXPECT_EQ(p.view.dropTarget(), std::nullopt);
    EXPECT_FALSE(two->look().dropTarget);
}

TEST(VaultSidebar, GroupMenuAsksTheHostAndMovesGroupsToTheTopLevel)
{
    VaultBrowserFixture f;
    f.vault.createGroup(QStringLiteral("A/B/C"));
    f.vault.createGroup(QStringLiteral("DC/SYS//NET"));
    const VaultItem inside = f.add(QStringLiteral("inside"), QStringLiteral("A/B/C"));
    Pane p(f);
    EXPECT_EQ(p.view.groupRow("DC/SYS//NET")->name(), "SYS/NET");

    auto top = p.view.groupMenu("A");
    EXPECT_EQ(menuLines(*top), (QStringList{"New Entry Here…", "New Subgroup…", "Import from Another App…", "—",
                                            "Rename…", "Delete"}));
    for (const char* item : {"New Entry Here…", "New Subgroup…", "Import from Another App…", "Rename…", "Delete"})
        menuAction(*top, QString::fromUtf8(item))->trigger();
    EXPECT_EQ(p.calls, (QStringList{"entry A", "subgroup A", "import A", "rename A", "delete A"}));

    // A/B to the top level while the scope is A/B/C: the scope follows to B/C.
    f.state.setVaultScope(Scope::group(QStringLiteral("A/B/C")));
    auto nested = p.view.groupMenu("A/B");
    ASSERT_TRUE(menuAction(*nested, "Move to Top Level"));
    menuAction(*nested, "Move to Top Level")->trigger();
    EXPECT_EQ(f.state.vaultScope(), Scope::group(QStringLiteral("B/C")));
    EXPECT_EQ(f.vault.item(inside.id)->group, "B/C");

    // A slash inside a name stays one level.
    f.state.setVaultScope(Scope::group(QStringLiteral("DC/SYS//NET")));
    p.view.moveToTopLevel("DC/SYS//NET");
    EXPECT_EQ(f.state.vaultScope(), Scope::group(QStringLiteral("SYS//NET")));
    ASSERT_TRUE(p.view.groupRow("SYS//NET"));
    EXPECT_EQ(p.view.groupRow("SYS//NET")->name(), "SYS/NET");

    // A click on a row (not its chevron) makes it the scope; the names are plain text.
    f.vault.createGroup(QStringLiteral("<big>x<big>"));
    VaultGroupRow* marked = p.view.groupRow("<big>x<big>");
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->findChild<VaultLineLabel*>("name")->textFormat(), Qt::PlainText);
    EXPECT_EQ(marked->name(), "<big>x<big>");
    marked->click();
    EXPECT_EQ(f.state.vaultScope(), Scope::group(QStringLiteral("<big>x<big>")));
}
