// The application's own system authentication, as shipped: its check
// program found beside the running program, no PAM folder of its own, plain
// pam_start, run under pam_wrapper against a test service of pam_matrix.
// pam_wrapper is preloaded and reads its service folder when a process
// starts, and the check program inherits it with the environment; so the
// test runs again in a child process that starts that way, and there opens
// the locked application, unlocks it and reveals a vault secret by typing the
// password into the application's own fields.
#include "LaunchedApp.h"

#include "Core/AppLock.h"
#include "Core/UserDefaults.h"
#include "MainWindow/AppLockOverlay.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "support/RunCommand.h"
#include "support/VaultPromptUser.h"
#include "support/VaultWaits.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace vorel::test {
namespace {

const char* const childMarker = "VOREL_PAM_WRAPPER_CHILD";
const QString rightPassword = QStringLiteral("wrapped-pass-5");

void unlockAndReveal()
{
    // pam_wrapper is really in the way: the application's plain pam_start
    // reaches the test service, not the machine's.
    ASSERT_FALSE(qEnvironmentVariable("PAM_WRAPPER_RUNTIME_DIR").isEmpty());
    KeyringFixture keyring;
    UserDefaults::setValue(QString::fromLatin1(AppLock::settingKey), true);
    LaunchedApp app({});
    AppLockOverlay* overlay = app.window().lockOverlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->passwordField()->isVisible()) << "the lock says authentication is not set up";

    const auto unlockWith = [&](const QString& password) {
        QTest::keyClicks(overlay->passwordField(), password);
        QTest::keyClick(overlay->passwordField(), Qt::Key_Return);
        return waitFor([&] { return !overlay->isAuthenticating(); });
    };
    ASSERT_TRUE(unlockWith(QStringLiteral("wrapped-pass-6")));
    EXPECT_TRUE(app.window().lockOverlay());
    EXPECT_EQ(overlay->messageLabel()->text(), QStringLiteral("Incorrect password."));
    ASSERT_TRUE(unlockWith(rightPassword));
    EXPECT_TRUE(waitFor([&] { return !app.window().lockOverlay(); }));

    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("wrapped");
    ASSERT_TRUE(upsertAndWait(app.vault(), item, QStringLiteral("hunter2")).done);
    std::optional<VaultRevealResult> revealed;
    app.vault().revealSecret(item, QStringLiteral("reveal “wrapped”"), false, nullptr,
                             [&](const VaultRevealResult& r) { revealed = r; });
    ASSERT_TRUE(waitFor([] { return VaultPromptUser::dialog() != nullptr; }));
    QDialog* dialog = VaultPromptUser::dialog();
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("reason"))->text(),
              QStringLiteral("Vorel is trying to reveal “wrapped”."));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("password"));
    // Typed only once the dialog holds the keyboard, as a person would: the
    // window system activates it a turn after it shows, and until then the
    // keys would belong to the main window behind it.
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, rightPassword);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return revealed.has_value(); }));
    EXPECT_EQ(revealed->secret, QStringLiteral("hunter2"));
}

TEST(SystemAuthentication, TheShippedAuthenticatorRunsUnderPamWrapper)
{
    if (qEnvironmentVariableIsSet(childMarker)) {
        unlockAndReveal();
        return;
    }
    PamTestService service(rightPassword.toStdString());
    CommandOptions options;
    options.environment = service.wrapperEnvironment();
    options.environment.emplace_back(childMarker, "1");
    options.timeout = std::chrono::seconds(180);
    const CommandResult run =
        runCommand({"/proc/self/exe", "--gtest_filter=SystemAuthentication.TheShippedAuthenticatorRunsUnderPamWrapper"},
                   options);
    EXPECT_TRUE(run.succeeded()) << run.output << run.errors;
    // The child really ran the test rather than filtering it away.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

} // namespace
} // namespace vorel::test
