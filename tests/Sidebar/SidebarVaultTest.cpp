// The sidebar's vault tab commands: new entries and groups, the vault's
// backup export behind system authentication (as every export that carries
// vault secrets), and the import of another password manager's export.
#include "SidebarFixture.h"

#include "Assistant/HistoryStore.h"
#include "Core/SystemAuthenticator.h"
#include "Sidebar/BackupPasswordDialog.h"
#include "Sidebar/SidebarBackupFlow.h"
#include "Sidebar/SidebarVaultActions.h"
#include "Sidebar/SidebarVaultImport.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "support/VaultPromptUser.h"
#include "support/VaultWaits.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// A sidebar with a vault, an app state and a prompt that checks passwords through a PAM test
// service. The declaration order matters: pam reads the service's folder, prompt refers to pam,
// and appState takes the store that window owns, so each must be built after what it uses.
struct VaultSidebar {
    VaultSidebar() : window(storeWith({})), appState(window.store.get(), &history, &themes)
    {
        // The vault gets its authenticator before the sidebar gets the vault, so the sidebar finds
        // it ready to ask.
        vault.setAuthenticator(&prompt);
        window.sidebar->setVaultStore(&vault);
        window.sidebar->setAppState(&appState);
    }
    SidebarBackupFlow& flow() { return *window.sidebar->backupFlow(); }
    QString password() const { return QString::fromStdString(service.password()); }

    KeyringFixture keyring;
    PamTestService service;
    SystemAuthenticator pam{QString::fromStdString(service.folder())};
    VaultAuthenticationPrompt prompt{pam, [] { return nullptr; }};
    VaultStore vault;
    HistoryStore history;
    ThemeStore themes;
    SidebarWindow window;
    AppState appState;
    VaultPromptUser user;
};

// Takes the oldest report off the spy, waiting up to two minutes only if none has come yet.
// Removing it lets a later isEmpty() check mean that nothing further was reported; on a timeout
// the text returned makes the comparison fail readably.
QString nextReport(QSignalSpy& reports)
{
    if (reports.isEmpty() && !reports.wait(120000)) return QStringLiteral("<no report>");
    return reports.takeFirst().first().toString();
}

VaultItem entry(const QString& name)
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    return item;
}

} // namespace

TEST(SidebarVault, MenuItemsNewEntriesFollowTheScopeAndRequestsAreAnswered)
{
    VaultSidebar w;
    QMenu menu;
    w.window.sidebar->vaultActions()->populate(menu);
    QStringList texts;
    // A separator has no text of its own here, so a dash marks its place in the list.
    for (QAction* action : menu.actions()) texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"New Password…", "New SSH Key…", "New API Key / Token…", "New Secure Note…",
                                  "New Group…", "-", "Export Vault…", "Import…", "Import from Another App…"}));

    // Index 1 is "New SSH Key…" in the list just checked. With no scope set the group is General,
    // and no item means a new entry rather than an edit.
    menu.actions().at(1)->trigger();
    ASSERT_TRUE(w.appState.vaultEditor());
    EXPECT_EQ(w.appState.vaultEditor()->kind, VaultKind::sshKey);
    EXPECT_EQ(w.appState.vaultEditor()->group, QStringLiteral("General"));
    EXPECT_FALSE(w.appState.vaultEditor()->item);
    // The menu is not filled again after the scope changes, so its actions must read the scope
    // when triggered.
    w.appState.setVaultScope(AppState::VaultScope::group(QStringLiteral("Work/Servers")));
    menu.actions().at(0)->trigger();
    EXPECT_EQ(w.appState.vaultEditor()->group, QStringLiteral("Work/Servers"));
    EXPECT_EQ(w.appState.vaultEditor()->kind, VaultKind::password);

    // The vault views ask for a new group: the request is taken back and the prompt creates the group.
    w.appState.setVaultNewGroupRequest(true);
    // The request is handled inside the setter call: the flag is already down and the dialog
    // exists when the next lines look.
    EXPECT_FALSE(w.appState.vaultNewGroupRequest());
    auto* dialog = w.window.sidebar->findChild<QDialog*>();
    ASSERT_TRUE(dialog);
    // The spaces round the slash are dropped, so "Team / Shared" is created as the path
    // "Team/Shared".
    dialog->findChild<QLineEdit*>()->setText(QStringLiteral("Team / Shared"));
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Create")) button->click();
    EXPECT_TRUE(w.vault.groupPaths().contains(QStringLiteral("Team/Shared")));

    // An import asked for by the vault views: the request is taken back and the panel opens.
    w.appState.setVaultImportRequest(QStringLiteral("Team"));
    EXPECT_FALSE(w.appState.vaultImportRequest());
    ASSERT_TRUE(w.window.sidebar->vaultImport()->filePanel());
    w.window.sidebar->vaultImport()->filePanel()->reject();
}

TEST(SidebarVault, ImportFromAnotherAppReportsTheCountsAndFailures)
{
    VaultSidebar w;
    QTemporaryDir dir;
    QSignalSpy reports(&w.flow(), &SidebarBackupFlow::reported);
    const auto write = [&](const char* name, const QByteArray& bytes) {
        // The file closes when the lambda returns, so its bytes are written out before an import
        // reads them.
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    SidebarVaultImport& import = *w.window.sidebar->vaultImport();
    // The tags in the name are plain data and must arrive in the vault unchanged.
    const QString csv = write("export.csv", "name,username,password,url\n<b>Shop</b>,ann,pw,https://shop.example\n");

    import.importFile(csv, QStringLiteral("General"));
    // The import goes on after the call returns; by the time its report has been received, busy()
    // must be false again.
    EXPECT_TRUE(import.busy());
    EXPECT_EQ(nextReport(reports), QStringLiteral("Imported 1 items.\n\nDelete the export file now: it holds your "
                                                  "passwords in plain text."));
    EXPECT_FALSE(import.busy());
    ASSERT_EQ(w.vault.items().size(), 1);
    EXPECT_EQ(w.vault.items().first().name, QStringLiteral("<b>Shop</b>"));
    import.importFile(csv, QStringLiteral("General"));
    // The same row a second time is counted as already there instead of as imported.
    EXPECT_EQ(nextReport(reports), QStringLiteral("Imported 0 items.\n\n1 were already in your vault."));

    import.importFile(write("locked.json", "{\"encrypted\": true}"), QStringLiteral("General"));
    EXPECT_EQ(nextReport(reports), QStringLiteral("This export is password protected. Export again without "
                                                  "encryption, import it, then delete the file."));
    // A file that cannot be read says nothing.
    import.importFile(dir.filePath(QStringLiteral("missing.csv")), QStringLiteral("General"));
    // With no report to wait for, the end of the work is taken from busy(); the extra 100 ms gives
    // a late report time to appear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !import.busy(); }, 20000));
    QTest::qWait(100);
    EXPECT_TRUE(reports.isEmpty());
}

TEST(SidebarVault, ExportsThatCarryVaultSecretsAskForSystemAuthenticationFirst)
{
    VaultSidebar w;
    QTemporaryDir dir;
    QSignalSpy reports(&w.flow(), &SidebarBackupFlow::reported);
    SidebarBackupFlow& flow = w.flow();

    // An empty vault is reported without a prompt, which the count of prompts further down
    // confirms.
    flow.startVaultExport();
    EXPECT_EQ(nextReport(reports), QStringLiteral("The vault is empty — nothing to export yet."));
    const VaultItem secret = entry(QStringLiteral("db"));
    ASSERT_TRUE(upsertAndWait(w.vault, secret, QStringLiteral("s3")).done);

    // Refused: no sheet, nothing reported.
    flow.startVaultExport();
    w.user.cancels();
    QTest::qWait(100);
    EXPECT_FALSE(flow.passwordSheet());
    EXPECT_TRUE(reports.isEmpty());

    flow.startVaultExport();
    w.user.types(w.password(), QStringLiteral("export vault secrets to a backup file"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow.passwordSheet() != nullptr; }, 20000));
    QTest::keyClicks(flow.passwordSheet()->passwordField(), QStringLiteral("pw"));
    QTest::keyClicks(flow.passwordSheet()->confirmField(), QStringLiteral("pw"));
    flow.passwordSheet()->actionButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow.filePanel() != nullptr; }, 120000));
    EXPECT_EQ(QFileInfo(flow.filePanel()->selectedFiles().value(0)).fileName(), QStringLiteral("Vorel-Vault.vorel"));
    flow.filePanel()->selectFile(dir.filePath(QStringLiteral("vault.vorel")));
    // accept() is protected in QFileDialog but public in QDialog; through the base class the call
    // still reaches QFileDialog's override.
    static_cast<QDialog*>(flow.filePanel())->accept();
    EXPECT_EQ(nextReport(reports), QStringLiteral("Exported 1 vault items."));
    // Two prompts: the refused one and the accepted one.
    EXPECT_EQ(w.user.prompts, 2);

    // A connection without linked entries exports without asking; one linked to an entry asks.
    SSHConnection plain = record({QStringLiteral("plain"), QString()});
    flow.startExport({plain});
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow.passwordSheet() != nullptr; }, 5000));
    flow.passwordSheet()->reject();
    // Lets the rejected sheet go, so that the check after the next export does not find it.
    QTest::qWait(50);
    SSHConnection linked = record({QStringLiteral("linked"), QString()});
    // This link is what makes the export carry a secret; the prompt must then show before any
    // sheet.
    linked.vaultPasswordId = secret.id;
    flow.startExport({linked});
    EXPECT_TRUE(w.user.sees());
    EXPECT_FALSE(flow.passwordSheet());
    w.user.cancels();
    EXPECT_EQ(w.user.prompts, 3);
}
