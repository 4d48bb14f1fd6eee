// The vault in the main window: "Password Vault…" and the sidebar's Vault tab
// bring the vault browser over the detail area and the vault's groups into
// the sidebar; the group dialogs act on vault groups; the entry editor opens
// for each request; closing things while the login password is asked for.
#include "MainWindowFixture.h"

#include "Core/SystemAuthenticator.h"
#include "MainWindow/AppMenuBar.h"
#include "MainWindow/DetailArea.h"
#include "MainWindow/VaultScreens.h"
#include "Sidebar/ConnectionTreeView.h"
#include "Sidebar/GroupNameDialog.h"
#include "Sidebar/SidebarView.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "Vault/Views/VaultBrowserView.h"
#include "Vault/Views/VaultCardView.h"
#include "Vault/Views/VaultItemEditor.h"
#include "Vault/Views/VaultSelection.h"
#include "Vault/Views/VaultSidebarView.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "support/VaultPromptUser.h"
#include "support/VaultWaits.h"

#include "Core/UserDefaults.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using Scope = AppState::VaultScope;

VaultItem storedEntry(VaultStore& vault, const QString& name, const QString& group)
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.group = group;
    EXPECT_TRUE(upsertAndWait(vault, item, QStringLiteral("s3cret")).done);
    return item;
}

void submit(GroupNameDialog* dialog, const QString& text)
{
    ASSERT_TRUE(dialog);
    dialog->field()->setText(text);
    dialog->actionButton()->click();
}

TEST(VaultScreens, PasswordVaultShowsTheBrowserAndTheVaultTabUntilConnectionsIsChosen)
{
    KeyringFixture keyring;
    MainWindowFixture f({savedRecord(QStringLiteral("web"))});
    const VaultItem item = storedEntry(f.vault, QStringLiteral("db"), QStringLiteral("Servers"));
    SidebarView& sidebar = *f.window.sidebar();
    auto* tabs = sidebar.findChild<QTabBar*>();
    ASSERT_TRUE(tabs);
    EXPECT_TRUE(tabs->isTabEnabled(1));
    EXPECT_EQ(f.window.vaultScreens()->browser(), nullptr);
    const auto shell = f.openLocal();

    QAction* vaultCommand = f.window.appMenuBar()->action(QStringLiteral("passwordVault"));
    ASSERT_TRUE(vaultCommand->isEnabled());
    vaultCommand->trigger();
    EXPECT_EQ(f.state.sidebarTab(), AppState::SidebarTab::vault);
    EXPECT_EQ(tabs->currentIndex(), 1);
    VaultBrowserView* browser = f.window.vaultScreens()->browser();
    ASSERT_TRUE(browser);
    // The browser covers the detail area; the session keeps running under it.
    EXPECT_TRUE(browser->isVisible());
    EXPECT_FALSE(f.window.detailArea()->isVisible());
    EXPECT_EQ(f.state.sessions().size(), 1u);
    ASSERT_TRUE(sidebar.vaultPane());
    EXPECT_TRUE(sidebar.vaultPane()->isVisible());
    EXPECT_FALSE(sidebar.treeView()->isVisible());
    ASSERT_TRUE(sidebar.vaultPane()->groupRow(QStringLiteral("Servers")));
    EXPECT_EQ(browser->cards().size(), 1);

    // The sidebar's search and the browser's field are one text.
    browser->searchField()->setText(QStringLiteral("nothing"));
    EXPECT_EQ(sidebar.searchField()->text(), "nothing");
    sidebar.searchField()->setText(QStringLiteral("DB"));
    EXPECT_EQ(browser->searchField()->text(), "DB");
    EXPECT_EQ(browser->cards().size(), 1);

    // Back to connections: the browser goes, the inspector's entry is dropped.
    browser->card(item.id)->handleClick(Qt::ControlModifier);
    f.state.setSelectedVaultItemId(item.id);
    tabs->setCurrentIndex(0);
    EXPECT_EQ(f.state.sidebarTab(), AppState::SidebarTab::connections);
    EXPECT_EQ(f.state.selectedVaultItemId(), std::nullopt);
    EXPECT_TRUE(waitFor([&] { return f.window.vaultScreens()->browser() == nullptr; }));
    EXPECT_TRUE(f.window.detailArea()->isVisible());
    EXPECT_TRUE(sidebar.treeView()->isVisible());
    EXPECT_FALSE(sidebar.vaultPane()->isVisible());

    // Coming back makes a new browser with nothing multi-selected.
    tabs->setCurrentIndex(1);
    ASSERT_TRUE(f.window.vaultScreens()->browser());
    EXPECT_TRUE(f.window.vaultScreens()->browser()->selection().ids().isEmpty());
}

TEST(VaultScreens, GroupDialogsOfTheVaultTabActOnVaultGroupsAndTheScopeFollows)
{
    KeyringFixture keyring;
    MainWindowFixture f({savedRecord(QStringLiteral("web"))});
    const VaultItem item = storedEntry(f.vault, QStringLiteral("db"), QStringLiteral("Servers/Web"));
    f.state.setSidebarTab(AppState::SidebarTab::vault);
    SidebarView& sidebar = *f.window.sidebar();
    VaultSidebarView* pane = sidebar.vaultPane();
    ASSERT_TRUE(pane);
    const QStringList connectionGroups = f.connections.groupNames();

    // Rename from the group's menu: the entry moves, the scope follows.
    f.state.setVaultScope(Scope::group(QStringLiteral("Servers/Web")));
    auto menu = pane->groupMenu(QStringLiteral("Servers/Web"));
    for (QAction* a : menu->actions())
        if (a->text() == "Rename…") a->trigger();
    auto* rename = sidebar.findChild<GroupNameDialog*>();
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->field()->text(), "Web");
    submit(rename, QStringLiteral("Front"));
    EXPECT_EQ(f.vault.item(item.id)->group, "Servers/Front");
    EXPECT_EQ(f.state.vaultScope(), Scope::group(QStringLiteral("Servers/Front")));

    // The message names the parent as it is, never as markup.
    GroupNameDialog* subgroup = sidebar.openNewSubgroup(QStringLiteral("<big>x<big>"), SidebarView::GroupStore::vault);
    auto* message = subgroup->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->text().startsWith("It will be created under “<big>x<big>”."));
    subgroup->reject();
    submit(sidebar.openNewSubgroup(QStringLiteral("Servers"), SidebarView::GroupStore::vault), QStringLiteral("DB"));
    EXPECT_TRUE(f.vault.customGroups().contains(QStringLiteral("Servers/DB")));

    // The browser's "New Group…" opens the sidebar's dialog for a vault group.
    f.state.setVaultNewGroupRequest(true);
    EXPECT_FALSE(f.state.vaultNewGroupRequest());
    GroupNameDialog* created = nullptr;
    for (auto* dialog : sidebar.findChildren<GroupNameDialog*>())
        if (dialog->isVisible() && dialog->windowTitle() == "New Group") created = dialog;
    submit(created, QStringLiteral("Lab"));
    EXPECT_TRUE(f.vault.customGroups().contains(QStringLiteral("Lab")));

    // Delete: its entries go to General and a scope inside it becomes "All Items".
    auto* box = qobject_cast<QMessageBox*>(sidebar.openDeleteGroup(QStringLiteral("Servers"), SidebarView::GroupStore::vault));
    ASSERT_TRUE(box);
    for (QAbstractButton* button : box->buttons())
        if (button->text() == "Delete") button->click();
    EXPECT_EQ(f.vault.item(item.id)->group, "General");
    EXPECT_EQ(f.state.vaultScope().value, Scope::Case::all);
    // The connection groups were never touched.
    EXPECT_EQ(f.connections.groupNames(), connectionGroups);

    // "New Entry Here…" asks for a new password entry in that group; the import goes by the request.
    menu = pane->groupMenu(QStringLiteral("Lab"));
    for (QAction* a : menu->actions())
        if (a->text() == "New Entry Here…") a->trigger();
    ASSERT_TRUE(f.state.vaultEditor());
    EXPECT_EQ(f.state.vaultEditor()->group, "Lab");
    EXPECT_EQ(f.state.vaultEditor()->kind, VaultKind::password);
}

TEST(VaultScreens, EachEditorRequestOpensItsOwnSheetAndClosingItEndsTheRequest)
{
    KeyringFixture keyring;
    MainWindowFixture f;
    const VaultItem item = storedEntry(f.vault, QStringLiteral("db"), QStringLiteral("Servers"));
    f.state.setSidebarTab(AppState::SidebarTab::vault);
    VaultBrowserView* browser = f.window.vaultScreens()->browser();
    ASSERT_TRUE(browser);

    browser->newEntryButton()->click();
    QPointer<QDialog> first = f.window.vaultScreens()->editorSheet();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(qobject_cast<VaultItemEditor*>(first.data())->editing());

    // An edit while it is open replaces it.
    auto menu = browser->card(item.id)->contextMenu();
    for (QAction* a : menu->actions())
        if (a->text() == "Edit") a->trigger();
    EXPECT_TRUE(waitFor([&] { return !first || !first->isVisible(); }));
    auto* editor = qobject_cast<VaultItemEditor*>(f.window.vaultScreens()->editorSheet());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->editing());
    EXPECT_EQ(editor->entryId(), item.id);
    ASSERT_TRUE(f.state.vaultEditor());

    editor->reject();
    EXPECT_EQ(f.state.vaultEditor(), std::nullopt);
    EXPECT_EQ(f.window.vaultScreens()->editorSheet(), nullptr);
}

TEST(VaultScreens, LeavingTheVaultOrClosingTheTabWhileThePasswordIsAskedBreaksNothing)
{
    KeyringFixture keyring;
    PamTestService service;
    SystemAuthenticator pam{QString::fromStdString(service.folder())};
    VaultPromptUser user;
    MainWindowFixture f;
    VaultAuthenticationPrompt prompt{pam, [&] { return &f.window; }};
    f.vault.setAuthenticator(&prompt);
    const VaultItem item = storedEntry(f.vault, QStringLiteral("db"), QStringLiteral("Servers"));
    const auto shell = f.openLocal();
    f.state.setSidebarTab(AppState::SidebarTab::vault);
    QPointer<VaultBrowserView> browser = f.window.vaultScreens()->browser();
    ASSERT_TRUE(browser);

    // Copy asked from a card; the browser goes away while the dialog is up.
    browser->card(item.id)->copySecret();
    ASSERT_TRUE(user.sees());
    f.state.setSidebarTab(AppState::SidebarTab::connections);
    EXPECT_TRUE(waitFor([&] { return browser.isNull(); }));
    user.types(QString::fromStdString(service.password()));
    EXPECT_TRUE(waitFor([] { return QApplication::clipboard()->text() == "s3cret"; }));

    // Typing asked from a card; the session's tab closes while the dialog is up.
    UserDefaults::setValue(QStringLiteral("vorel.vaultAuthGrace"), 0);
    f.state.setSidebarTab(AppState::SidebarTab::vault);
    browser = f.window.vaultScreens()->browser();
    ASSERT_TRUE(browser);
    f.state.setSelectedSessionId(shell->id());
    browser->card(item.id)->typeIntoTerminal();
    ASSERT_TRUE(user.sees());
    f.state.closeSession(f.state.sessionWithId(shell->id()), true);
    ASSERT_TRUE(waitFor([&] { return f.state.sessions().empty(); }));
    user.types(QString::fromStdString(service.password()));
    EXPECT_TRUE(waitFor([] { return VaultPromptUser::dialog() == nullptr; }));
    QTest::qWait(100);
}

} // namespace
} // namespace vorel::test
