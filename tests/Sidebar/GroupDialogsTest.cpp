/*
 * Drives the sidebar's group and connection dialogs as a user would and then checks what reached
 * the store. A test fills a store with records, wraps it in a Window, asks the sidebar for a
 * dialog or menu, and acts on it through submit, press or a triggered action. The open calls
 * return without waiting for an answer, and the checks follow straight after the click, so the
 * store has to be updated before click() returns. Results are read back from the store with
 * groupOf, tree or its group lists, not from the widgets.
 */
#include "Core/GroupPath.h"
#include "Sidebar/GroupNameDialog.h"
#include "Sidebar/SidebarView.h"
#include "SidebarFixture.h"
#include "support/KeyringFixture.h"
#include "support/LayoutCheck.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

struct Window : SidebarWindow {
    using SidebarWindow::SidebarWindow;
    QString tree() const;
};

QString Window::tree() const
{
    // Built afresh from the store at each call, so the text shows the saved grouping even if the
    // view has not caught up.
    return render(SidebarTree::buildTree(store->groupedConnections()));
}

// Types into a name dialog and presses its action.
void submit(GroupNameDialog* dialog, const QString& text)
{
    // A failed ASSERT leaves only this helper. The calling test carries on, so its later checks
    // fail as well.
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Replaces the prefilled name instead of adding to it. The button's state must follow the text
    // at once, because the next line requires it to be enabled.
    dialog->field()->setText(text);
    ASSERT_TRUE(dialog->actionButton()->isEnabled()) << text.toStdString();
    dialog->actionButton()->click();
}

void press(QWidget* box, const QString& label)
{
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    ASSERT_TRUE(messageBox);
    EXPECT_TRUE(messageBox->isVisible());
    // Labels are compared exactly, including a mnemonic's "&". The click returns from the
    // function, so FAIL is reached only when no button matches.
    for (QAbstractButton* button : messageBox->buttons())
        if (button->text() == label) return button->click();
    FAIL() << "no button " << label.toStdString();
}

QStringList actionTexts(const QMenu& menu)
{
    QStringList texts;
    // Separators become "-", which lets one list comparison check both the order of the actions
    // and where the menu is divided.
    for (QAction* action : menu.actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

TEST(GroupDialogs, RenameReplacesTheLastLevelAndUnchangedTextChangesNothing)
{
    struct Case {
        const char* group;
        const char* typed;
        const char* expected; // the record's group afterwards
    };
    // Only the last level is replaced, and the typed text may itself hold several levels:
    // "Servers/Web" with "Front/EU" keeps "Servers" and gives "Servers/Front/EU". A doubled slash
    // is a literal slash inside one level, so "Sites/SYS//NET" has two levels, not three.
    const Case cases[] = {
        {"Servers/Web", "Front", "Servers/Front"},
        {"Servers/Web", "Front/EU", "Servers/Front/EU"},
        {"Servers/Web", "Web", "Servers/Web"},
        {"A", "A/B", "A"},            // inside itself: refused
        {"A", "/", "A"},              // no level at all
        {"Sites/SYS//NET", "SYS//NET", "Sites/SYS//NET"},
        {"General", "Main", "Main"},
    };
    for (const Case& c : cases) {
        // A new store for each case, so one rename cannot affect the next. The second record shows
        // that unrelated groups keep their path.
        Window w(storeWith(records({{"r", c.group}, {"other", "Elsewhere"}})));
        submit(w.sidebar->openRenameGroup(c.group), c.typed);
        EXPECT_EQ(groupOf(*w.store, "r"), c.expected) << c.group << " -> " << c.typed;
        EXPECT_EQ(groupOf(*w.store, "other"), "Elsewhere");
    }
}

TEST(GroupDialogs, RenamePrefillsTheEscapedNameAndNeedsANonBlankOne)
{
    Window w(storeWith(records({{"n", "Sites/SYS//NET"}, {"g", ""}})));
    w.store->toggleGroupCollapsed("Sites/SYS//NET");
    // Kept for comparison: confirming an unchanged name must not add the group to the custom list
    // or take one away.
    const QStringList groupsBefore = w.store->customGroups();

    GroupNameDialog* dialog = w.sidebar->openRenameGroup("Sites/SYS//NET");
    EXPECT_EQ(dialog->windowTitle(), "Rename Group");
    EXPECT_EQ(dialog->field()->text(), "SYS//NET");
    for (const char* blank : {"", "   ", " \t "}) {
        dialog->field()->setText(QString::fromLatin1(blank));
        EXPECT_FALSE(dialog->actionButton()->isEnabled()) << '"' << blank << '"';
    }
    dialog->field()->setText("SYS//NET");
    // The unchanged name is accepted by the button but must leave the record's group, the custom
    // groups and the collapsed state as they were.
    dialog->actionButton()->click();
    EXPECT_EQ(groupOf(*w.store, "n"), "Sites/SYS//NET");
    EXPECT_EQ(w.store->customGroups(), groupsBefore);
    EXPECT_TRUE(w.store->collapsedGroups().contains("Sites/SYS//NET"));

    // A rename keeps the collapsed state under the new path; Cancel changes nothing.
    submit(w.sidebar->openRenameGroup("Sites/SYS//NET"), "Core");
    EXPECT_TRUE(w.store->collapsedGroups().contains("Sites/Core"));
    GroupNameDialog* cancelled = w.sidebar->openRenameGroup("Sites/Core");
    cancelled->field()->setText("Gone");
    cancelled->cancelButton()->click();
    EXPECT_EQ(groupOf(*w.store, "n"), "Sites/Core");
}

TEST(GroupDialogs, RenameOntoASiblingMergesThem)
{
    Window w(storeWith(records({{"w", "Web"}, {"ws", "Web/Sub"}, {"d", "Db"}})));
    w.store->toggleGroupCollapsed("Web/Sub");
    submit(w.sidebar->openRenameGroup("Web"), "Db");
    // The renamed group's connection joins behind the one already there, and the subgroup follows:
    // "Web/Sub" becomes "Db/Sub", in the collapsed set too.
    EXPECT_EQ(w.tree(), "Db[d,w]{Db/Sub[ws]}");
    EXPECT_TRUE(w.store->collapsedGroups().contains("Db/Sub"));
}

TEST(GroupDialogs, DeleteMovesTheConnectionsOfTheGroupAndItsSubgroupsToGeneral)
{
    // "Lab/Empty" holds no connection. The tree expected after the delete has no trace of it, so
    // empty subgroups must go along with their parent.
    Window w(storeWith(records({{"a", "Lab"}, {"b", "Lab/Rack"}, {"c", "Keep"}}), {"Lab/Empty"}));

    press(w.sidebar->openDeleteGroup("Lab"), "Cancel");
    EXPECT_EQ(groupOf(*w.store, "b"), "Lab/Rack");

    QWidget* box = w.sidebar->openDeleteGroup("Lab");
    EXPECT_EQ(qobject_cast<QMessageBox*>(box)->informativeText(),
              "The connections in it, and in its subgroups, move to General. Nothing is deleted.");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    press(box, "Delete");
    EXPECT_EQ(w.tree(), "General[a,b] Keep[c]");
    EXPECT_EQ(w.store->connections().size(), 3);
}

TEST(GroupDialogs, HeaderMenuOffersDeleteAndTopLevelOnlyWhereTheyApply)
{
    Window w(storeWith(records({{"g", "General"}, {"wg", "Work/General"}})));
    // The number passed with the path is the group's depth, 0 at the top and 1 below it. Only the
    // top-level "General" lacks Delete; "Work/General" has the same name but is an ordinary group.
    EXPECT_EQ(actionTexts(*w.sidebar->groupMenu("General", 0)),
              (QStringList{"New Connection…", "-", "Collapse Group", "Rename Group…", "New Subgroup…"}));
    EXPECT_EQ(actionTexts(*w.sidebar->groupMenu("Work/General", 1)),
              (QStringList{"New Connection…", "-", "Collapse Group", "Rename Group…", "New Subgroup…",
                           "Move to Top Level", "-", "Delete Group…"}));

    w.store->toggleGroupCollapsed("Work");
    auto menu = w.sidebar->groupMenu("Work", 0);
    EXPECT_EQ(menu->actions().at(2)->text(), "Expand Group");

    // "Move to Top Level" merges with an existing top-level group of that name.
    auto sub = w.sidebar->groupMenu("Work/General", 1);
    // Positions count separators: 0 is New Connection, 1 the separator, 2 Collapse, 3 Rename, 4
    // New Subgroup and 5 Move to Top Level. "Work" then has nothing left in it and disappears from
    // the tree.
    sub->actions().at(5)->trigger();
    EXPECT_EQ(w.tree(), "General[g,wg]");
}

TEST(GroupDialogs, NewSubgroupAndNewGroupAddCustomGroups)
{
    Window w(storeWith(records({{"n", "Sites/SYS//NET"}, {"p", "Prod"}})));

    GroupNameDialog* sub = w.sidebar->openNewSubgroup("Sites/SYS//NET");
    const auto* message = sub->findChild<QLabel*>("message");
    ASSERT_TRUE(message);
    // The message names just the last level of the parent and shows its doubled slash as a single
    // one.
    EXPECT_TRUE(message->text().startsWith("It will be created under “SYS/NET”.\n\nUse / to make a level"));
    EXPECT_FALSE(sub->actionButton()->isEnabled());
    // Outer spaces are trimmed and the inner one stays, which gives the level "Rack 2".
    submit(sub, " Rack 2 ");
    EXPECT_TRUE(w.store->customGroups().contains("Sites/SYS//NET/Rack 2"));

    submit(w.sidebar->openNewGroup(), "prod"); // exists in other letter case
    submit(w.sidebar->openNewGroup(), "Lab");
    submit(w.sidebar->openNewGroup(), " / ");
    EXPECT_FALSE(w.store->customGroups().contains("prod"));
    // "prod" matches the existing "Prod" and " / " contains no level, so neither adds a group,
    // although both were accepted by the button.
    EXPECT_EQ(w.store->customGroups(), (QStringList{"Sites/SYS//NET/Rack 2", "Lab"}));
    GroupNameDialog* blank = w.sidebar->openNewGroup();
    blank->field()->setText("  ");
    EXPECT_FALSE(blank->actionButton()->isEnabled());
    blank->reject();
}

TEST(GroupDialogs, CreateAndMovePutsTheConnectionInTheNamedGroup)
{
    Window w(storeWith(records({{"a", "Prod"}, {"b", "Prod"}})));
    GroupNameDialog* dialog = w.sidebar->openCreateAndMove(idOf(*w.store, "a"));
    // The button shows its "&", not a mnemonic's underline.
    EXPECT_EQ(dialog->actionButton()->text(), QStringLiteral("Create && Move"));
    EXPECT_EQ(mnemonicFaults(*dialog), QStringList());
    submit(dialog, "Lab/Rack 2");
    EXPECT_EQ(w.tree(), "Lab[]{Lab/Rack 2[a]} Prod[b]");
    // Unlike the rename dialog, this one accepts an empty name; submit would fail here if the
    // button were disabled.
    submit(w.sidebar->openCreateAndMove(idOf(*w.store, "b")), ""); // empty: the default group
    EXPECT_EQ(groupOf(*w.store, "b"), "General");
}

TEST(GroupDialogs, DeletingAConnectionRemovesItAndItsKeyringItems)
{
    KeyringFixture keyring;
    Window w(storeWith({}));
    const SSHConnection saved = record({"doomed", "Prod"});
    ConnectionSecrets secrets;
    secrets.password = QStringLiteral("hunter2");
    // Both asserts establish that the password really is in the keyring. Without that, finding it
    // empty after the delete would prove nothing.
    ASSERT_EQ(w.store->upsert(saved, secrets), SecretFields());
    ASSERT_EQ(ConnectionStore::loadSecrets(saved.id).password, "hunter2");

    press(w.sidebar->openDeleteConnection(saved.id), "Cancel");
    EXPECT_TRUE(w.store->connection(saved.id));

    QWidget* box = w.sidebar->openDeleteConnection(saved.id);
    EXPECT_EQ(box->windowTitle(), "Delete “doomed”?");
    press(box, "Delete");
    EXPECT_FALSE(w.store->connection(saved.id));
    EXPECT_EQ(ConnectionStore::loadSecrets(saved.id).password, "");
    EXPECT_FALSE(w.sidebar->findChild<QMessageBox*>("secretsKeptWarning"));
}

TEST(GroupDialogs, ADeleteThatLeavesKeyringItemsBehindSaysSo)
{
    KeyringFixture keyring;
    Window w(storeWith({}));
    const SSHConnection saved = record({"doomed", "Prod"});
    ConnectionSecrets secrets;
    secrets.password = QStringLiteral("hunter2");
    ASSERT_EQ(w.store->upsert(saved, secrets), SecretFields());

    // Locked only after the password has been saved. The connection must still be deleted, while
    // its keyring item cannot be, and that is what brings up the warning.
    keyring.lock();
    press(w.sidebar->openDeleteConnection(saved.id), "Delete");
    EXPECT_FALSE(w.store->connection(saved.id));
    auto* warning = w.sidebar->findChild<QMessageBox*>("secretsKeptWarning");
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->isVisible());
}
