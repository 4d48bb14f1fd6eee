// The server's password questions reach the main window's sheet from the real
// SSH service of a tab opened in the running application, against an sshd
// that takes passwords only and with no password stored for the connection.
#include "LaunchedApp.h"

#include "MainWindow/SSHPasswordPrompt.h"
#include "SessionArea/TabChip.h"
#include "support/KeyringFixture.h"
#include "support/SshdFixture.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

constexpr char rightPassword[] = "sheet-right-7";

SshdOptions passwordOnly()
{
    SshdOptions options;
    options.password = rightPassword;
    options.config = {"AuthenticationMethods password"};
    return options;
}

QString headlineFor(const QString& user) { return QStringLiteral("Password for %1@127.0.0.1").arg(user); }

// The sheet on screen once the one before it (if any) has gone.
SSHPasswordPrompt* shownSheet(MainWindow& window)
{
    SSHPasswordPrompt* sheet = window.serverPrompt();
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

TabChip* chipTitled(TerminalContainerView& area, const QString& title)
{
    for (TabChip* chip : area.chips())
        if (chip->titleLabel()->text() == title) return chip;
    return nullptr;
}

TEST(ServerPasswordSheet, AWrongAnswerBringsTheNextQuestionWithAnEmptyFieldAndTheRightOneSignsIn)
{
    KeyringFixture keyring;
    SshdFixture sshd(passwordOnly());
    TrustingUser user;
    const SSHConnection server = savedServer(QStringLiteral("asks"), sshd.port(), sshd.userName(), SSHAuthType::password);
    LaunchedApp app({server});
    ASSERT_NO_FATAL_FAILURE(app.doubleClickRow(server.id));
    const auto session = app.sessionOf(server.id);
    ASSERT_TRUE(session);

    ASSERT_TRUE(waitFor([&] { return shownSheet(app.window()); })) << sshd.log();
    QPointer<SSHPasswordPrompt> first = shownSheet(app.window());
    EXPECT_EQ(first->headline()->text(), headlineFor(QString::fromStdString(sshd.userName())));
    EXPECT_TRUE(session->state().is(SSHConnectionState::Case::connecting));
    QTest::keyClicks(first->passwordField(), QStringLiteral("sheet-wrong-3"));
    first->connectButton()->click();

    // The server refuses it; the service asks again, and a fresh sheet with
    // an empty field replaces the answered one.
    ASSERT_TRUE(waitFor([&] { return !first && shownSheet(app.window()); })) << sshd.log();
    QPointer<SSHPasswordPrompt> second = shownSheet(app.window());
    EXPECT_EQ(second->headline()->text(), headlineFor(QString::fromStdString(sshd.userName())));
    EXPECT_TRUE(second->passwordField()->text().isEmpty());
    EXPECT_FALSE(second->connectButton()->isEnabled());
    QTest::keyClicks(second->passwordField(), QString::fromLatin1(rightPassword));
    QTest::keyClick(second->passwordField(), Qt::Key_Return);

    ASSERT_TRUE(waitFor([&] { return session->state().is(SSHConnectionState::Case::connected); }))
        << session->lastErrorMessage().value_or(QString()).toStdString() << "\n" << sshd.log();
    EXPECT_TRUE(waitFor([&] { return !second; }));
    EXPECT_FALSE(app.window().serverPrompt());
    EXPECT_EQ(app.state().pendingPasswordQuestions(), 0);
    // Neither typed password ever reaches the terminal.
    const QString screen = screenText(*TerminalViewRegistry::view(session->id()));
    EXPECT_FALSE(screen.contains(QStringLiteral("sheet-wrong-3")));
    EXPECT_FALSE(screen.contains(QString::fromLatin1(rightPassword)));
}

TEST(ServerPasswordSheet, ClosingTheTabWhoseQuestionIsShowingClosesItsSheetAndTheOtherTabAsksNext)
{
    KeyringFixture keyring;
    SshdFixture sshd(passwordOnly());
    TrustingUser user;
    const QString root = QString::fromStdString(sshd.userName());
    const SSHConnection alpha = savedServer(QStringLiteral("alpha"), sshd.port(), sshd.userName(), SSHAuthType::password);
    const SSHConnection bravo = savedServer(QStringLiteral("bravo"), sshd.port(), "nobody", SSHAuthType::password);
    LaunchedApp app({alpha, bravo});
    // Both opened before either asks, as a user opens two servers in a row.
    ASSERT_NO_FATAL_FAILURE(app.doubleClickRow(alpha.id));
    ASSERT_NO_FATAL_FAILURE(app.doubleClickRow(bravo.id));
    ASSERT_EQ(app.state().sessions().size(), 2u);
    ASSERT_TRUE(waitFor([&] { return app.state().pendingPasswordQuestions() == 2 && shownSheet(app.window()); }))
        << sshd.log();

    // Whichever asked first is on screen; the user starts typing in it, then
    // closes its tab (still connecting, so without a confirmation).
    QPointer<SSHPasswordPrompt> sheet = shownSheet(app.window());
    const bool alphaFirst = sheet->headline()->text() == headlineFor(root);
    const SSHConnection& shownFirst = alphaFirst ? alpha : bravo;
    const SSHConnection& askingNext = alphaFirst ? bravo : alpha;
    EXPECT_EQ(sheet->headline()->text(), headlineFor(shownFirst.username));
    QTest::keyClicks(sheet->passwordField(), QStringLiteral("half"));
    const auto closing = app.sessionOf(shownFirst.id);
    ASSERT_TRUE(closing->state().is(SSHConnectionState::Case::connecting));
    TabChip* chip = chipTitled(app.area(), shownFirst.name);
    ASSERT_TRUE(chip);
    chip->closeButton()->click();
    EXPECT_FALSE(app.window().closeConfirmation());
    EXPECT_FALSE(app.sessionOf(shownFirst.id));

    // Its question is withdrawn and its sheet closes; the other tab's question
    // follows in a fresh sheet with nothing typed in it.
    ASSERT_TRUE(waitFor([&] { return !sheet && shownSheet(app.window()); }));
    QPointer<SSHPasswordPrompt> next = shownSheet(app.window());
    EXPECT_EQ(next->headline()->text(), headlineFor(askingNext.username));
    EXPECT_TRUE(next->passwordField()->text().isEmpty());
    EXPECT_EQ(app.state().pendingPasswordQuestions(), 1);

    // Closing that tab too leaves no sheet and no question behind.
    TabChip* other = chipTitled(app.area(), askingNext.name);
    ASSERT_TRUE(other);
    other->closeButton()->click();
    EXPECT_TRUE(waitFor([&] { return !next; }));
    EXPECT_FALSE(app.window().serverPrompt());
    EXPECT_FALSE(app.state().interactivePasswordRequest());
    EXPECT_EQ(app.state().pendingPasswordQuestions(), 0);
    EXPECT_TRUE(app.state().sessions().empty());
    // Nothing comes back later from the closed attempts.
    QTest::qWait(300);
    EXPECT_FALSE(app.window().serverPrompt());
    EXPECT_EQ(app.state().pendingPasswordQuestions(), 0);
}

} // namespace
} // namespace vorel::test
