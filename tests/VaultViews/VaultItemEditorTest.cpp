// The entry editor against the real vault store on a private keyring.
#include "Core/Keychain.h"
#include "Vault/TOTP.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/VaultItemEditor.h"
#include "support/KeyringFixture.h"
#include "support/SpinUntil.h"
#include "support/SshKeyPair.h"
#include "support/TextFiles.h"
#include "support/VaultWaits.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// A private keyring with a vault store over it, in that order so the keyring outlives the store.
// The helpers read back what was really stored, bypassing the editor.
struct EditorWorld {
    // A secret that cannot be found gives an empty optional, which keeps it distinct from one
    // stored as empty text.
    std::optional<QString> storedSecret(const QUuid& id)
    {
        const KeychainRead read = vault.readSecret(id);
        return read.found() ? std::optional<QString>(read.value) : std::nullopt;
    }
    // Returns the current code made from the stored seed, not the seed itself, so callers compare
    // it with a code they compute.
    std::optional<QString> storedSeed(const QUuid& id)
    {
        // Two layers: the outer one tells whether the callback has run, the inner one whether
        // there was a code. If the wait runs out, the outer one is empty and the result is empty
        // as well.
        std::optional<std::optional<TOTP::Code>> code;
        vault.currentTOTP(id, nullptr, [&](std::optional<TOTP::Code> c) { code = c; });
        spinUntil([&] { return code.has_value(); });
        return code && *code ? std::optional<QString>((*code)->digits) : std::nullopt;
    }
    // Saves and waits until the sheet closed or said why it did not.
    bool saveAndWait(VaultItemEditor& editor)
    {
        // Saving may finish after this call returns. A refused save also ends the saving state, so
        // the dialog's result is what tells success from failure.
        editor.save();
        spinUntil([&] { return !editor.saving(); });
        return editor.result() == QDialog::Accepted;
    }

    KeyringFixture keyring;
    VaultStore vault;
};

} // namespace

TEST(VaultItemEditor, SaveIsEnabledByNameAndSecretForNewEntriesAndByNameAloneWhenEditing)
{
    EditorWorld w;
    VaultItemEditor fresh(w.vault, std::nullopt, VaultKind::password, QStringLiteral("  "));
    EXPECT_EQ(fresh.group(), QStringLiteral("General")); // a blank proposal
    EXPECT_FALSE(fresh.saveButton()->isEnabled());
    // The secret is still empty here, so the button stays off for that reason; once a secret is
    // typed, the same three spaces are enough, and they are stored untrimmed.
    fresh.nameField()->setText(QStringLiteral("   ")); // spaces count as a name
    EXPECT_FALSE(fresh.saveButton()->isEnabled());
    fresh.secretField()->setText(QStringLiteral("s"));
    EXPECT_TRUE(fresh.saveButton()->isEnabled());
    ASSERT_TRUE(w.saveAndWait(fresh));
    ASSERT_EQ(w.vault.items().size(), 1);
    EXPECT_EQ(w.vault.items()[0].name, QStringLiteral("   "));

    // The kind passed here differs from the entry's on purpose: when an existing entry is edited,
    // its own kind wins over the proposal.
    VaultItemEditor editing(w.vault, w.vault.items()[0], VaultKind::note, QString());
    EXPECT_EQ(editing.kind(), VaultKind::password);
    EXPECT_TRUE(editing.secretField()->text().isEmpty()); // the stored secret is never read
    // An empty secret does not disable the button when editing, because it means that the stored
    // one is kept.
    EXPECT_TRUE(editing.saveButton()->isEnabled());
    editing.nameField()->clear();
    EXPECT_FALSE(editing.saveButton()->isEnabled());
}

// Renames a key without touching its secret field, then compares the stored entry with the copy
// taken before.
TEST(VaultItemEditor, EditingWithAnEmptySecretKeepsSecretDateAndPublicKey)
{
    EditorWorld w;
    VaultItem key;
    key.id = QUuid::createUuid();
    key.kind = VaultKind::sshKey;
    key.name = QStringLiteral("deploy");
    key.publicKey = QStringLiteral("ssh-ed25519 AAAA deploy");
    ASSERT_TRUE(upsertAndWait(w.vault, key, QStringLiteral("PRIVATE KEY text")).done);
    const VaultItem stored = *w.vault.item(key.id);

    VaultItemEditor editor(w.vault, stored, VaultKind::password, QString());
    editor.nameField()->setText(QStringLiteral("deploy 2"));
    ASSERT_TRUE(w.saveAndWait(editor));
    const VaultItem after = *w.vault.item(key.id);
    EXPECT_EQ(after.name, QStringLiteral("deploy 2"));
    EXPECT_EQ(after.publicKey, stored.publicKey);
    // The date follows the secret, so a new name must leave it alone; otherwise rotation reminders
    // would start over.
    EXPECT_EQ(after.updatedAt, stored.updatedAt);
    // Read from the keyring, since the entry's fields would look right even if the empty field had
    // overwritten the secret.
    EXPECT_EQ(w.storedSecret(key.id), QStringLiteral("PRIVATE KEY text"));
}

// Imports key files generated on the spot, covering a refused file, a plain key, a
// passphrase-protected key and one in the older PEM format.
TEST(VaultItemEditor, AKeyFileFillsNameAndSecretAndItsPublicLineCarriesTheFileName)
{
    EditorWorld w;
    QTemporaryDir dir;
    const SshKeyPair pair = SshKeyPair::generate(dir.path().toStdString(), "ed25519", "id_ed25519");
    const SshKeyPair protectedPair =
        SshKeyPair::generate(dir.path().toStdString(), "ed25519", "id_locked", "passphrase");
    const SshKeyPair pem = SshKeyPair::generate(dir.path().toStdString(), "rsa", "id_pem", {}, 0, "PEM");

    VaultItemEditor editor(w.vault, std::nullopt, VaultKind::sshKey, QStringLiteral("Keys"));
    // A public key file is refused and changes nothing.
    EXPECT_FALSE(editor.importKeyFileFrom(QString::fromStdString(pair.publicPath)));
    // The name and secret are checked to be empty as well, so a refused file leaves no half-filled
    // form.
    EXPECT_EQ(editor.keyError(), QStringLiteral("That file doesn't look like a private key."));
    EXPECT_TRUE(editor.nameField()->text().isEmpty());
    EXPECT_TRUE(editor.secret().isEmpty());

    ASSERT_TRUE(editor.importKeyFileFrom(QString::fromStdString(pair.privatePath)));
    // The same editor is used after the refusal, so a successful import has to clear the earlier
    // error.
    EXPECT_FALSE(editor.keyError());
    EXPECT_EQ(editor.nameField()->text(), QStringLiteral("id_ed25519"));
    EXPECT_EQ(editor.secret(), QString::fromStdString(readTextFile(pair.privatePath)));
    EXPECT_EQ(editor.keyFileName(), QStringLiteral("id_ed25519"));
    // Changing the name before saving separates two things that were equal until now: the public
    // line below still ends in id_ed25519, so its comment comes from the file and not from the
    // entry's name.
    editor.nameField()->setText(QStringLiteral("deploy key — prod"));
    ASSERT_TRUE(w.saveAndWait(editor));
    const VaultItem saved = *w.vault.item(editor.entryId());
    EXPECT_EQ(saved.kind, VaultKind::sshKey);
    EXPECT_EQ(saved.group, QStringLiteral("Keys"));
    EXPECT_EQ(saved.publicKey, QString::fromStdString(pair.publicLine) + QStringLiteral(" id_ed25519"));
    EXPECT_EQ(w.storedSecret(saved.id), QString::fromStdString(readTextFile(pair.privatePath)));

    // A name already typed stays; a passphrase-protected key still gets its line;
    // an older PEM key is kept as the secret with no line.
    const std::pair<SshKeyPair, QString> others[] = {{protectedPair, QString::fromStdString(protectedPair.publicLine) + " id_locked"},
                                                     {pem, QString()}};
    // The OpenSSH format keeps the public half readable without the passphrase, which is why the
    // protected key has a line to expect. For the PEM key the expected line is empty, and the
    // import and save must still succeed.
    for (const auto& [keys, line] : others) {
        VaultItemEditor other(w.vault, std::nullopt, VaultKind::sshKey, QString());
        other.nameField()->setText(QStringLiteral("typed"));
        ASSERT_TRUE(other.importKeyFileFrom(QString::fromStdString(keys.privatePath)));
        EXPECT_EQ(other.nameField()->text(), QStringLiteral("typed"));
        ASSERT_TRUE(w.saveAndWait(other));
        EXPECT_EQ(w.vault.item(other.entryId())->publicKey, line) << keys.privatePath;
    }
}

// One editor goes through a failed save and a successful one, to show that a failure loses nothing
// and a retry makes no second entry.
TEST(VaultItemEditor, ARefusingKeyringKeepsTheSheetOpenAndRetryingStoresTheSameEntry)
{
    EditorWorld w;
    VaultItemEditor editor(w.vault, std::nullopt, VaultKind::apiKey, QString());
    editor.show();
    editor.nameField()->setText(QStringLiteral("stripe"));
    editor.urlField()->setText(QStringLiteral("api.stripe.com"));
    editor.secretField()->setText(QStringLiteral("sk_live_1"));
    editor.totpField()->setText(QStringLiteral("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&issuer=x"));

    // Locked after the form is filled, so it is the write that fails and not the check of the
    // fields.
    w.keyring.lock();
    EXPECT_FALSE(w.saveAndWait(editor));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(editor.saveError().contains(QStringLiteral("“stripe”"))) << editor.saveError().toStdString();
    // The entry must not be listed when its secret could not be stored.
    EXPECT_TRUE(w.vault.items().isEmpty());
    EXPECT_EQ(editor.secretField()->text(), QStringLiteral("sk_live_1")); // nothing typed is lost

    w.keyring.unlock();
    // Connected after the failed attempt, so the count covers the retry alone and must end at
    // exactly one.
    int saved = 0;
    QObject::connect(&editor, &VaultItemEditor::saved, [&] { ++saved; });
    ASSERT_TRUE(w.saveAndWait(editor));
    EXPECT_FALSE(editor.isVisible());
    ASSERT_EQ(w.vault.items().size(), 1);
    // The editor keeps one id for its whole life, so both attempts were for the same entry.
    EXPECT_EQ(w.vault.items()[0].id, editor.entryId());
    EXPECT_TRUE(w.vault.items()[0].hasTOTP);
    EXPECT_EQ(w.storedSeed(editor.entryId()), TOTP::code("JBFHX9CSUMMI2IFV", QDateTime::currentDateTimeUtc())->digits);
    EXPECT_EQ(saved, 1);
}

TEST(VaultItemEditor, AnInvalidSetupKeyBlocksSavingUntilCleared)
{
    EditorWorld w;
    VaultItemEditor editor(w.vault, std::nullopt, VaultKind::password, QString());
    editor.nameField()->setText(QStringLiteral("mail"));
    editor.secretField()->setText(QStringLiteral("pw"));
    editor.totpField()->setText(QStringLiteral("not base32 !"));
    // The wrong setup key stops the whole save: the name and secret are valid, yet no entry is
    // stored without its codes.
    EXPECT_FALSE(w.saveAndWait(editor));
    EXPECT_EQ(editor.totpError(), QStringLiteral("That doesn't look like a 2FA setup key."));
    EXPECT_TRUE(w.vault.items().isEmpty());

    editor.totpField()->setText(QStringLiteral("   ")); // blank: ignored
    // Spaces alone count as no setup key, so the entry is saved without a seed.
    ASSERT_TRUE(w.saveAndWait(editor));
    EXPECT_FALSE(w.vault.items()[0].hasTOTP);
}

TEST(VaultItemEditor, ALinkAskingForCodesVorelCannotMakeSaysWhyAndSavesNoSeed)
{
    EditorWorld w;
    VaultItemEditor editor(w.vault, std::nullopt, VaultKind::password, QString());
    editor.nameField()->setText(QStringLiteral("bank"));
    editor.secretField()->setText(QStringLiteral("pw"));
    // Each link carries a well-formed secret and departs from the supported kind in one respect,
    // so its message can name that respect. The last has an unknown type and gets the general
    // sentence instead.
    const std::pair<const char*, const char*> cases[] = {
        {"otpauth://totp/Bank?secret=JBFHX9CSUMMI2IFV&digits=8",
         "This link asks for 8-digit codes, but Vorel makes 6-digit codes only."},
        {"otpauth://totp/Bank?secret=JBFHX9CSUMMI2IFV&period=60",
         "This link asks for codes that change every 60 seconds, but Vorel's change every 30 seconds only."},
        {"otpauth://totp/Bank?secret=JBFHX9CSUMMI2IFV&algorithm=SHA256",
         "This link asks for SHA256 codes, but Vorel makes SHA-1 codes only."},
        {"otpauth://hotp/Bank?secret=JBFHX9CSUMMI2IFV&counter=0",
         "This link is for counter-based codes, but Vorel makes time-based codes only."},
        {"otpauth://steam/Bank?secret=JBFHX9CSUMMI2IFV", "That doesn't look like a 2FA setup key."},
    };
    // The same editor takes each link in turn, so every refusal must leave it usable and replace
    // the previous message.
    for (const auto& [link, sentence] : cases) {
        editor.totpField()->setText(QString::fromUtf8(link));
        EXPECT_FALSE(w.saveAndWait(editor)) << link;
        EXPECT_EQ(editor.totpError(), QString::fromUtf8(sentence));
        EXPECT_TRUE(w.vault.items().isEmpty());
    }

    // The same link asking for the codes Vorel makes is taken as before.
    editor.totpField()->setText(QStringLiteral("otpauth://totp/Bank?secret=JBFHX9CSUMMI2IFV&digits=6&period=30&algorithm=SHA1"));
    ASSERT_TRUE(w.saveAndWait(editor));
    ASSERT_EQ(w.vault.items().size(), 1);
    EXPECT_TRUE(w.vault.items()[0].hasTOTP);
    EXPECT_EQ(keychainRead(w.vault.items()[0].totpAccount()).value, QStringLiteral("JBFHX9CSUMMI2IFV")); // the seed alone
}

TEST(VaultItemEditor, GroupChoicesAndTheGenerator)
{
    EditorWorld w;
    w.vault.createGroup(QStringLiteral("PTT/DATA CENTER"));
    VaultItemEditor editor(w.vault, std::nullopt, VaultKind::password, QStringLiteral("Elsewhere"));
    const QStringList options = editor.groupOptions();
    // The general group leads the list. The proposed group does not exist in the vault, yet it is
    // added at the end so that the picker can show the current choice.
    EXPECT_EQ(options.first(), QStringLiteral("General"));
    EXPECT_TRUE(options.contains(QStringLiteral("PTT/DATA CENTER")));
    EXPECT_EQ(options.last(), QStringLiteral("Elsewhere")); // the current group is always offered
    EXPECT_EQ(editor.groupPicker()->currentData().toString(), QStringLiteral("Elsewhere"));
    // A label is the last part of the path, indented by three spaces for the one level above it. A
    // doubled slash stands for a slash within a name, so SYS//NET is a single top-level group and
    // gets no indent.
    EXPECT_EQ(VaultItemEditor::groupLabel(QStringLiteral("PTT/DATA CENTER")), QStringLiteral("   DATA CENTER"));
    EXPECT_EQ(VaultItemEditor::groupLabel(QStringLiteral("SYS//NET")), QStringLiteral("SYS/NET"));

    EXPECT_FALSE(editor.showSecret());
    // The starting length is 20. Generating also makes the secret visible, so the user can see
    // what was produced.
    editor.generate(editor.generatorLength());
    EXPECT_EQ(editor.secret().size(), 20);
    EXPECT_TRUE(editor.showSecret());
    EXPECT_EQ(editor.secretField()->echoMode(), QLineEdit::Normal);
    editor.generate(32);
    // Asks for the length again instead of repeating 32: the editor must have remembered the last
    // one used.
    editor.generate(editor.generatorLength());
    EXPECT_EQ(editor.secret().size(), 32);
}

TEST(VaultItemEditor, CancelLeavesTheStoreUnchanged)
{
    EditorWorld w;
    VaultItemEditor editor(w.vault, std::nullopt, VaultKind::note, QString());
    editor.nameField()->setText(QStringLiteral("codes"));
    // A note is typed into the multi-line editor, not the single-line secret field.
    editor.secretEditor()->setPlainText(QStringLiteral("1234\n5678"));
    editor.cancelButton()->click();
    EXPECT_EQ(editor.result(), QDialog::Rejected);
    // Both a name and a secret were filled in, so the entry could have been saved; cancelling must
    // still store nothing.
    EXPECT_TRUE(w.vault.items().isEmpty());
}
