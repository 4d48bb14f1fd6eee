// The central state: sessions, selection, password questions, toasts and preferences.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "State/AppState.h"
#include "Core/ConnectionStore.h"
#include "Core/UserDefaults.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/ThemeStore.h"

#include "support/KeyringFixture.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vorel;
using namespace vorel::test;

namespace {

// Checks AppState by calling it directly and reading back its sessions, selection, prompts and
// flags. The fixture gives each test new stores and a clock that moves only when the test advances
// it, so toast timing needs no real waiting. Most list tests use RDP sessions, while tests that
// need a running shell open local terminals. Password questions and shell output arrive through
// the event loop, so those tests pump it before they check. The two AppStateLifetime tests build
// their own state, because one of them must destroy it halfway through.
class AppStateTest : public ::testing::Test {
protected:
    AppStateTest() : state(&connections, &history, &themes, nullptr, clock) {}

    // Each call makes a new id, so two connections with the same name still count as different
    // ones. To open the same connection twice, a test must keep and reuse the returned object.
    static SSHConnection rdpConnection(const QString& name)
    {
        SSHConnection connection;
        connection.id = QUuid::createUuid();
        connection.name = name;
        connection.proto = ConnectionProtocol::rdp;
        return connection;
    }

    // Opens RDP sessions: they start nothing, so the list operations run alone.
    std::vector<AppState::SessionPtr> openTabs(int count)
    {
        // Names run from s0 upward in opening order, so a name in a later check tells which tab it
        // was. The returned vector is a snapshot: its indexes stay the same when the state
        // reorders, detaches or closes sessions.
        for (int i = 0; i < count; ++i) state.openRDP(rdpConnection(QStringLiteral("s%1").arg(i)));
        return state.sessions();
    }

    QStringList order() const
    {
        QStringList names;
        for (const auto& s : state.sessions()) names << s->connection().name;
        return names;
    }

    // Returns the text "none" when nothing is selected, so a lost selection shows up as a readable
    // mismatch and not as a null dereference.
    QString selectedName() const
    {
        const auto selected = state.selectedSession();
        return selected ? selected->connection().name : QStringLiteral("none");
    }

    ManualClock clock;
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    // Must stay the last member. The constructor takes the addresses of the stores and uses the
    // clock, so these have to be built before the state and destroyed after it.
    AppState state;
};

} // namespace

TEST_F(AppStateTest, StartsEmptyAndIsCurrent)
{
    EXPECT_EQ(AppState::current(), &state);
    EXPECT_TRUE(state.sessions().empty());
    EXPECT_FALSE(state.selectedSessionId());
    EXPECT_TRUE(state.sidebarVisible());
    EXPECT_EQ(state.sidebarTab(), AppState::SidebarTab::connections);
    EXPECT_EQ(state.vaultScope(), AppState::VaultScope{});
    EXPECT_EQ(state.layoutMode(), LayoutMode::tabs);
    EXPECT_EQ(state.gridColumns(), 2);
    EXPECT_EQ(state.contentMode(), ContentMode::terminal);
    EXPECT_FALSE(state.showHistory() || state.showAI() || state.showSettings() || state.showAbout()
        || state.showWhatsNew() || state.showQuickSwitcher() || state.broadcastInput());
    EXPECT_FALSE(state.interactivePasswordRequest() || state.passwordPromptConnection() || state.closeConfirmSession()
        || state.feedbackSheet() || state.toast());
    EXPECT_EQ(state.toastToken(), 0);
    EXPECT_EQ(state.hideHosts(), hideHostsFlag());
    // The setter must also reach the global flag, which code without access to the state reads
    // through hideHostsFlag().
    state.setHideHosts(true);
    EXPECT_TRUE(hideHostsFlag());
    EXPECT_TRUE(interactivePasswordHandler());
}

TEST_F(AppStateTest, PasswordQuestionsWaitInTurnAndAreAnsweredExactlyOnce)
{
    // Records each answer with the number of its question, in the order the answers arrive. An
    // optional without a value means no password was given, which differs from an empty text.
    std::vector<std::pair<int, std::optional<QString>>> answers;
    auto completion = [&](int which) {
        return [&answers, which](std::optional<QString> password) { answers.emplace_back(which, password); };
    };
    // The token names one connection attempt. It ties a waiting question to its attempt, so that
    // withdrawing the attempt later finds the right question.
    const quint64 first = newPasswordAttemptToken();
    const quint64 second = newPasswordAttemptToken();
    const quint64 third = newPasswordAttemptToken();
    // Asked from the SSH code's own threads.
    std::thread([&] { interactivePasswordHandler()(QStringLiteral("alice"), QStringLiteral("h1"), first, completion(1)); }).join();
    // Each thread is joined before the next starts, which fixes the order of the questions as 1,
    // 2, 3.
    std::thread([&] { interactivePasswordHandler()(QStringLiteral("bob"), QStringLiteral("h2"), second, completion(2)); }).join();
    std::thread([&] { interactivePasswordHandler()(QStringLiteral("carol"), QStringLiteral("h3"), third, completion(3)); }).join();
    // A finished thread does not mean that its question has reached the state, so the event loop
    // runs until all three are counted.
    ASSERT_TRUE(pumpUntil([&] { return state.pendingPasswordQuestions() == 3; }));

    // The first question shows; none of the others is answered meanwhile.
    ASSERT_TRUE(state.interactivePasswordRequest());
    EXPECT_EQ(state.interactivePasswordRequest()->username, QStringLiteral("alice"));
    EXPECT_TRUE(answers.empty());
    // Kept to show below that the next question comes with a new id and is not taken for the same
    // sheet.
    const QUuid firstSheet = state.interactivePasswordRequest()->id;

    // The tab of the second question closes while it waits: it is answered none.
    withdrawInteractivePassword(second);
    ASSERT_TRUE(pumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, (std::vector<std::pair<int, std::optional<QString>>>{{2, std::nullopt}}));
    // Withdrawing a waiting question must not disturb the one on display.
    EXPECT_EQ(state.interactivePasswordRequest()->username, QStringLiteral("alice"));

    state.answerInteractivePassword(QString()); // an empty field passes an empty text
    ASSERT_TRUE(state.interactivePasswordRequest());
    // Bob's question is already gone from the queue, so the turn passes from alice straight to
    // carol.
    EXPECT_EQ(state.interactivePasswordRequest()->username, QStringLiteral("carol"));
    EXPECT_NE(state.interactivePasswordRequest()->id, firstSheet);
    state.answerInteractivePassword(QStringLiteral("pw"));
    // No question is left at this point. The extra answer must be dropped, and the list below
    // therefore holds three entries, not four.
    state.answerInteractivePassword(QStringLiteral("nobody asked"));
    // The order is that of answering, not of asking: 2 was withdrawn first, then 1 got the empty
    // text, then 3 got "pw".
    EXPECT_EQ(answers, (std::vector<std::pair<int, std::optional<QString>>>{
                           {2, std::nullopt}, {1, QString()}, {3, QStringLiteral("pw")}}));

    // A question of an attempt already withdrawn is answered none at once.
    interactivePasswordHandler()(QStringLiteral("bob"), QStringLiteral("h2"), second, completion(4));
    pumpFor(std::chrono::milliseconds(50));
    // The list already holds three answers, so only its last entry can show what happened to
    // question 4.
    EXPECT_EQ(answers.back(), (std::pair<int, std::optional<QString>>{4, std::nullopt}));
    EXPECT_FALSE(state.interactivePasswordRequest());
}

TEST(AppStateLifetime, EndedAttemptsAreRememberedBoundedly)
{
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    AppState state(&connections, &history, &themes);
    quint64 last = 0;
    // The assignment inside the call keeps the newest token for the check below. A thousand ended
    // attempts must leave at most 64 remembered, so the memory does not grow with the number of
    // connections.
    for (int i = 0; i < 1000; ++i) state.withdrawPasswordQuestions(last = newPasswordAttemptToken());
    EXPECT_LE(state.rememberedWithdrawals(), 64u);
    // The newest ended attempt still has its late question answered none.
    std::optional<std::optional<QString>> answer;
    // The outer optional tells whether the callback ran, the inner one whether it brought a
    // password. No event loop runs here, so the answer has to come before askPassword returns.
    state.askPassword(QStringLiteral("u"), QStringLiteral("h"), last, [&](std::optional<QString> a) { answer = a; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
    EXPECT_FALSE(state.interactivePasswordRequest());
}

TEST(AppStateLifetime, QuestionsPendingWhenTheStateGoesAreAnsweredNone)
{
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    // Declared outside the inner block because the callbacks write to it while the state is being
    // destroyed.
    std::vector<std::optional<QString>> answers;
    {
        AppState state(&connections, &history, &themes);
        for (int i = 0; i < 2; ++i)
            state.askPassword(QStringLiteral("u"), QStringLiteral("h"), newPasswordAttemptToken(),
                [&](std::optional<QString> answer) { answers.push_back(answer); });
        // Both questions are still open here, so the two answers seen after the block can only
        // come from the end of the state.
        EXPECT_TRUE(answers.empty());
    }
    EXPECT_EQ(answers, (std::vector<std::optional<QString>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(AppState::current(), nullptr);
    // The handler stays and answers none while no state exists.
    bool answered = false;
    // The flag turns true only for an answer without a password. A caller that asks after the
    // state is gone must still get a reply, or it would wait forever.
    interactivePasswordHandler()(QStringLiteral("u"), QStringLiteral("h"), newPasswordAttemptToken(),
        [&](std::optional<QString> answer) { answered = !answer.has_value(); });
    EXPECT_TRUE(pumpUntil([&] { return answered; }));
}

TEST_F(AppStateTest, OpensFocusesMovesAndCyclesTabs)
{
    const SSHConnection connection = rdpConnection(QStringLiteral("win"));
    state.open(connection);
    // open() adds a tab even when the same connection already has one; only openOrFocus() looks
    // for an existing session.
    state.open(connection);
    EXPECT_EQ(state.sessions().size(), 2u);
    state.openOrFocus(rdpConnection(QStringLiteral("other")));
    EXPECT_EQ(selectedName(), QStringLiteral("other"));
    state.openOrFocus(connection);
    EXPECT_EQ(state.sessions().size(), 3u);
    // Two sessions belong to this connection, and the first in the list gets the focus. The count
    // of three shows that nothing new was opened.
    EXPECT_EQ(state.selectedSessionId(), state.sessions()[0]->id());

    auto tabs = state.sessions();
    // The snapshot holds win, win, other. Moving the third onto the first puts it in front of it,
    // which gives other, win, win.
    state.moveSession(tabs[2]->id(), tabs[0]->id());
    EXPECT_EQ(order(), (QStringList{"other", "win", "win"}));
    state.moveSession(tabs[2]->id(), QUuid::createUuid()); // no such target: to the end
    EXPECT_EQ(state.sessions().back()->id(), tabs[2]->id());
    // Moving a tab onto itself or moving an unknown id must neither lose nor duplicate a session.
    state.moveSession(tabs[1]->id(), tabs[1]->id());
    state.moveSessionToEnd(QUuid::createUuid());
    EXPECT_EQ(state.sessions().size(), 3u);

    struct Step {
        std::optional<int> selected; // index into sessions, none for no selection
        int offset;
        int expected;
    };
    // The index wraps around the three tabs, and no selection counts as index 0. From 0 by -1
    // gives 2, from none by +1 gives 1, and from 1 by +4 gives 5, which wraps to 2.
    for (const Step& step : std::vector<Step>{{2, +1, 0}, {0, -1, 2}, {std::nullopt, +1, 1}, {std::nullopt, -1, 2}, {1, +4, 2}}) {
        state.setSelectedSessionId(step.selected ? std::optional(state.sessions()[size_t(*step.selected)]->id()) : std::nullopt);
        state.selectAdjacentTab(step.offset);
        EXPECT_EQ(state.selectedSessionId(), state.sessions()[size_t(step.expected)]->id())
            << "from " << step.selected.value_or(-1) << " by " << step.offset;
    }
}

TEST_F(AppStateTest, DetachesDocksAndClosesWithTheSelectionFallingBackToTheLastTab)
{
    auto tabs = openTabs(4);
    QUuid opened;
    // The state opens no window itself. It calls this hook with the session id, which the test
    // stores for the check.
    state.openDetachedWindow = [&](const QUuid& id) { opened = id; };

    state.setSelectedSessionId(tabs[1]->id());
    state.detachSession(*tabs[1]);
    EXPECT_EQ(opened, tabs[1]->id());
    // A detached session is no longer a tab and cannot stay selected. The selection goes to the
    // last remaining tab, s3, and three of the four sessions are left as tabs.
    EXPECT_EQ(selectedName(), QStringLiteral("s3"));
    EXPECT_EQ(state.tabSessions().size(), 3u);
    state.focusSession(*tabs[1]); // brings the window forward, keeps the selection
    EXPECT_EQ(selectedName(), QStringLiteral("s3"));

    state.dockSession(tabs[1]->id());
    // Docking makes the session a tab again and also selects it. An unknown id, as in the next
    // call, leaves the selection alone.
    EXPECT_EQ(selectedName(), QStringLiteral("s1"));
    state.dockSession(QUuid::createUuid());
    EXPECT_EQ(selectedName(), QStringLiteral("s1"));

    // Closing the selected tab selects the last tab, not a neighbour.
    state.detachSession(*tabs[2]);
    state.setSelectedSessionId(tabs[1]->id());
    state.closeSession(tabs[1], false);
    EXPECT_EQ(selectedName(), QStringLiteral("s3"));
    // Closing a detached session must also remove its id from the detached set, or the set would
    // name a session that no longer exists.
    state.closeSession(tabs[2], false);
    EXPECT_TRUE(state.detachedSessionIds().isEmpty());
    // The mode is set to files first, so the last check shows that closing the final session puts
    // it back to terminal.
    state.setContentMode(ContentMode::files);
    state.closeSession(tabs[0], false);
    state.closeSession(tabs[3], false);
    EXPECT_TRUE(state.sessions().empty());
    EXPECT_FALSE(state.selectedSessionId());
    EXPECT_EQ(state.contentMode(), ContentMode::terminal);
}

TEST_F(AppStateTest, AConnectedSessionClosesOnlyAfterConfirmation)
{
    // Fixes the shell that the local terminal starts, so the result does not depend on the user's
    // login shell.
    qputenv("SHELL", "/bin/sh");
    state.openLocalTerminal();
    auto local = state.sessions().front();
    ASSERT_TRUE(local->state().is(SSHConnectionState::Case::connected));
    // Without confirmation a connected session stays open and is only stored as the one to
    // confirm. The same call closes the unconnected RDP sessions of the test above at once.
    state.closeSession(local, false);
    EXPECT_EQ(state.closeConfirmSession(), local);
    EXPECT_EQ(state.sessions().size(), 1u);
    // The confirmation hands over the very session it holds.
    state.closeSession(state.closeConfirmSession(), true);
    EXPECT_FALSE(state.closeConfirmSession());
    EXPECT_TRUE(state.sessions().empty());
    // The test's own reference sees the shell end.
    EXPECT_TRUE(pumpUntil([&] { return local->state().is(SSHConnectionState::Case::disconnected); }));

    // Local titles count the local sessions still open.
    state.openLocalTerminal();
    state.openLocalTerminal();
    state.closeSession(state.sessions().front(), true);
    state.openLocalTerminal();
    // After the first of two sessions closes, one is open, titled "Local 2". The next title is
    // again one open session plus one, so both read "Local 2": titles are not unique and cannot
    // identify a session.
    EXPECT_EQ(state.sessions()[0]->title(), QStringLiteral("Local 2"));
    EXPECT_EQ(state.sessions()[1]->title(), QStringLiteral("Local 2"));
}

TEST_F(AppStateTest, SelectionAndContentModeFollowEachOther)
{
    auto tabs = openTabs(2);
    // Set while the other tab is selected, since the tab opened last has the selection. The mode
    // shows in the state only once this tab is selected.
    tabs[0]->setViewMode(ContentMode::files);
    state.setSelectedSessionId(tabs[0]->id());
    EXPECT_EQ(state.contentMode(), ContentMode::files);
    state.setSelectedSessionId(tabs[1]->id());
    EXPECT_EQ(state.contentMode(), ContentMode::terminal);
    state.setContentMode(ContentMode::files);
    // The mode is written through to the selected session, so it is still there when the user
    // comes back to that tab.
    EXPECT_EQ(tabs[1]->viewMode(), ContentMode::files);
    state.setSelectedSessionId(std::nullopt);
    EXPECT_EQ(state.contentMode(), ContentMode::terminal);

    // A serial connection in the file browser only opens or focuses it.
    SSHConnection serial;
    serial.id = QUuid::createUuid();
    serial.proto = ConnectionProtocol::serial;
    state.openFileBrowser(serial);
    EXPECT_EQ(state.contentMode(), ContentMode::terminal);
}

TEST_F(AppStateTest, VaultSelectionFollowsTabAndScope)
{
    const QUuid item = QUuid::createUuid();
    state.setSelectedVaultItemId(item);
    state.setSidebarTab(AppState::SidebarTab::vault);
    EXPECT_EQ(state.selectedVaultItemId(), item);
    state.setVaultScope(AppState::VaultScope{});
    // Setting the scope it already has must keep the selected item; only a real change, as in the
    // next step, clears it.
    EXPECT_EQ(state.selectedVaultItemId(), item);
    state.setVaultScope(AppState::VaultScope::group(QStringLiteral("Work/Dev")));
    EXPECT_FALSE(state.selectedVaultItemId());

    struct Case {
        QString oldPath;
        std::optional<QString> newPath;
        AppState::VaultScope expected;
    };
    // The scope is Work/Dev in each case. Renaming Work to Office changes only the leading part
    // and gives Office/Dev, renaming Home does not touch it, and a missing new path sends the
    // scope back to the default.
    for (const Case& c : std::vector<Case>{
             {QStringLiteral("Work"), QStringLiteral("Office"), AppState::VaultScope::group(QStringLiteral("Office/Dev"))},
             {QStringLiteral("Home"), QStringLiteral("Private"), AppState::VaultScope::group(QStringLiteral("Work/Dev"))},
             {QStringLiteral("Work"), std::nullopt, AppState::VaultScope{}},
         }) {
        // Set again for each case, because the case before may have moved the scope.
        state.setVaultScope(AppState::VaultScope::group(QStringLiteral("Work/Dev")));
        state.followVaultGroupChange(c.oldPath, c.newPath);
        EXPECT_EQ(state.vaultScope(), c.expected) << c.oldPath.toStdString();
    }
    // This scope names no group, so a group change must leave it as it is.
    state.setVaultScope(AppState::VaultScope{AppState::VaultScope::Case::recent, {}});
    state.followVaultGroupChange(QStringLiteral("Work"), std::nullopt);
    EXPECT_EQ(state.vaultScope().value, AppState::VaultScope::Case::recent);
    state.setSidebarTab(AppState::SidebarTab::connections);
    EXPECT_FALSE(state.selectedVaultItemId());
}

TEST_F(AppStateTest, ANewerToastStaysForItsWholeTime)
{
    using namespace std::chrono_literals;
    // The first toast is due at 2 s. The second is shown at 1 s and is due at 3 s, so the first
    // timer runs out while the second toast is visible.
    state.showToast(QStringLiteral("first"), 2);
    clock.advance(1s);
    state.showToast(QStringLiteral("second"), 2);
    clock.advance(1s); // the first timer fires and leaves the newer toast alone
    EXPECT_EQ(state.toast(), QStringLiteral("second"));
    clock.advance(999ms);
    EXPECT_EQ(state.toast(), QStringLiteral("second"));
    // The clock now stands at exactly 3 s, the full two seconds after the second toast was shown.
    clock.advance(1ms);
    EXPECT_FALSE(state.toast());
    // The token grows by one for each toast shown and does not change when a toast expires.
    EXPECT_EQ(state.toastToken(), 2);
}

TEST_F(AppStateTest, StepsTheFontSizeWithinItsBounds)
{
    struct Case {
        double stored;
        bool increase;
        double expected;
    };
    // One step is one point, and the result is then held between 9 and 28. So 5 less one is 4 and
    // becomes 9, while 30 less one is 29 and becomes 28: a value stored out of range is pulled
    // back in either direction.
    for (const Case& c : std::vector<Case>{{13, true, 14}, {28, true, 28}, {9, false, 9}, {30, true, 28}, {5, false, 9}, {30, false, 28}}) {
        themes.setFontSize(c.stored);
        c.increase ? state.increaseFontSize() : state.decreaseFontSize();
        EXPECT_EQ(themes.fontSize(), c.expected) << c.stored << (c.increase ? " +" : " -");
    }
}

TEST_F(AppStateTest, PreparesTheFeedbackFormWithHostAndUserMasked)
{
    struct Case {
        QString error, host, user;
        std::optional<QString> details;
        std::optional<QString> expected;
    };
    // The user name "root" is part of the host "rootbox", so masking must not break the host into
    // "[user]box". A host of one letter stays as it is, names match by exact case, and a blank
    // error with blank details gives no prefilled text at all.
    const std::vector<Case> cases{
        {QStringLiteral("  cannot reach rootbox as root \n"), QStringLiteral("rootbox"), QStringLiteral("root"), std::nullopt,
            QStringLiteral("Connection error:\ncannot reach [host] as [user]\n\n")},
        {QStringLiteral("x on a"), QStringLiteral("a"), QStringLiteral("bob"), QStringLiteral("SSH · port 22"),
            QStringLiteral("Connection error:\nx on a\nSession: SSH · port 22\n\n")},
        {QStringLiteral("Root denied"), QStringLiteral("hostname"), QStringLiteral("root"), std::nullopt,
            QStringLiteral("Connection error:\nRoot denied\n\n")}, // case-sensitive
        {QStringLiteral(" "), QStringLiteral("h1"), QStringLiteral("u1"), QStringLiteral(" \n"), std::nullopt},
    };
    for (const Case& c : cases) {
        // Cleared before each case, so the last check proves that this very call opened the form,
        // even when there is nothing to prefill.
        state.setFeedbackSheet(std::nullopt);
        state.reportConnectionError(c.error, c.host, c.user, c.details);
        EXPECT_EQ(state.feedbackPrefill(), c.expected) << c.error.toStdString();
        EXPECT_EQ(state.feedbackSheet(), FeedbackKind::feedback);
    }
}

TEST_F(AppStateTest, HandsTextToTheAssistantOfASession)
{
    auto tabs = openTabs(2);
    // Text of nothing but white space is ignored: the panel stays closed and no draft is begun.
    state.askAI(QStringLiteral(" \n "), *tabs[0]);
    EXPECT_FALSE(state.showAI());
    state.askAI(QStringLiteral("  ls -la\n"), *tabs[0]);
    EXPECT_EQ(tabs[0]->assistantInput(), QStringLiteral("ls -la"));
    EXPECT_TRUE(state.showAI());
    // The second tab was selected after opening, so the call itself must have moved the selection
    // to the session being asked about.
    EXPECT_EQ(state.selectedSessionId(), tabs[0]->id());
    state.askAI(QStringLiteral("df"), *tabs[0]);
    // New text goes on its own line below the draft that is already there. Asking to explain an
    // error, as in the next step, replaces the draft instead.
    EXPECT_EQ(tabs[0]->assistantInput(), QStringLiteral("ls -la\ndf"));
    state.askAIToExplainError(QStringLiteral(" boom \n"), *tabs[0]);
    EXPECT_EQ(tabs[0]->assistantInput(), QStringLiteral("Explain and fix this error:\n\nboom"));

    // A detached session opens its own window's assistant panel.
    state.setShowAI(false);
    state.detachSession(*tabs[1]);
    tabs[1]->setShowHistoryPanel(true);
    state.showAIPanel(*tabs[1]);
    EXPECT_TRUE(tabs[1]->showAIPanel());
    // The history and assistant panels of a session exclude each other, so opening one closes the
    // other.
    EXPECT_FALSE(tabs[1]->showHistoryPanel());
    EXPECT_FALSE(state.showAI());
}

TEST_F(AppStateTest, AskPasswordConnectionsOpenOnlyWithTheTypedPassword)
{
    KeyringFixture keyring;
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.host = QStringLiteral("127.0.0.1");
    connection.username = QStringLiteral("u");
    connection.askPassword = true;
    // The connection is only held back until a password is typed; no session may exist before
    // that.
    state.open(connection);
    EXPECT_TRUE(state.sessions().empty());
    EXPECT_EQ(state.passwordPromptConnection(), connection);
    // An empty password still counts as an answer, so the session opens and the prompt is gone.
    state.submitPasswordPrompt(QString());
    EXPECT_FALSE(state.passwordPromptConnection());
    ASSERT_EQ(state.sessions().size(), 1u);
    EXPECT_TRUE(terminalText(*state.sessions()[0]).contains(QStringLiteral("Connecting: u@127.0.0.1:22 ...")));
    // No connection is waiting any more, so a second submission must not open another session.
    state.submitPasswordPrompt(QStringLiteral("again"));
    EXPECT_EQ(state.sessions().size(), 1u);
}

TEST_F(AppStateTest, AMissingJumpHostFailsTheOpen)
{
    KeyringFixture keyring;
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.host = QStringLiteral("10.9.8.7");
    connection.username = QStringLiteral("ops");
    connection.jumpConnectionId = QUuid::createUuid(); // deleted meanwhile
    // The id matches nothing in the empty connection store. The session is still created, so that
    // the user has a tab showing the error.
    state.openSSH(connection, std::nullopt);
    ASSERT_EQ(state.sessions().size(), 1u);
    const auto session = state.sessions()[0];
    EXPECT_TRUE(session->state().is(SSHConnectionState::Case::failed));
    EXPECT_EQ(session->lastErrorMessage(), QStringLiteral("The jump host of this connection no longer exists."));
    EXPECT_TRUE(terminalText(*session).contains(
        QStringLiteral("✗ Error: The jump host of this connection no longer exists.")));
    // The failure has to come before any attempt to connect, since going on without the jump host
    // would contact the target directly.
    EXPECT_FALSE(terminalText(*session).contains(QStringLiteral("Connecting:")));
    // A failed session closes without confirmation.
    state.closeSession(session, false);
    EXPECT_TRUE(state.sessions().empty());
}

TEST_F(AppStateTest, BroadcastOffWritesNothingAnywhere)
{
    qputenv("SHELL", "/bin/sh");
    state.openLocalTerminal();
    state.openLocalTerminal();
    auto a = state.sessions()[0];
    auto b = state.sessions()[1];
    // The shell works out the sum, so its output "quiet-2" differs from the typed text
    // "quiet-$((1+1))". Finding it once proves that the command ran and was not just echoed.
    TerminalViewRegistry::view(a->id())->send("echo quiet-$((1+1))\r", SendOrigin::user);
    ASSERT_TRUE(pumpUntil([&] { return occurrences(*a, QStringLiteral("quiet-2")) == 1; }));
    // Gives stray input time to appear in the other terminal; checking at once would pass even if
    // some were still on its way.
    pumpFor(std::chrono::milliseconds(200));
    // Searches for the shorter "quiet", which would also match the typed command if it had been
    // echoed here without running.
    EXPECT_EQ(occurrences(*b, QStringLiteral("quiet")), 0);
}

TEST_F(AppStateTest, AppliesTerminalPreferencesToEverySession)
{
    qputenv("SHELL", "/bin/sh");
    state.openLocalTerminal();
    state.openLocalTerminal();
    // The sessions are already open when the values are stored, so the checks below show that
    // applying them reaches running terminals and not only new ones.
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.cursorStyle"), QStringLiteral("underline")));
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.cursorBlink"), true));
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.scrollback"), qint64(123)));
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.mouseReporting"), false));
    state.applyTerminalPreferences();
    for (const auto& session : state.sessions()) {
        TerminalView* view = TerminalViewRegistry::view(session->id());
        view->processPendingOutput();
        EXPECT_EQ(view->engine().cursorShape(), TerminalEngine::CursorShape::underline);
        EXPECT_TRUE(view->engine().cursorBlink());
        EXPECT_EQ(view->engine().scrollbackLimit(), 123);
        EXPECT_FALSE(view->mouseReporting());
    }
}
