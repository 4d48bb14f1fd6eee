/*
 * Fills a vault with sample entries, shows it in the main window's vault browser and saves a grab
 * of the whole window as vault-browser.png. Each entry is stored and then stored again with an
 * older modification time, so the picture shows varied ages. The first entry becomes the selected
 * one and is also linked to the sample connection before the vault tab is opened.
 */
#include "MainWindowFixture.h"

#include "MainWindow/VaultScreens.h"
#include "Sidebar/SidebarView.h"
#include "Vault/Views/VaultBrowserView.h"
#include "support/KeyringFixture.h"
#include "support/VaultWaits.h"

#include <QDir>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// The vault browser for the documentation: a few entries in groups, one of
// them selected with its inspector open. Runs only when VOREL_SCREENSHOT_DIR
// names the folder to write it to (under Xvfb).
TEST(Screenshots, VaultBrowser)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    KeyringFixture keyring;
    SSHConnection web = savedRecord(QStringLiteral("web-01"));
    MainWindowFixture f({web});

    // Ages and rotation intervals are both in days. The production database, at 30 of 90, is
    // within its interval, while Monitoring, at 120 of 90, is past it; nullopt means no interval
    // is set.
    struct Entry {
        const char* name;
        const char* group;
        VaultKind kind;
        const char* username;
        const char* url;
        int ageDays;
        std::optional<qint64> rotationDays;
    } entries[] = {
        {"Production database", "Production", VaultKind::password, "postgres", "", 30, 90},
        {"Deploy key", "Production/SSH", VaultKind::sshKey, "", "", 400, std::nullopt},
        {"Monitoring", "Production", VaultKind::password, "grafana-admin", "https://grafana.example", 120, 90},
        {"Object storage token", "Cloud", VaultKind::apiKey, "", "storage.example", 10, std::nullopt},
        {"Break-glass procedure", "General", VaultKind::note, "", "", 220, std::nullopt},
        {"Staging web", "Staging", VaultKind::password, "deploy", "https://staging.example", 5, std::nullopt},
    };
    QUuid selected;
    for (const Entry& e : entries) {
        VaultItem item;
        item.id = QUuid::createUuid();
        item.name = QString::fromUtf8(e.name);
        item.group = QString::fromUtf8(e.group);
        item.kind = e.kind;
        item.username = QString::fromUtf8(e.username);
        item.url = QString::fromUtf8(e.url);
        item.rotationDays = e.rotationDays;
        ASSERT_TRUE(upsertAndWait(f.vault, item, QStringLiteral("not-a-real-secret")).done);
        // Counted back from now, so the ages in the picture stay the same whenever it is taken.
        item.updatedAt = QDateTime::currentDateTimeUtc().addDays(-e.ageDays);
        ASSERT_TRUE(upsertAndWait(f.vault, item, QString(), true).done);
        // Only the first pass finds a null id, so this keeps "Production database".
        if (selected.isNull()) selected = item.id;
    }
    web.vaultPasswordId = selected;
    // The fixture was given the connection before the link existed, so the changed record has to
    // be stored again.
    f.connections.upsert(web, {});

    f.state.setSidebarTab(AppState::SidebarTab::vault);
    f.state.setSelectedVaultItemId(selected);
    ASSERT_TRUE(f.window.vaultScreens()->browser());
    // Lets the layout and painting settle, since the grab captures whatever the window shows at
    // that moment.
    QTest::qWait(500);
    QApplication::processEvents();
    EXPECT_TRUE(f.window.grab().save(QDir(folder).filePath(QStringLiteral("vault-browser.png"))));
}

} // namespace
} // namespace vorel::test
