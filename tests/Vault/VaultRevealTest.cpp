// Using a secret: the application's own password dialog, checked by PAM
// against a test service, the grace period, refusals, a computer where
// authentication is not set up, and a keyring that is locked.
#include "Core/SystemAuthenticator.h"
#include "Core/UserDefaults.h"
#include "Vault/SecretClipboard.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "support/VaultPromptUser.h"
#include "support/VaultWaits.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'765'000'000, QTimeZone::utc());

struct RevealWorld {
    RevealWorld() : pam(QString::fromStdString(service.folder()))
    {
        vault.setClock([this] { return clock; });
        vault.setAuthenticator(&prompt);
        item.id = QUuid::createUuid();
        item.name = QStringLiteral("db “prod”");
        EXPECT_TRUE(upsertAndWait(vault, item, QStringLiteral("hunter2")).done);
    }

    // Asks for the secret and lets the user answer with `answer` (nothing: no prompt expected).
    VaultRevealResult reveal(const std::function<void()>& answer, bool allowGrace = true)
    {
        std::optional<VaultRevealResult> result;
        vault.revealSecret(item, QStringLiteral("reveal “%1”").arg(item.name), allowGrace, nullptr,
                           [&](const VaultRevealResult& r) { result = r; });
        EXPECT_FALSE(result) << "answered inside the call";
        if (answer) answer();
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result.value_or(VaultRevealResult::cancel());
    }

    KeyringFixture keyring;
    PamTestService service;
    SystemAuthenticator pam;
    VaultAuthenticationPrompt prompt{pam, [] { return nullptr; }};
    VaultStore vault;
    QDateTime clock = t0;
    VaultItem item;
    VaultPromptUser user;
};

} // namespace

TEST(VaultReveal, TheGracePeriodIsHonouredAndRenewedByEveryUse)
{
    RevealWorld w;
    const QString password = QString::fromStdString(w.service.password());
    UserDefaults::setValue("vorel.vaultAuthGrace", 300);

    // The first reveal of the run always asks.
    const VaultRevealResult first = w.reveal([&] { w.user.types(password, "reveal “db “prod””"); });
    ASSERT_TRUE(first.hasSecret());
    EXPECT_EQ(first.secret, QStringLiteral("hunter2"));
    EXPECT_EQ(w.vault.lastAuthAt(), t0);

    // Within 300 seconds of the last use: no prompt, and the use renews it.
    w.clock = t0.addSecs(200);
    EXPECT_TRUE(w.reveal({}).hasSecret());
    w.clock = t0.addSecs(400);
    EXPECT_TRUE(w.reveal({}).hasSecret());
    EXPECT_EQ(w.vault.lastAuthAt(), t0.addSecs(400));
    EXPECT_EQ(w.user.prompts, 1);

    // A caller that refuses the grace period is always asked; its success counts for the others.
    w.clock = t0.addSecs(450);
    EXPECT_TRUE(w.reveal([&] { w.user.types(password); }, false).hasSecret());
    EXPECT_EQ(w.vault.lastAuthAt(), t0.addSecs(450));

    // More than 300 seconds after the last use: asked again.
    w.clock = t0.addSecs(751);
    EXPECT_TRUE(w.reveal([&] { w.user.types(password); }).hasSecret());
    EXPECT_EQ(w.user.prompts, 3);

    // -1: any earlier authentication of this run; 0: every time.
    UserDefaults::setValue("vorel.vaultAuthGrace", -1);
    w.clock = t0.addDays(3);
    EXPECT_TRUE(w.reveal({}).hasSecret());
    UserDefaults::setValue("vorel.vaultAuthGrace", 0);
    EXPECT_TRUE(w.reveal([&] { w.user.types(password); }).hasSecret());
    EXPECT_EQ(w.user.prompts, 4);
    // Every use marks the entry used, at most once a minute.
    spinUntil([&] { return w.vault.item(w.item.id)->lastUsedAt == w.clock; });
    EXPECT_EQ(w.vault.item(w.item.id)->lastUsedAt, t0.addDays(3));
}

TEST(VaultReveal, RefusalAndAComputerWithoutAuthenticationGiveCancelled)
{
    RevealWorld w;
    // A wrong password may be typed again; Cancel then refuses.
    const VaultRevealResult refused = w.reveal([&] {
        w.user.types(QStringLiteral("wrong"));
        ASSERT_TRUE(spinUntil([] {
            QDialog* dialog = VaultPromptUser::dialog();
            return dialog && dialog->findChild<QLabel*>("error")->isVisible();
        }));
        w.user.cancels();
    });
    EXPECT_TRUE(refused.cancelled());
    EXPECT_TRUE(refused.secret.isEmpty());
    EXPECT_FALSE(w.vault.lastAuthAt());

    // A copy whose prompt is cancelled leaves the clipboard alone.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    std::optional<VaultRevealResult> copied;
    w.vault.copySecret(w.item, nullptr, [&](const VaultRevealResult& r) { copied = r; });
    w.user.cancels();
    ASSERT_TRUE(spinUntil([&] { return copied.has_value(); }));
    EXPECT_TRUE(copied->cancelled());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

    // No PAM service for Vorel: the alert, then cancelled, on every reveal.
    w.service.removeService();
    for (int i = 0; i < 2; ++i) {
        const VaultRevealResult unavailable = w.reveal([&] {
            ASSERT_TRUE(spinUntil([] { return shownWindow<QMessageBox>("CannotUnlockVaultAlert") != nullptr; }));
            QMessageBox* alert = shownWindow<QMessageBox>("CannotUnlockVaultAlert");
            EXPECT_EQ(alert->text(), QStringLiteral("Can't unlock the vault"));
            EXPECT_EQ(alert->informativeText(),
                      QStringLiteral("Vorel can't check your password on this computer: system authentication is "
                                     "not set up for Vorel."));
            alert->button(QMessageBox::Ok)->click();
        });
        EXPECT_TRUE(unavailable.cancelled());
    }
    EXPECT_FALSE(w.vault.lastAuthAt());
}

TEST(VaultReveal, ALockedKeyringSaysSoAfterItsOwnPromptAndNeverGivesAnEmptySecret)
{
    RevealWorld w;
    const QString password = QString::fromStdString(w.service.password());
    w.keyring.countPrompts();
    w.keyring.lock();

    // Dismissed (no prompter on the test bus), as a user who cancels it.
    const VaultRevealResult locked = w.reveal([&] { w.user.types(password); });
    EXPECT_TRUE(locked.failed());
    EXPECT_TRUE(locked.secret.isEmpty());
    EXPECT_EQ(locked.message, QStringLiteral("The keyring is locked, so the secret of “db “prod”” could not be read."));
    EXPECT_EQ(w.keyring.promptCount(), 1);
    EXPECT_EQ(w.vault.lastAuthAt(), t0); // the owner was authenticated all the same
    EXPECT_FALSE(w.vault.item(w.item.id)->lastUsedAt);

    // The keyring unlocked: the same reveal gives the secret, within the grace period.
    w.keyring.unlock();
    EXPECT_EQ(w.reveal({}).secret, QStringLiteral("hunter2"));
    EXPECT_EQ(w.keyring.promptCount(), 1);

    // An entry without a secret is an error too, never an empty secret.
    VaultItem empty;
    empty.id = QUuid::createUuid();
    empty.name = QStringLiteral("no secret");
    upsertAndWait(w.vault, empty, QString());
    w.item = empty;
    const VaultRevealResult missing = w.reveal({});
    EXPECT_TRUE(missing.failed());
    EXPECT_EQ(missing.message, QStringLiteral("The keyring holds no secret for “no secret”."));
}

TEST(VaultReveal, CancelWhileACheckHangsRefusesAtOnceAndEndsTheCheck)
{
    RevealWorld w;
    const QString password = QString::fromStdString(w.service.password());
    w.service.stall(true);
    QPointer<QDialog> stuckDialog;
    const VaultRevealResult cancelled = w.reveal([&] {
        w.user.types(password);
        ASSERT_TRUE(spinUntil([&] { return w.service.sleepingModules().size() == 1; }));
        stuckDialog = VaultPromptUser::dialog();
        ASSERT_TRUE(stuckDialog);
        EXPECT_FALSE(stuckDialog->findChild<QLineEdit*>("password")->isEnabled());
        // Cancel works although the check has not come back.
        stuckDialog->findChild<QPushButton*>("cancel")->click();
    });
    EXPECT_TRUE(cancelled.cancelled());
    EXPECT_TRUE(spinUntil([&] { return !stuckDialog; }));
    EXPECT_FALSE(w.vault.lastAuthAt());
    // The hanging check is killed, not left behind.
    EXPECT_TRUE(spinUntil([] { return PamTestService::checkProcesses().empty(); }));

    // The next reveal is checked as ever.
    w.service.stall(false);
    const VaultRevealResult next = w.reveal([&] { w.user.types(password); }, false);
    EXPECT_EQ(next.secret, QStringLiteral("hunter2"));
}
