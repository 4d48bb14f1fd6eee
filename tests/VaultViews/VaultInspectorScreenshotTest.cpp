#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/InspectorTOTPCard.h"
#include "Vault/Views/VaultInspectorView.h"
#include "support/KeyringFixture.h"
#include "support/SpinUntil.h"
#include "support/VaultWaits.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// A picture of the inspector for the documentation. Runs only when
// VOREL_SCREENSHOT_DIR names the folder.
TEST(Screenshots, VaultInspector)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    KeyringFixture keyring;
    VaultStore vault;
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    AppState state(&connections, &history, &themes);

    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("root @ prod-db");
    item.username = QStringLiteral("root");
    item.url = QStringLiteral("https://db1.example.com/admin");
    item.group = QStringLiteral("Work/Servers/Prod");
    item.rotationDays = 90;
    ASSERT_TRUE(upsertAndWait(vault, item, QStringLiteral("correct horse battery staple")).done);
    ASSERT_TRUE(setTOTPAndWait(vault, QStringLiteral("JBSWY3DPEHPK3PXP"), item.id).done);
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.name = QStringLiteral("prod-db");
    connection.host = QStringLiteral("db1.example.com");
    connection.username = QStringLiteral("root");
    connection.vaultPasswordId = item.id;
    connection.createdAt = QDateTime::currentDateTimeUtc();
    connections.upsert(connection, {});
    connection.id = QUuid::createUuid();
    connection.name = QStringLiteral("prod-replica");
    connection.host = QStringLiteral("db2.example.com");
    connection.vaultPasswordId.reset();
    connections.upsert(connection, {});

    VaultInspectorView view(vault, state, connections, *vault.item(item.id), [](const VaultItem&) {});
    view.resize(340, 760);
    view.show();
    ASSERT_TRUE(spinUntil([&] { return view.totpCard() && view.totpCard()->code(); }));
    QApplication::processEvents();
    EXPECT_TRUE(view.grab().save(QDir(folder).filePath(QStringLiteral("vault-inspector.png"))));
}

} // namespace
} // namespace vorel::test
