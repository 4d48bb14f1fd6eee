#include "Assistant/AIChatModel.h"
#include "Assistant/Views/AIPanelView.h"
#include "Assistant/Views/HistoryPanelView.h"
#include "MainWindow/DetachedPanels.h"
#include "MainWindow/DetachedSessionWindow.h"
#include "MainWindow/DetachedWindows.h"
#include "MainWindow/DetailArea.h"
#include "MainWindowFixture.h"
#include "RemoteDesktop/Views/RDPSessionView.h"
#include "State/AssistantConversations.h"
#include "support/KeyringFixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

namespace vorel::test {
namespace {

// The detail area's parts left to right, by what they are.
QStringList partsInOrder(DetailArea& area)
{
    QList<QWidget*> shown;
    for (QWidget* child : area.findChildren<QWidget*>()) {
        if (!child->isVisible()) continue;
        if (qobject_cast<TerminalContainerView*>(child) || qobject_cast<HistoryPanelView*>(child)
            || qobject_cast<AIPanelView*>(child) || child->inherits("vorel::PanelResizeHandle"))
            shown << child;
    }
    std::sort(shown.begin(), shown.end(),
        [&](QWidget* a, QWidget* b) { return a->mapTo(&area, QPoint()).x() < b->mapTo(&area, QPoint()).x(); });
    QStringList names;
    for (QWidget* w : shown) {
        QString name = QString::fromLatin1(w->metaObject()->className()).remove(QStringLiteral("vorel::"));
        if (qobject_cast<HistoryPanelView*>(w) || qobject_cast<AIPanelView*>(w)) name += u' ' + QString::number(w->width());
        names << name;
    }
    return names;
}

TEST(SidePanels, HistoryAndAssistantSitRightOfTheSessionsAndFollowTheSelection)
{
    KeyringFixture keyring;
    MainWindowFixture f({savedRecord(QStringLiteral("desk"), ConnectionProtocol::rdp)});
    DetailArea& area = *f.window.detailArea();
    AssistantConversations& conversations = *f.window.conversations();
    EXPECT_EQ(partsInOrder(area), QStringList{"TerminalContainerView"});

    // Without a session the assistant shows the window's own conversation.
    f.state.setShowAI(true);
    f.state.setShowHistory(true);
    ASSERT_TRUE(area.assistantPanel());
    EXPECT_EQ(partsInOrder(area),
        (QStringList{"TerminalContainerView", "HistoryPanelView 320", "PanelResizeHandle", "AIPanelView 420"}));
    area.assistantPanel()->inputField()->setPlainText(QStringLiteral("hello window"));
    EXPECT_EQ(conversations.windowModel().input(), QStringLiteral("hello window"));

    // A session gets a panel of its own over its own conversation.
    const auto shell = f.openLocal();
    QPointer<AIPanelView> windowPanel = area.assistantPanel();
    ASSERT_TRUE(area.assistantPanel());
    EXPECT_TRUE(area.assistantPanel()->inputField()->toPlainText().isEmpty());
    area.assistantPanel()->inputField()->setPlainText(QStringLiteral("for the shell"));
    EXPECT_EQ(conversations.forSession(shell).input(), QStringLiteral("for the shell"));
    EXPECT_EQ(shell->assistantInput(), QStringLiteral("for the shell"));

    // A remote desktop hides the history panel, not the assistant, and leaves the flag alone.
    f.state.open(f.connections.connections().front());
    ASSERT_TRUE(waitFor([&] { return f.state.selectedSession()->kind() == TerminalSession::Kind::rdp; }));
    EXPECT_FALSE(area.historyShown());
    EXPECT_TRUE(area.assistantShown());
    EXPECT_TRUE(f.state.showHistory());
    f.state.setSelectedSessionId(shell->id());
    EXPECT_TRUE(area.historyShown());
    EXPECT_EQ(area.assistantPanel()->inputField()->toPlainText(), QStringLiteral("for the shell"));

    // No selection: back to the window's conversation with what it had.
    f.state.setSelectedSessionId(std::nullopt);
    EXPECT_EQ(area.assistantPanel()->inputField()->toPlainText(), QStringLiteral("hello window"));

    // The width stays within its range and survives hiding.
    area.setAssistantWidth(2000);
    EXPECT_EQ(area.assistantWidth(), DetailArea::assistantMaximumWidth);
    area.setAssistantWidth(10);
    EXPECT_EQ(area.assistantWidth(), DetailArea::assistantMinimumWidth);
    area.setAssistantWidth(500);
    f.state.setShowAI(false);
    EXPECT_FALSE(area.assistantShown());
    f.state.setShowAI(true);
    EXPECT_EQ(area.assistantPanel()->width(), 500);

    // Ctrl+Return sends; this build has no built-in service, which the turn says.
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    ASSERT_TRUE(area.assistantPanel()->sendButton()->isEnabled());
    QTest::qWait(50); // the terminal's own focus request comes first
    area.assistantPanel()->inputField()->setFocus();
    ASSERT_TRUE(waitFor([&] { return area.assistantPanel()->inputField()->hasFocus(); }));
    QTest::keyClick(area.assistantPanel()->inputField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return conversations.windowModel().turns().size() == 1; }))
        << area.assistantPanel()->inputField()->toPlainText().toStdString() << " focus "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << " model " << conversations.windowModel().input().toStdString();
    EXPECT_EQ(conversations.windowModel().turns()[0].prompt, QStringLiteral("hello window"));

    // The panel's own close button turns the flag off.
    Q_EMIT area.assistantPanel()->closeRequested();
    EXPECT_FALSE(f.state.showAI());
}

TEST(SidePanels, ADetachedWindowsPanelsBelongToItsOwnSession)
{
    KeyringFixture keyring;
    MainWindowFixture f({savedRecord(QStringLiteral("desk"), ConnectionProtocol::rdp)});
    AssistantConversations& conversations = *f.window.conversations();
    const auto torn = f.openLocal();
    torn->setCustomTitle(QStringLiteral("alpha"));
    const auto kept = f.openLocal();
    kept->setCustomTitle(QStringLiteral("beta"));
    f.state.detachSession(*torn);
    DetachedSessionWindow* window = f.window.detachedWindows()->window(torn->id());
    ASSERT_TRUE(window && window->panels());
    DetachedPanels& panels = *window->panels();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
    EXPECT_TRUE(window->assistantButton()->isEnabled());
    EXPECT_TRUE(window->historyButton()->isEnabled());
    EXPECT_FALSE(panels.assistantShown());
    EXPECT_FALSE(panels.historyShown());

    // The main window's panel is about the session selected there.
    f.state.setShowAI(true);
    ASSERT_EQ(f.state.selectedSessionId(), kept->id());
    ASSERT_TRUE(f.window.detailArea()->assistantPanel());
    EXPECT_EQ(f.window.detailArea()->assistantPanel()->subtitle()->text(), QStringLiteral("on beta"));

    // The window's own panel is about its own session, whatever the main window selects.
    QTest::mouseClick(window->assistantButton(), Qt::LeftButton);
    EXPECT_TRUE(torn->showAIPanel());
    EXPECT_TRUE(window->assistantButton()->isChecked());
    ASSERT_TRUE(panels.assistantShown());
    AIPanelView* panel = panels.assistantPanel();
    EXPECT_EQ(panel->subtitle()->text(), QStringLiteral("on alpha"));
    EXPECT_EQ(panel->width(), 380);
    EXPECT_EQ(conversations.forSession(torn).owner().get(), static_cast<AssistantTarget*>(torn.get()));
    panel->inputField()->setPlainText(QStringLiteral("for alpha"));
    EXPECT_EQ(torn->assistantInput(), QStringLiteral("for alpha"));
    EXPECT_TRUE(kept->assistantInput().isEmpty());
    EXPECT_TRUE(f.window.detailArea()->assistantPanel()->inputField()->toPlainText().isEmpty());
    f.state.setSelectedSessionId(std::nullopt);
    EXPECT_EQ(panel->subtitle()->text(), QStringLiteral("on alpha"));
    f.state.setSelectedSessionId(kept->id());

    // One panel at a time through the buttons; turning one off leaves the other off.
    QTest::mouseClick(window->historyButton(), Qt::LeftButton);
    EXPECT_TRUE(panels.historyShown());
    EXPECT_FALSE(panels.assistantShown());
    EXPECT_FALSE(torn->showAIPanel());
    EXPECT_FALSE(window->assistantButton()->isChecked());
    EXPECT_EQ(panels.historyPanel()->width(), DetachedPanels::historyWidth);
    EXPECT_EQ(panels.historyPanel()->thisScopeButton()->text(), QStringLiteral("This: alpha"));
    QTest::mouseClick(window->historyButton(), Qt::LeftButton);
    EXPECT_FALSE(panels.historyShown());
    EXPECT_FALSE(panels.assistantShown());

    // Asking about the torn-off session opens its window's panel, not the main window's.
    f.state.setShowAI(false);
    QTest::mouseClick(window->historyButton(), Qt::LeftButton);
    f.state.askAI(QStringLiteral("why is it slow"), *torn);
    EXPECT_TRUE(panels.assistantShown());
    EXPECT_FALSE(panels.historyShown());
    EXPECT_FALSE(f.state.showAI());
    EXPECT_EQ(f.state.selectedSessionId(), kept->id());
    EXPECT_EQ(panel->inputField()->toPlainText(), QStringLiteral("for alpha\nwhy is it slow"));

    // Its width stays within range; its close button turns the session's flag off.
    panels.setAssistantWidth(2000);
    EXPECT_EQ(panel->width(), int(DetachedPanels::assistantMaximumWidth));
    panels.setAssistantWidth(10);
    EXPECT_EQ(panel->width(), int(DetachedPanels::assistantMinimumWidth));
    Q_EMIT panel->closeRequested();
    EXPECT_FALSE(torn->showAIPanel());
    EXPECT_FALSE(panels.assistantShown());

    // A remote desktop's window shows the desktop, has no history button, and its assistant works.
    f.state.open(f.connections.connections().front());
    ASSERT_TRUE(waitFor([&] { return f.state.selectedSession()->kind() == TerminalSession::Kind::rdp; }));
    const auto desk = f.state.selectedSession();
    desk->setShowHistoryPanel(true);
    f.state.detachSession(*desk);
    DetachedSessionWindow* deskWindow = f.window.detachedWindows()->window(desk->id());
    ASSERT_TRUE(deskWindow && deskWindow->panels());
    EXPECT_NE(deskWindow->findChild<RDPSessionView*>(), nullptr);
    EXPECT_TRUE(deskWindow->historyButton()->isHidden());
    EXPECT_FALSE(deskWindow->panels()->historyShown());
    QTest::mouseClick(deskWindow->assistantButton(), Qt::LeftButton);
    ASSERT_TRUE(deskWindow->panels()->assistantShown());
    EXPECT_EQ(deskWindow->panels()->assistantPanel()->subtitle()->text(), QStringLiteral("on ") + desk->displayTitle());
}

} // namespace
} // namespace vorel::test
