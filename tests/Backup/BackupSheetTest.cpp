/*
 * Operates BackupSheet as a user would, with typed passwords, the primary button, the file panel
 * and Escape, and reads the result from its labels and the stores. type fills a field, choose
 * opens the panel and answers it, and processUntil turns the event loop until the background run
 * shows its effect. The long test uses one store and one vault for both directions: it exports,
 * removes the connections, fails two imports and then succeeds on the same sheet. Exporting vault
 * secrets also passes through system authentication, which the test answers before it expects the
 * run to start.
 */
#include "Backup/BackupSealing.h"
#include "Core/ConnectionStore.h"
#include "Core/Keychain.h"
#include "Core/SystemAuthenticator.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "MainWindow/BackupSheet.h"
#include "Vault/VaultStore.h"
#include "support/VaultWaits.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "support/VaultPromptUser.h"
#include "support/TextFiles.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

using Mode = AppState::BackupAction;

// Runs the event loop until the condition holds (bounded by a count of rounds, not a clock).
bool processUntil(const std::function<bool()>& condition)
{
    // 12000 rounds of 10 ms allow about two minutes. The condition is asked once more at the end,
    // so a change during the last round still counts.
    for (int round = 0; round < 12000 && !condition(); ++round) QTest::qWait(10);
    return condition();
}

SSHConnection saved(const QString& name)
{
    SSHConnection c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.host = name + QStringLiteral(".example");
    c.username = QStringLiteral("root");
    c.group = QStringLiteral("G");
    c.createdAt = QDateTime::fromMSecsSinceEpoch(1714555800250, QTimeZone::utc());
    return c;
}

// Chooses `path` in the sheet's file panel, or cancels it for an empty path.
void choose(BackupSheet& sheet, const QString& path)
{
    // The panel is fetched right after this call, so runPrimary has to open it and return. A panel
    // run in a nested loop would block here.
    sheet.runPrimary();
    QFileDialog* panel = sheet.filePanel();
    ASSERT_TRUE(panel);
    if (path.isEmpty()) {
        panel->reject();
    } else {
        panel->selectFile(path);
        // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so QFileDialog's own version still runs.
        static_cast<QDialog*>(panel)->accept(); // QFileDialog checks the name, then finishes
    }
    // Lets the sheet react to the panel's result before the caller checks whether a run has begun.
    QApplication::processEvents();
}

void type(QLineEdit* field, const QString& text)
{
    // Clearing first lets a second attempt replace the old text. The new text is sent as key
    // presses, so the sheet gets the same signals as from a user.
    field->clear();
    QTest::keyClicks(field, text);
}

} // namespace

TEST(BackupSheet, ThePrimaryButtonNeedsAPasswordAndInExportAMatchingConfirmation)
{
    ConnectionStore store;
    struct Case {
        Mode mode;
        const char* password;
        const char* confirm;
        bool enabled;
    };
    // The confirmation is compared with case: "ab" against "aB" leaves the button disabled. In
    // import mode one non-empty password is enough.
    const Case cases[] = {
        {Mode::exportFile, "", "", false},   {Mode::exportFile, "a", "", false}, {Mode::exportFile, "ab", "aB", false},
        {Mode::exportFile, "ab", "ab", true}, {Mode::importFile, "", "", false}, {Mode::importFile, "x", "", true},
    };
    for (const Case& c : cases) {
        BackupSheet sheet(c.mode, &store, nullptr);
        // Import has no confirmation field, so the accessor returns null and the typing below is
        // skipped for it.
        EXPECT_EQ(sheet.confirmField() != nullptr, c.mode == Mode::exportFile);
        type(sheet.passwordField(), QString::fromUtf8(c.password));
        if (sheet.confirmField()) type(sheet.confirmField(), QString::fromUtf8(c.confirm));
        EXPECT_EQ(sheet.primaryButton()->isEnabled(), c.enabled) << c.password << "/" << c.confirm;
        // Return only acts while the button is enabled.
        sheet.show();
        QTest::keyClick(sheet.passwordField(), Qt::Key_Return);
        EXPECT_EQ(sheet.filePanel() != nullptr, c.enabled);
    }

    // An optional picture of the sheet, taken when the variable names a folder. In an ordinary run
    // with the variable unset this block does nothing.
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        BackupSheet sheet(Mode::exportFile, &store, nullptr);
        type(sheet.passwordField(), QStringLiteral("secret"));
        type(sheet.confirmField(), QStringLiteral("secret"));
        sheet.show();
        QApplication::processEvents();
        EXPECT_TRUE(sheet.grab().save(QDir(folder).filePath(QStringLiteral("backup-sheet.png"))));
    }
}

TEST(BackupSheet, ExportsEverythingThenImportReportsFailuresInRedAndSuccessInGreen)
{
    KeyringFixture keyring;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("all.vorelbackup"));
    ConnectionStore store;
    VaultStore vault;
    PamTestService service;
    // The prompt works through this authenticator and the vault through the prompt, so they are
    // built in that order and connected before the sheet asks for vault secrets.
    SystemAuthenticator pam(QString::fromStdString(service.folder()));
    VaultAuthenticationPrompt prompt(pam, [] { return nullptr; });
    vault.setAuthenticator(&prompt);
    VaultPromptUser user;
    store.upsert(saved(QStringLiteral("a")), {});
    store.upsert(saved(QStringLiteral("b")), {});
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("Mail");
    ASSERT_TRUE(upsertAndWait(vault, item, QStringLiteral("s3")).done);

    {
        BackupSheet sheet(Mode::exportFile, &store, &vault);
        sheet.show();
        type(sheet.passwordField(), QStringLiteral("pw"));
        type(sheet.confirmField(), QStringLiteral("pw"));
        choose(sheet, QString()); // a cancelled panel: still open, no message
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_TRUE(sheet.errorLabel()->isHidden() && sheet.doneLabel()->isHidden());
        // The file will carry the vault's secrets: system authentication first,
        // and nothing starts before it.
        choose(sheet, path);
        // While authentication is pending the sheet is not busy yet, but its button is already
        // disabled, so a second export cannot be started from it.
        EXPECT_FALSE(sheet.busy());
        EXPECT_FALSE(sheet.primaryButton()->isEnabled());
        user.types(QString::fromStdString(service.password()), QStringLiteral("export vault secrets to a backup file"));
        ASSERT_TRUE(processUntil([&] { return sheet.busy(); }));
        EXPECT_TRUE(sheet.busyIndicator()->isVisible());
        EXPECT_FALSE(sheet.primaryButton()->isEnabled());
        ASSERT_TRUE(processUntil([&] { return sheet.doneLabel()->isVisible(); }));
        EXPECT_EQ(sheet.doneLabel()->text(), QStringLiteral("Exported 2 connections and 1 vault items."));
        // After a success the sheet closes by itself once the message has been shown, and the
        // dialog result is Accepted.
        EXPECT_TRUE(processUntil([&] { return !sheet.isVisible(); }));
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    // Emptied so that the two connections counted at the end must come from the file.
    store.removeAll();

    const QString notJson = dir.filePath(QStringLiteral("notes.txt"));
    writeTextFile(notJson.toStdString(), "hello");
    BackupSheet sheet(Mode::importFile, &store, &vault);
    sheet.show();
    // The same wrong password serves both failures. The text file is rejected for its format,
    // whatever the password; the real backup gets as far as the password and fails there.
    type(sheet.passwordField(), QStringLiteral("wrong"));
    choose(sheet, notJson);
    ASSERT_TRUE(processUntil([&] { return sheet.errorLabel()->isVisible(); }));
    EXPECT_EQ(sheet.errorLabel()->text(), QStringLiteral("This is not a valid Vorel backup file."));
    choose(sheet, path);
    // Waits for the run to end instead of for the error label, since choose has already let the
    // new run begin and the label showed an error from the attempt before.
    ASSERT_TRUE(processUntil([&] { return !sheet.busy(); }));
    EXPECT_EQ(sheet.errorLabel()->text(), QStringLiteral("Wrong password or the backup file is corrupted."));
    // A failed attempt leaves the sheet open with its text in place, so the user can correct the
    // password and try again.
    EXPECT_EQ(sheet.passwordField()->text(), QStringLiteral("wrong"));
    EXPECT_TRUE(sheet.isVisible());

    type(sheet.passwordField(), QStringLiteral("pw"));
    choose(sheet, path);
    EXPECT_TRUE(sheet.errorLabel()->isHidden()); // cleared as the new attempt starts
    ASSERT_TRUE(processUntil([&] { return sheet.doneLabel()->isVisible(); }));
    EXPECT_EQ(sheet.doneLabel()->text(), QStringLiteral("Imported 2 connections and 1 vault items."));
    EXPECT_EQ(store.connections().size(), 2);
    EXPECT_TRUE(processUntil([&] { return !sheet.isVisible(); }));
}

TEST(BackupSheet, EscapeDuringDerivationClosesTheSheetAndAppliesNothing)
{
    KeyringFixture keyring;
    QTemporaryDir dir;
    ConnectionStore store;
    BackupPayload payload;
    payload.connections = {saved(QStringLiteral("a"))};
    payload.secrets.insert(json::uuidString(payload.connections.first().id), BackupSecrets{QStringLiteral("pw"), {}, {}});
    // The most rounds a file may ask for: a derivation long enough to interrupt.
    QJsonObject file = QJsonDocument::fromJson(encryptBackup(payload, QStringLiteral("pw"))).object();
    // Raised in the readable outer JSON after sealing, which keeps the run in key derivation while
    // Escape is pressed.
    file.insert(QStringLiteral("rounds"), qint64(10'000'000));
    const QString path = dir.filePath(QStringLiteral("slow.vorel"));
    writeTextFile(path.toStdString(), QJsonDocument(file).toJson().toStdString());

    BackupSheet sheet(Mode::importFile, &store, nullptr);
    sheet.show();
    type(sheet.passwordField(), QStringLiteral("pw"));
    choose(sheet, path);
    ASSERT_TRUE(sheet.busy());
    // The sheet disappears at once, but the run may need a moment to stop. The stores are checked
    // after busy has dropped, because a late result could still reach them before that.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(processUntil([&] { return !sheet.busy(); }));
    EXPECT_TRUE(store.connections().isEmpty());
    EXPECT_FALSE(keychainRead(ConnectionSecrets::account(payload.connections.first().id, SecretField::password)).found());
}
