// "Paste from Vault…" over the main window: enabled once the vault has an
// entry, the picker opens as a sheet for the selected session, and every way
// of closing it clears the request.
#include "MainWindowFixture.h"

#include "MainWindow/AppMenuBar.h"
#include "MainWindow/DetachedSessionWindow.h"
#include "MainWindow/DetachedWindows.h"
#include "MainWindow/VaultQuickPickPresenter.h"
#include "Vault/Views/VaultQuickPickView.h"
#include "support/KeyringFixture.h"
#include "support/VaultWaits.h"

#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

TEST(VaultQuickPickSheet, OpensForTheSelectedSessionAndClearsTheRequestWhenClosed)
{
    KeyringFixture keyring;
    MainWindowFixture f;
    QAction* paste = f.window.appMenuBar()->action(QStringLiteral("pasteFromVault"));
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("db");
    ASSERT_TRUE(upsertAndWait(f.vault, item, QString()).done);
    // Brings the action's enabled state up to date with the entry just stored, before it is
    // checked.
    f.window.appMenuBar()->refresh();
    ASSERT_TRUE(paste->isEnabled());
    f.openLocal();

    VaultQuickPickPresenter& presenter = *f.window.vaultQuickPick();
    // Round 0 presses Escape in the search field and round 1 rejects the dialog directly. Both
    // must end in the same state, and the second round also shows that the picker can be opened
    // again after closing.
    for (int way = 0; way < 2; ++way) {
        paste->trigger();
        ASSERT_TRUE(f.state.vaultQuickPick());
        // No detached session in the request means it came from the main window, which is then the
        // sheet's parent.
        EXPECT_FALSE(f.state.vaultQuickPick()->detachedSessionId);
        ASSERT_TRUE(presenter.picker());
        EXPECT_TRUE(presenter.sheet()->isVisible());
        EXPECT_EQ(presenter.sheet()->parentWidget(), &f.window);
        if (way == 0)
            QTest::keyClick(presenter.picker()->searchField(), Qt::Key_Escape);
        else
            presenter.sheet()->reject();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !f.state.vaultQuickPick(); }, 5000)) << way;
        // Waiting for the old sheet to go keeps the next round from finding it in place of a new
        // one. The round number in the message tells which way of closing failed.
        EXPECT_TRUE(QTest::qWaitFor([&] { return presenter.sheet() == nullptr; }, 5000)) << way;
    }
}

TEST(VaultQuickPickSheet, FromADetachedWindowItOpensOverThatWindowForItsSession)
{
    KeyringFixture keyring;
    MainWindowFixture f;
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("db");
    ASSERT_TRUE(upsertAndWait(f.vault, item, QString()).done);
    const auto torn = f.openLocal();
    // A second session stays in the main window and is selected there, so a request that wrongly
    // followed the main window's selection would carry this id and not the detached one.
    const auto tab = f.openLocal();
    f.state.detachSession(*torn);
    f.state.setSelectedSessionId(tab->id());
    DetachedSessionWindow* window = f.window.detachedWindows()->window(torn->id());
    ASSERT_NE(window, nullptr);
    // The detached window has a menu bar of its own. Triggering the action from this one, not the
    // main window's, is what ties the request to the detached session.
    auto* menus = qobject_cast<AppMenuBar*>(window->menuBar());
    ASSERT_NE(menus, nullptr);
    menus->refresh();
    QAction* paste = menus->action(QStringLiteral("pasteFromVault"));
    ASSERT_TRUE(paste->isEnabled());

    paste->trigger();
    ASSERT_TRUE(f.state.vaultQuickPick());
    EXPECT_EQ(f.state.vaultQuickPick()->detachedSessionId, torn->id());
    VaultQuickPickPresenter& presenter = *f.window.vaultQuickPick();
    // The sheet is waited for here because it need not exist as soon as the request is set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.sheet() != nullptr; }, 5000));
    EXPECT_EQ(presenter.sheet()->parentWidget(), window);
    presenter.sheet()->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.state.vaultQuickPick(); }, 5000));
}
