// Key files chosen in the credentials tab are checked before they are kept.
#include "EditorDriver.h"

#include "Editor/PrivateKeyFile.h"
#include "support/VaultWaits.h"
#include "support/SshKeyPair.h"
#include "support/TestEnvironment.h"

#include <QFile>

using namespace vorel;
using namespace vorel::test;

namespace {

// Returns the path of a new file in the folder holding exactly these bytes. The QFile goes out of
// scope on return, which flushes and closes it, so a caller can read the complete content at once.
// A failed open is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value.
QString writeFile(const std::string& folder, const char* name, const QByteArray& bytes)
{
    const QString path = QString::fromStdString(folder) + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

// Runs readPrivateKeyFile over accepted keys and then over a table of refusals, each tied to a
// part of the message the user would see. The keys are generated for each run, so none is stored
// in the source.
TEST(KeyFiles, OnlyUnencryptedSupportedPrivateKeysUpTo64KiBAreTaken)
{
    const std::string folder = makeTempDir("keys");
    const SshKeyPair ed25519 = SshKeyPair::generate(folder, "ed25519", "id_ed");
    const SshKeyPair ecdsa = SshKeyPair::generate(folder, "ecdsa", "id_ec");
    const SshKeyPair locked = SshKeyPair::generate(folder, "ed25519", "id_locked", "passphrase");
    const SshKeyPair rsa = SshKeyPair::generate(folder, "rsa", "id_rsa");
    QFile edFile(QString::fromStdString(ed25519.privatePath));
    ASSERT_TRUE(edFile.open(QIODevice::ReadOnly));
    const QByteArray edText = edFile.readAll();

    for (const char* good : {ed25519.privatePath.c_str(), ecdsa.privatePath.c_str()}) {
        SCOPED_TRACE(good);
        EXPECT_NO_THROW(readPrivateKeyFile(QString::fromUtf8(good)));
    }
    // The text comes back as it is in the file, including the line ending after the last line;
    // nothing is trimmed or rewritten.
    EXPECT_EQ(readPrivateKeyFile(QString::fromStdString(ed25519.privatePath)), QString::fromUtf8(edText));

    // A valid key followed by as many newlines as the limit allows in bytes exceeds that limit by
    // exactly the length of the key. Since the content starts with an acceptable key, size is what
    // sets this case apart.
    QByteArray padded = edText;
    padded.append(QByteArray(maximumKeyFileSize, '\n'));
    struct Case {
        QString path;
        const char* message;
    };
    // Unreadable content, a missing file and a folder share one message prefix, and only that
    // prefix is compared because what follows it differs. The binary case gives its length, 7,
    // explicitly: its third byte is zero, so a plain C string would end after two bytes.
    const Case refused[] = {
        {QString::fromStdString(ed25519.publicPath), "This is a public key."},
        {QString::fromStdString(locked.privatePath), "Passphrase-protected"},
        {QString::fromStdString(rsa.privatePath), "Unsupported key type"},
        {writeFile(folder, "big", padded), "larger than 64 KiB"},
        {writeFile(folder, "binary", QByteArray("\xff\xfe\x00\x89PNG", 7)), "Couldn't read key file: "},
        {writeFile(folder, "notes.txt", "just some text\n"), "invalid OpenSSH format"},
        {QString::fromStdString(folder) + QStringLiteral("/absent"), "Couldn't read key file: "},
        {QString::fromStdString(folder), "Couldn't read key file: "},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        try {
            readPrivateKeyFile(c.path);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "taken";
        } catch (const PrivateKeyFileError& error) {
            EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.message)))
                << error.localizedDescription().toStdString();
        }
    }
}

// Follows one connection through two editors: a key file is picked and saved, then a vault key
// takes its place. The second half depends on the record and the stored key text left by the
// first.
TEST(KeyFiles, TheKeyPanelFillsTheKeyAndARefusedFileKeepsTheEarlierOne)
{
    KeyringFixture keyring;
    ConnectionStore connections;
    VaultStore vault;
    const std::string folder = makeTempDir("keys");
    const SshKeyPair good = SshKeyPair::generate(folder, "ed25519", "id_good");
    const QString goodPath = QString::fromStdString(good.privatePath);

    EditorDriver editor(connections, vault);
    editor.open();
    editor.type(QStringLiteral("host"), QStringLiteral("k.example"));
    editor.type(QStringLiteral("username"), QStringLiteral("k"));
    editor.showTab(EditorTab::credentials);
    editor.click(QStringLiteral("method.privateKey"));
    EXPECT_TRUE(editor.shown(QStringLiteral("keyBlock")));
    EXPECT_FALSE(editor.shown(QStringLiteral("keySource"))); // no SSH keys in the vault
    editor.answerPanel(QStringLiteral("chooseKey"), QStringLiteral("keyPanel"), goodPath);
    EXPECT_EQ(editor.find<QLabel>(QStringLiteral("keyFileName"))->text(), QStringLiteral("id_good"));
    EXPECT_FALSE(editor.shown(QStringLiteral("keyError")));

    // The public half of the same pair is refused. The error appears, but the earlier choice stays
    // in the model, so the save below still succeeds with id_good.
    editor.answerPanel(QStringLiteral("chooseKey"), QStringLiteral("keyPanel"), QString::fromStdString(good.publicPath));
    EXPECT_TRUE(editor.shown(QStringLiteral("keyError")));
    EXPECT_EQ(editor.find<QLabel>(QStringLiteral("keyFileName"))->text(), QStringLiteral("id_good"));

    ASSERT_TRUE(editor.save());
    // A copy of the record as first saved. It does not follow later saves, which is why the checks
    // at the end call reloaded again.
    const SSHConnection record = *reloaded(editor.dialog->model().id());
    EXPECT_EQ(record.authType, SSHAuthType::privateKey);
    EXPECT_EQ(record.privateKeyPath, goodPath);
    // The record holds just the path; the key text is kept separately in the keyring and must
    // equal the file byte for byte.
    QFile file(goodPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::privateKey), file.readAll().toStdString());

    // Linking a vault key keeps the path, drops the stored key text.
    VaultItem key;
    key.id = QUuid::createUuid();
    key.name = QStringLiteral("Deploy key");
    key.kind = VaultKind::sshKey;
    // The vault has to hold an SSH key before the next editor opens, because the keySource picker
    // stays hidden without one, as checked above.
    upsertAndWait(vault, key, QStringLiteral("vault key text"));
    EditorDriver linked(connections, vault, record);
    linked.open();
    linked.showTab(EditorTab::credentials);
    linked.choose(QStringLiteral("keySource"), QStringLiteral("Deploy key"));
    // With a vault key selected, the button for picking a file is hidden, so the two sources are
    // not offered together.
    EXPECT_FALSE(linked.shown(QStringLiteral("chooseKey")));
    ASSERT_TRUE(linked.save());
    EXPECT_EQ(reloaded(record.id)->vaultKeyId, key.id);
    EXPECT_EQ(reloaded(record.id)->privateKeyPath, goodPath);
    EXPECT_EQ(connectionSecret(keyring, record.id, SecretField::privateKey), "");
}
