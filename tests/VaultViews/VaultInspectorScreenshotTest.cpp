/*
 * Renders parts of the vault interface to PNG files through two tests that each build a small
 * sample world, wait for the widgets to settle and grab them. The first goes through the real
 * stores, so the pane shows an entry with a two-factor code and connections around it. The second
 * needs no vault store: it raises the password dialog from a test PAM service and hands the reveal
 * sheet its secret directly. Both skip before building anything when no folder is given.
 */
#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Core/SystemAuthenticator.h"
#include "Vault/SecretClipboard.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/RevealSecretSheet.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "Vault/Views/InspectorTOTPCard.h"
#include "Vault/Views/VaultInspectorView.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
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
    // Declared ahead of the vault store, so it is built first and destroyed last, and the store
    // has this keyring for its whole life.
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
    // The seed is filed under the entry's id, so the entry is stored first.
    ASSERT_TRUE(setTOTPAndWait(vault, QStringLiteral("JBSWY3DPEHPK3PXP"), item.id).done);
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.name = QStringLiteral("prod-db");
    connection.host = QStringLiteral("db1.example.com");
    connection.username = QStringLiteral("root");
    connection.vaultPasswordId = item.id;
    connection.createdAt = QDateTime::currentDateTimeUtc();
    connections.upsert(connection, {});
    // The same variable becomes a second connection: a fresh id keeps it from replacing the first,
    // and the reset below leaves it without a link to the entry.
    connection.id = QUuid::createUuid();
    connection.name = QStringLiteral("prod-replica");
    connection.host = QStringLiteral("db2.example.com");
    connection.vaultPasswordId.reset();
    connections.upsert(connection, {});

    // The pane gets the store's copy, because the local item was not updated when the seed was
    // stored.
    VaultInspectorView view(vault, state, connections, *vault.item(item.id), [](const VaultItem&) {});
    view.resize(340, 760);
    view.show();
    // The code arrives some time after the pane is shown. Grabbing earlier would picture a card
    // without digits.
    ASSERT_TRUE(spinUntil([&] { return view.totpCard() && view.totpCard()->code(); }));
    QApplication::processEvents();
    EXPECT_TRUE(view.grab().save(QDir(folder).filePath(QStringLiteral("vault-inspector.png"))));
}

// Pictures of the password prompt a reveal raises and of the reveal sheet.
TEST(Screenshots, VaultPasswordPromptAndRevealSheet)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    auto save = [&](QWidget* widget, const char* name) {
        // Runs pending layout and paint events first, so the grab shows the finished widget.
        QApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name))));
    };
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("root @ prod-db");
    item.username = QStringLiteral("root");

    PamTestService pam;
    SystemAuthenticator authenticator(QString::fromStdString(pam.folder()));
    VaultAuthenticationPrompt prompt(authenticator, [] { return nullptr; });
    // Returns while the dialog is still to be answered. The answer is ignored, since the dialog is
    // closed below without a password.
    prompt.authenticate(QStringLiteral("reveal \u201c%1\u201d").arg(item.name), nullptr, [](VaultAuthenticator::Answer) {});
    QWidget* dialog = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The dialog is looked up by object name among the top-level windows, and the wait
        // guarantees a non-null pointer for the grab.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("VaultAuthenticationDialog") && top->isVisible()) dialog = top;
        return dialog != nullptr;
    }));
    save(dialog, "vault-password-prompt.png");
    dialog->close();

    SecretClipboard clipboard;
    RevealSecretSheet sheet(item, QStringLiteral("correct horse battery staple"), clipboard);
    sheet.show();
    save(&sheet, "vault-reveal-sheet.png");
}

} // namespace
} // namespace vorel::test
