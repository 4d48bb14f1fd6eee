// What Save stores in the keyring and the vault, against a real keyring.
#include "EditorDriver.h"

using namespace vorel;
using namespace vorel::test;

namespace {

// All four secrets are filled with different texts, so one that should have been removed, or that
// landed in the wrong field, is recognised at once.
ConnectionSecrets allSecrets()
{
    ConnectionSecrets s;
    s.password = QStringLiteral("old-pw");
    s.passphrase = QStringLiteral("old-phrase");
    s.privateKey = QStringLiteral("old-key");
    s.gatewayPassword = QStringLiteral("old-gw");
    return s;
}

// The four secrets as the keyring returns them, with an empty text where nothing is expected.
// Comparing them as one value checks in a single step that the used ones stayed and the others
// went.
struct Stored {
    std::string password, passphrase, privateKey, gatewayPassword;
    bool operator==(const Stored&) const = default;
};

// GoogleTest finds this function through the namespace of Stored and uses it for failed
// comparisons, so it has to stay in the same namespace. A lone password prints as {old-pw|||}.
void PrintTo(const Stored& s, std::ostream* os)
{
    *os << "{" << s.password << "|" << s.passphrase << "|" << s.privateKey << "|" << s.gatewayPassword << "}";
}

// The values are assigned by position, so their order must follow the fields of Stored.
Stored storedSecrets(const KeyringFixture& keyring, const QUuid& id)
{
    return {connectionSecret(keyring, id, SecretField::password), connectionSecret(keyring, id, SecretField::passphrase),
            connectionSecret(keyring, id, SecretField::privateKey),
            connectionSecret(keyring, id, SecretField::gatewayPassword)};
}

// Adds an entry to the vault and waits until its secret is written. The returned item carries the
// new id, which a test needs to link a connection to it.
VaultItem vaultEntry(VaultStore& vault, const QString& name, VaultKind kind, const QString& secret)
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.kind = kind;
    // An ASSERT cannot be used in a function that returns a value, so a failed write is recorded
    // and the test goes on.
    EXPECT_TRUE(upsertAndWait(vault, item, secret).done);
    return item;
}

} // namespace

// Stores all four secrets for a record, opens it and saves it without typing anything. The save
// alone has to remove the secrets that the record's kind and sign-in method do not use.
TEST(EditorSecrets, APasswordIsKeptOnlyWhereItIsUsedAndTheOtherSecretsFollowTheirSignIn)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    // The function turns a plain stored record into the one for this case, and expected lists what
    // may be left in the keyring after saving.
    struct Case {
        const char* what;
        std::function<void(SSHConnection&)> record;
        Stored expected;
    };
    const Case cases[] = {
        {"ssh password", [](SSHConnection& c) { c.authType = SSHAuthType::password; }, {"old-pw", "", "", ""}},
        {"ssh password asked each time",
         [](SSHConnection& c) {
             c.authType = SSHAuthType::password;
             // Asking each time takes precedence over the password method, so the stored password
             // is removed.
             c.askPassword = true;
         },
         {"", "", "", ""}},
        {"ssh key",
         [](SSHConnection& c) {
             // The key text is kept for a key sign-in. The password goes, and in this case the
             // passphrase does too.
             c.authType = SSHAuthType::privateKey;
             c.privateKeyPath = QStringLiteral("/keys/id");
         },
         {"", "", "old-key", ""}},
        {"ssh system key", [](SSHConnection& c) { c.authType = SSHAuthType::systemKey; }, {"", "", "", ""}},
        {"rdp asking for credentials",
         [](SSHConnection& c) {
             c.proto = ConnectionProtocol::rdp;
             // Default RDP settings ask for credentials and let the gateway share them, so neither
             // the password nor the gateway password has a use.
             c.rdp = RDPSettings{};
         },
         {"", "", "", ""}},
        {"rdp with credentials and gateway",
         [](SSHConnection& c) {
             c.proto = ConnectionProtocol::rdp;
             c.rdp = RDPSettings{};
             // Each of the two switches makes one secret count: the first keeps the connection's
             // password, the second the gateway's.
             c.rdp->askCredentials = false;
             c.rdp->gatewayUseSameCredentials = false;
         },
         {"old-pw", "", "", "old-gw"}},
        {"serial",
         [](SSHConnection& c) {
             c.proto = ConnectionProtocol::serial;
             c.serial = SerialSettings{};
             // A serial connection cannot be saved without a device, so the case has to name one.
             c.serial->device = QStringLiteral("/dev/ttyUSB0");
         },
         {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SSHConnection record = storedRecord(QStringLiteral("S"));
        c.record(record);
        // A secret missing from the start would make its removal look successful. The test stops
        // unless upsert reports an empty set of fields.
        ASSERT_EQ(connections.upsert(record, allSecrets()), SecretFields());
        EditorDriver editor(connections, vault, record);
        editor.open();
        ASSERT_TRUE(editor.save());
        EXPECT_EQ(storedSecrets(keyring, record.id), c.expected);
    }
}

// Follows one password through three editors: typed and copied to the vault, used through the
// link, and replaced by a typed one again.
TEST(EditorSecrets, AlsoSaveToVaultCopiesATypedPasswordOnceAndLinksIt)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    EditorDriver editor(connections, vault);
    editor.open();
    editor.type(QStringLiteral("host"), QStringLiteral("db.example"));
    editor.type(QStringLiteral("username"), QStringLiteral("dba"));
    editor.showTab(EditorTab::credentials);
    editor.click(QStringLiteral("method.password"));
    editor.type(QStringLiteral("password"), QStringLiteral("vault-me"));
    editor.setCheck(QStringLiteral("saveToVault"), true);
    ASSERT_TRUE(editor.save());

    // The size is asserted because first() must not be called on an empty list.
    ASSERT_EQ(vault.items().size(), 1);
    const VaultItem entry = vault.items().first();
    EXPECT_EQ(entry.name, QStringLiteral("dba@db.example"));
    EXPECT_EQ(entry.username, QStringLiteral("dba"));
    EXPECT_EQ(entry.kind, VaultKind::password);
    EXPECT_EQ(entry.group, QStringLiteral("General"));
    EXPECT_TRUE(entry.updatedAt);
    EXPECT_EQ(keyringLookup(keyring, entry.secretAccount()), "vault-me");
    const SSHConnection record = *reloaded(editor.dialog->model().id());
    EXPECT_EQ(record.vaultPasswordId, entry.id);
    // With the link in place the connection keeps no password of its own, so the secret is stored
    // once, under the vault entry.
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::password), "");

    // Opened again the password comes from the vault; saving makes no second copy.
    EditorDriver again(connections, vault, record);
    again.open();
    again.showTab(EditorTab::credentials);
    EXPECT_EQ(again.picker(QStringLiteral("passwordSource"))->currentText(), QStringLiteral("dba@db.example"));
    // The field for typing is hidden while an existing vault entry supplies the password.
    EXPECT_FALSE(again.shown(QStringLiteral("password")));
    ASSERT_TRUE(again.save());
    EXPECT_EQ(vault.items().size(), 1);

    // Switching back to a typed password brings the field back, empty, and stores it.
    EditorDriver typed(connections, vault, *reloaded(record.id));
    typed.open();
    typed.choose(QStringLiteral("passwordSource"), QStringLiteral("Type here"));
    typed.type(QStringLiteral("password"), QStringLiteral("own"));
    ASSERT_TRUE(typed.save());
    // The link and the connection's own password replace each other. Going back to a typed one has
    // to clear the link as well as store the text.
    EXPECT_FALSE(reloaded(record.id)->vaultPasswordId);
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::password), "own");
}

// Covers three ways in which a save must not add to the vault, with an old password stored first
// to see what becomes of it.
TEST(EditorSecrets, NoVaultCopyWithoutAPasswordOrTheSwitchAndNoneOverALink)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    const VaultItem shared = vaultEntry(vault, QStringLiteral("Shared"), VaultKind::password, QStringLiteral("shared-pw"));
    // An SSH key is added so that the password picker can be checked for leaving it out.
    vaultEntry(vault, QStringLiteral("A key"), VaultKind::sshKey, QStringLiteral("key text"));

    struct Case {
        const char* what;
        const char* password;
        bool toVault;
        bool linkShared;
        std::string stored;
    };
    // An empty field clears the old password, a typed one replaces it, and a link removes it even
    // though something was typed. The switch for the vault copy is on in the first and the last
    // case and still must have no effect.
    for (const Case& c : {Case{"empty password", "", true, false, ""}, Case{"switch off", "typed", false, false, "typed"},
                          Case{"linked entry", "typed", true, true, ""}}) {
        SCOPED_TRACE(c.what);
        SSHConnection record = storedRecord(QStringLiteral("N"));
        record.authType = SSHAuthType::password;
        ConnectionSecrets old;
        old.password = QStringLiteral("old");
        connections.upsert(record, old);
        EditorDriver editor(connections, vault, record);
        editor.open();
        editor.showTab(EditorTab::credentials);
        QComboBox* source = editor.picker(QStringLiteral("passwordSource"));
        QStringList options;
        for (int i = 0; i < source->count(); ++i) options.append(source->itemText(i));
        EXPECT_EQ(options, (QStringList{"Type here", "Shared"})); // passwords only
        // The password is typed before the entry is linked, because linking hides the field. In
        // the linked case this leaves a typed text in the editor that must be neither copied nor
        // stored.
        editor.type(QStringLiteral("password"), QString::fromLatin1(c.password));
        editor.setCheck(QStringLiteral("saveToVault"), c.toVault);
        if (c.linkShared) editor.choose(source, QStringLiteral("Shared"));
        ASSERT_TRUE(editor.save());
        // Two entries were created before the loop, so any other count means that a copy was made.
        EXPECT_EQ(vault.items().size(), 2);
        EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::password), c.stored);
        EXPECT_EQ(reloaded(record.id)->vaultPasswordId, c.linkShared ? std::optional(shared.id) : std::nullopt);
    }
}

// A link can outlive its vault entry. The editor then shows both the broken link and the
// connection's own password, and a save must keep the two until the user picks something else.
TEST(EditorSecrets, ALinkToAVaultEntryThatIsGoneShowsAsMissingAndKeepsTheOwnPassword)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    SSHConnection record = storedRecord(QStringLiteral("Dangling"));
    record.authType = SSHAuthType::password;
    record.vaultPasswordId = QUuid::createUuid(); // no such entry
    ConnectionSecrets own;
    own.password = QStringLiteral("own-pw");
    connections.upsert(record, own);

    EditorDriver editor(connections, vault, record);
    editor.open();
    editor.showTab(EditorTab::credentials);
    EXPECT_TRUE(editor.shown(QStringLiteral("passwordSource")));
    EXPECT_EQ(editor.picker(QStringLiteral("passwordSource"))->currentText(), QStringLiteral("(missing)"));
    // A missing entry cannot supply a password, so the field for the own one is shown too.
    EXPECT_TRUE(editor.shown(QStringLiteral("password")));
    EXPECT_TRUE(editor.shown(QStringLiteral("missingPasswordEntry")));
    EXPECT_EQ(editor.field(QStringLiteral("password"))->text(), QStringLiteral("own-pw"));
    ASSERT_TRUE(editor.save());
    // Saving does not quietly drop the link. Removing it is left to the user, as done next.
    EXPECT_EQ(reloaded(record.id)->vaultPasswordId, record.vaultPasswordId);
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::password), "own-pw");

    // Removing the link leaves the connection on its own password.
    EditorDriver again(connections, vault, *reloaded(record.id));
    again.open();
    again.choose(QStringLiteral("passwordSource"), QStringLiteral("Type here"));
    // The vault has no passwords, so once the link is gone there is nothing to choose from and the
    // picker disappears.
    EXPECT_FALSE(again.shown(QStringLiteral("passwordSource")));
    ASSERT_TRUE(again.save());
    EXPECT_FALSE(reloaded(record.id)->vaultPasswordId);
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::password), "own-pw");
}

// The keyring is locked only while the editor opens. This separates a field that is empty because
// it could not be read from one that the user emptied.
TEST(EditorSecrets, SecretsUnreadableWhenTheEditorOpenedStayInPlaceWhenSaved)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    SSHConnection record = storedRecord(QStringLiteral("Locked"), ConnectionProtocol::rdp);
    record.rdp = RDPSettings{};
    // With both switches off the connection uses both secrets, so neither may be removed as
    // unused.
    record.rdp->askCredentials = false;
    record.rdp->gatewayUseSameCredentials = false;
    ConnectionSecrets secrets;
    secrets.password = QStringLiteral("rdp-pw");
    secrets.gatewayPassword = QStringLiteral("gw-pw");
    ASSERT_EQ(connections.upsert(record, secrets), SecretFields());

    keyring.lock();
    EditorDriver editor(connections, vault, record);
    editor.open();
    // Unlocked again before saving, so the save could overwrite the stored password. Only the
    // editor's knowledge that it never read it protects it.
    keyring.unlock();
    editor.showTab(EditorTab::credentials);
    EXPECT_EQ(editor.field(QStringLiteral("password"))->text(), QString());
    EXPECT_TRUE(editor.shown(QStringLiteral("unreadableSecrets")));
    // The user types a new gateway password but leaves the password alone.
    editor.showTab(EditorTab::gateway);
    editor.type(QStringLiteral("gatewayPassword"), QStringLiteral("new-gw"));
    ASSERT_TRUE(editor.save());
    // The password field was empty and untouched, so the old value stays. In a readable keyring an
    // empty field would have cleared it. The two secrets are judged separately: the typed gateway
    // password is stored by the same save.
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::password), "rdp-pw");
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::gatewayPassword), "new-gw");

    // A secret no longer used is still removed, read or not.
    keyring.lock();
    EditorDriver keyless(connections, vault, *reloaded(record.id));
    keyless.open();
    keyring.unlock();
    keyless.showTab(EditorTab::credentials);
    // Asking for credentials makes the stored password useless, so it is removed although the
    // editor never saw it. The gateway still has credentials of its own, so its password stays.
    keyless.setCheck(QStringLiteral("askCredentials"), true);
    ASSERT_TRUE(keyless.save());
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::password), "");
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::gatewayPassword), "new-gw");
}

// The keyring is locked both when the editor opens and when it saves. The failed save must change
// nothing, and the same editor must be able to save later with what was typed.
TEST(EditorSecrets, AKeyringThatRefusesTheSaveKeepsTheEditorOpenWithAMessage)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    SSHConnection record = storedRecord(QStringLiteral("Refused"));
    record.authType = SSHAuthType::password;
    ConnectionSecrets secrets;
    secrets.password = QStringLiteral("kept");
    ASSERT_EQ(connections.upsert(record, secrets), SecretFields());

    keyring.lock();
    EditorDriver editor(connections, vault, record);
    editor.open();
    editor.showTab(EditorTab::credentials);
    editor.type(QStringLiteral("password"), QStringLiteral("changed"));
    EXPECT_FALSE(editor.save());
    auto* message = editor.find<QLabel>(QStringLiteral("saveError"));
    EXPECT_TRUE(message->isVisible());
    // The message has to name the secret that could not be stored. On failure the full text is
    // printed.
    EXPECT_TRUE(message->text().contains(QStringLiteral("password"))) << message->text().toStdString();
    EXPECT_FALSE(editor.savedRecord);
    // The keyring has to be unlocked before its content can be looked at.
    keyring.unlock();
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::password), "kept");

    // Unlocked, the same editor saves.
    EXPECT_TRUE(editor.save());
    EXPECT_TRUE(editor.savedRecord);
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::password), "changed");
}

// Saves twice with a vault copy requested, the first time against a locked keyring. However far
// the first try got, there must be one entry at the end, not one for each try.
TEST(EditorSecrets, ARefusedVaultCopyIsRetriedIntoTheSameEntry)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    EditorDriver editor(connections, vault);
    editor.open();
    editor.type(QStringLiteral("name"), QStringLiteral("Mail"));
    editor.type(QStringLiteral("host"), QStringLiteral("mail.example"));
    editor.type(QStringLiteral("username"), QStringLiteral("postmaster"));
    editor.click(QStringLiteral("protocol.rdp"));
    editor.showTab(EditorTab::credentials);
    editor.setCheck(QStringLiteral("askCredentials"), false);
    editor.type(QStringLiteral("password"), QStringLiteral("mailpw"));
    editor.setCheck(QStringLiteral("saveToVault"), true);

    // Locked only after the form is filled in, so the failure comes from the save and not from
    // opening the editor.
    keyring.lock();
    EXPECT_FALSE(editor.save());
    EXPECT_TRUE(editor.find<QLabel>(QStringLiteral("saveError"))->isVisible());
    keyring.unlock();
    EXPECT_TRUE(editor.save());
    ASSERT_EQ(vault.items().size(), 1);
    // A typed connection name is used for the entry, in place of the user and host.
    EXPECT_EQ(vault.items().first().name, QStringLiteral("Mail"));
    EXPECT_EQ(keyringLookup(keyring, vault.items().first().secretAccount()), "mailpw");
    // The record must link to the entry that remained, not to one from the failed try.
    EXPECT_EQ(reloaded(editor.dialog->model().id())->vaultPasswordId, vault.items().first().id);
}

// Does for a key and for the answer to a command what the password test above does: ids without a
// vault entry show as missing and survive a save.
TEST(EditorSecrets, ADanglingKeyLinkOrAnswerShowsAsMissingAndTheOwnKeyIsKept)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    SSHConnection record = storedRecord(QStringLiteral("Keyed"));
    record.authType = SSHAuthType::privateKey;
    record.privateKeyPath = QStringLiteral("/home/u/.ssh/id_ed25519");
    // Both this id and the one in the answer below are new and random, so no entry in the empty
    // vault can match them.
    record.vaultKeyId = QUuid::createUuid();
    record.preCommand = QStringLiteral("sudo -i");
    record.onConnectAnswer = OnConnectAnswer::vault(QUuid::createUuid());
    ConnectionSecrets own;
    own.privateKey = QStringLiteral("own key text");
    connections.upsert(record, own);

    EditorDriver editor(connections, vault, record);
    editor.open();
    editor.showTab(EditorTab::credentials);
    EXPECT_EQ(editor.picker(QStringLiteral("keySource"))->currentText(), QStringLiteral("(missing)"));
    // The missing entry cannot supply a key, so the button for choosing the connection's own key
    // stays available.
    EXPECT_TRUE(editor.shown(QStringLiteral("chooseKey")));
    EXPECT_TRUE(editor.shown(QStringLiteral("missingKeyEntry")));
    EXPECT_EQ(editor.picker(QStringLiteral("onConnectAnswer"))->currentText(), QStringLiteral("(missing)"));
    ASSERT_TRUE(editor.save());
    // Nothing was edited, so the whole record must come back equal, including both ids that lead
    // nowhere.
    EXPECT_EQ(*reloaded(record.id), record);
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::privateKey), "own key text");
}
