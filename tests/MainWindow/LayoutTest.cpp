#include "MainWindowFixture.h"

#include "MainWindow/VaultScreens.h"
#include "Vault/Views/InspectorTOTPCard.h"
#include "Vault/Views/VaultInspectorView.h"
#include "Vault/Views/VaultLineLabel.h"
#include "support/KeyringFixture.h"
#include "support/LayoutCheck.h"
#include "support/VaultWaits.h"

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// The window sizes of ordinary laptop screens.
const QSize windowSizes[] = {{1280, 800}, {1366, 768}, {1440, 900}};

// A list row's one line ends in "…" when it does not fit; nothing else is
// shortened.
LayoutRules mainWindowRules()
{
    LayoutRules rules;
    rules.shortensOnPurpose = [](const QWidget& widget) { return qobject_cast<const VaultLineLabel*>(&widget); };
    return rules;
}

void expectWhole(MainWindowFixture& f, const char* view)
{
    for (const QSize size : windowSizes) {
        f.window.resize(size);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        ASSERT_EQ(f.window.size(), size) << view;
        const QStringList faults = layoutFaults(f.window, mainWindowRules());
        EXPECT_TRUE(faults.isEmpty()) << view << " at " << size.width() << "x" << size.height() << ":\n"
                                      << faults.join(QLatin1Char('\n')).toStdString();
    }
}

// Each of the main window's views at the usual window sizes: nothing reaches
// past its parent, and no label or button shows less than its text.
TEST(Layout, TheMainViewsShowEverythingWholeAtOrdinaryWindowSizes)
{
    KeyringFixture keyring;
    SSHConnection server = savedRecord(QStringLiteral("web-01"));
    MainWindowFixture f({server});

    expectWhole(f, "welcome");

    // A vault that is empty, then one entry with every card the inspector has.
    f.state.setSidebarTab(AppState::SidebarTab::vault);
    ASSERT_TRUE(waitFor([&] { return f.window.vaultScreens()->browser(); }));
    expectWhole(f, "empty vault");

    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("Production database administrator");
    item.username = QStringLiteral("postgres-admin");
    item.url = QStringLiteral("https://db1.example.com/admin");
    item.group = QStringLiteral("Work/Servers/Production");
    item.rotationDays = 90;
    ASSERT_TRUE(upsertAndWait(f.vault, item, QStringLiteral("correct horse battery staple")).done);
    ASSERT_TRUE(setTOTPAndWait(f.vault, QStringLiteral("JBSWY3DPEHPK3PXP"), item.id).done);
    server.vaultPasswordId = item.id;
    f.connections.upsert(server, {});
    f.state.setSelectedVaultItemId(item.id);
    auto inspector = [&] { return f.window.findChild<VaultInspectorView*>(); };
    ASSERT_TRUE(waitFor([&] { return inspector() && inspector()->totpCard() && inspector()->totpCard()->code(); }));
    expectWhole(f, "vault inspector");

    // The same with a session open beside it.
    f.openLocal();
    f.state.setSidebarTab(AppState::SidebarTab::vault);
    f.state.setSelectedVaultItemId(item.id);
    ASSERT_TRUE(waitFor([&] { return inspector() && inspector()->isVisible(); }));
    expectWhole(f, "vault inspector with a session");

    f.state.setSidebarTab(AppState::SidebarTab::connections);
    f.openLocal();
    expectWhole(f, "sessions in tabs");
    f.state.setLayoutMode(LayoutMode::grid);
    expectWhole(f, "sessions in a grid");
}

} // namespace
} // namespace vorel::test
