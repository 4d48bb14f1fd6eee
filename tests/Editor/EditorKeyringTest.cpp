// The editor's keyring calls run on the keyring worker: the window keeps
// running while the keyring hangs, and a save is all or nothing.
#include "EditorDriver.h"

#include "Core/SecretServiceKeychain.h"
#include "Core/SecretsUpdate.h"
#include "support/FrozenProcess.h"

#include <QDeadlineTimer>
#include <QTimer>

using namespace vorel;
using namespace vorel::test;
using namespace std::chrono_literals;

namespace {

// The real keyring, whose login collection is locked for exactly one write
// (the `refusedWrite`-th, counted from 1), so that write alone is refused.
struct RefusingOneWrite {
    const SecretServiceKeychain& keychain;
    KeyringFixture& keyring;
    int refusedWrite;
    mutable int writes = 0;

    KeychainRead read(const QString& account) const { return keychain.read(account); }
    bool save(const QString& value, const QString& account, KeychainAccessibility accessibility) const
    {
        if (++writes != refusedWrite) return keychain.save(value, account, accessibility);
        keyring.lock();
        const bool stored = keychain.save(value, account, accessibility);
        keyring.unlock();
        return stored;
    }
};

bool storedOnDisk(const QUuid& id)
{
    ConnectionStore reread;
    return std::ranges::any_of(reread.connections(), [&](const SSHConnection& c) { return c.id == id; });
}

} // namespace

TEST(EditorKeyring, ARefusedWritePutsBackTheSecretsAlreadyChanged)
{
    KeyringFixture keyring;
    const SecretServiceKeychain keychain(keychainServiceName);
    const QUuid id = QUuid::createUuid();
    ConnectionSecrets before;
    before.password = QStringLiteral("old-pw");
    before.gatewayPassword = QStringLiteral("old-gw");
    ASSERT_EQ(storeSecretsAllOrNone(keychain, id, before), SecretFields());

    // The password is changed, the private key is new (written second) and
    // refused, the gateway password would be deleted.
    ConnectionSecrets after;
    after.password = QStringLiteral("new-pw");
    after.privateKey = QStringLiteral("new-key");
    RefusingOneWrite refusing{keychain, keyring, 2};
    EXPECT_EQ(storeSecretsAllOrNone(refusing, id, after), SecretFields(SecretField::privateKey));
    EXPECT_EQ(connectionSecret(keyring, id, SecretField::password), "old-pw");
    EXPECT_EQ(connectionSecret(keyring, id, SecretField::privateKey), "");
    EXPECT_EQ(connectionSecret(keyring, id, SecretField::gatewayPassword), "old-gw");

    // A deleted item is put back too; with nothing refused all is stored.
    ConnectionSecrets deleting;
    deleting.password.clear();
    deleting.gatewayPassword = QStringLiteral("new-gw");
    RefusingOneWrite refusingLast{keychain, keyring, 2};
    EXPECT_EQ(storeSecretsAllOrNone(refusingLast, id, deleting), SecretFields(SecretField::gatewayPassword));
    EXPECT_EQ(connectionSecret(keyring, id, SecretField::password), "old-pw");
    EXPECT_EQ(connectionSecret(keyring, id, SecretField::gatewayPassword), "old-gw");
    EXPECT_EQ(storeSecretsAllOrNone(keychain, id, deleting), SecretFields());
    EXPECT_EQ(connectionSecret(keyring, id, SecretField::password), "");
    EXPECT_EQ(connectionSecret(keyring, id, SecretField::gatewayPassword), "new-gw");
}

TEST(EditorKeyring, ARefusedSaveStoresNoRecordAndKeepsTheEditorBusyUntilTheAnswer)
{
    KeyringFixture keyring;
    KeyringWorker worker;
    ConnectionStore connections;
    VaultStore vault;

    // A new connection saved into a locked keyring is not stored at all.
    keyring.lock();
    EditorDriver editor(connections, vault, std::nullopt, std::nullopt, &worker);
    editor.open();
    editor.type(QStringLiteral("host"), QStringLiteral("example.test"));
    editor.type(QStringLiteral("username"), QStringLiteral("me"));
    editor.dialog->model().authType = SSHAuthType::password;
    editor.dialog->model().setPassword(QStringLiteral("secret"));
    editor.dialog->model().notifyChanged();
    editor.click(QStringLiteral("save"));
    EXPECT_TRUE(editor.dialog->model().isSaving());
    EXPECT_FALSE(editor.saveEnabled());
    ASSERT_TRUE(spinUntil([&] { return !editor.dialog->model().isSaving(); }));
    EXPECT_TRUE(editor.dialog->isVisible());
    EXPECT_TRUE(editor.find<QLabel>(QStringLiteral("saveError"))->isVisible());
    const QUuid id = editor.dialog->model().id();
    EXPECT_FALSE(connections.connection(id));
    EXPECT_FALSE(storedOnDisk(id));
    keyring.unlock();
    EXPECT_EQ(connectionSecret(keyring, id, SecretField::password), "");

    // Unlocked, the same editor stores the secret and then the record.
    editor.click(QStringLiteral("save"));
    ASSERT_TRUE(spinUntil([&] { return !editor.dialog->isVisible(); }));
    ASSERT_TRUE(editor.savedRecord);
    EXPECT_TRUE(storedOnDisk(id));
    EXPECT_EQ(connectionSecret(keyring, id, SecretField::password), "secret");
}

TEST(EditorKeyring, AHungKeyringLeavesTheWindowRunningAndEndsWithTheKeyringsSentence)
{
    KeyringFixture keyring;
    // The deadline runs from the editor's request, while this thread still
    // builds and shows the editor: on a loaded machine that took more than a
    // second, and the answer came before the loop ever ticked.
    KeyringWorker worker(4000ms);
    ConnectionStore connections;
    VaultStore vault;
    SSHConnection record = storedRecord(QStringLiteral("Frozen"));
    record.authType = SSHAuthType::password;
    ConnectionSecrets secrets;
    secrets.password = QStringLiteral("kept");
    ASSERT_EQ(connections.upsert(record, secrets), SecretFields());

    FrozenProcess frozen(keyring.keyringPid());
    EditorDriver editor(connections, vault, record, std::nullopt, &worker);
    // The secret fields wait, and Save with them.
    auto* password = editor.find<QLineEdit>(QStringLiteral("password"));
    EXPECT_TRUE(editor.dialog->model().secretsLoading());
    EXPECT_FALSE(password->isEnabled());
    EXPECT_FALSE(editor.saveEnabled());

    int ticksWhilePending = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (editor.dialog->model().secretsLoading()) ++ticksWhilePending;
    });
    ticker.start(5);
    editor.open();
    editor.showTab(EditorTab::credentials);
    ASSERT_TRUE(spinUntil([&] { return !editor.dialog->model().secretsLoading(); }));
    EXPECT_GT(ticksWhilePending, 0);
    EXPECT_TRUE(password->isEnabled());
    auto* unreadable = editor.find<QLabel>(QStringLiteral("unreadableSecrets"));
    EXPECT_TRUE(unreadable->isVisible());
    EXPECT_TRUE(unreadable->text().startsWith(
        QStringLiteral("The keyring did not answer, so the saved secrets could not be read.")));

    // A save while the keyring still hangs ends with the same sentence and changes nothing.
    editor.type(QStringLiteral("password"), QStringLiteral("changed"));
    editor.click(QStringLiteral("save"));
    ASSERT_TRUE(spinUntil([&] { return !editor.dialog->model().isSaving(); }));
    auto* error = editor.find<QLabel>(QStringLiteral("saveError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), KeyringWorker::noAnswerSentence());
    EXPECT_FALSE(editor.savedRecord);
    frozen.thaw();
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::password), "kept");
}
