/*
 * Drives the assistant panel end to end: a loopback HTTPS server plays back a canned plan, the
 * gateway and model turn it into command rows, and clicks on those rows reach a real bash that
 * records what it was given. Replies arrive through the Qt event loop, so a test pumps it after
 * sending and before looking for rows. The panel is built on the model, and the model on the
 * gateway and worker, so they are declared in that order and destroyed in reverse. The last test
 * needs none of this and checks the Markdown conversion alone.
 */
#include "AssistantTestSupport.h"
#include "BashTarget.h"

#include "Assistant/AIChatModel.h"
#include "Assistant/AssistantSecrets.h"
#include "Assistant/VorelGateway.h"
#include "Assistant/Views/AIPanelView.h"
#include "Core/Keychain.h"
#include "Core/KeyringWorker.h"
#include "support/KeyringFixture.h"
#include "support/TestEnvironment.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// The whole reply goes out as one piece, and the same route answers each request a test makes, so
// a second question yields the same three commands again.
HttpRoute planRoute(const QString& reply)
{
    HttpRoute route;
    route.method = "POST";
    route.path = "/v1/chat/completions";
    route.chunks = streamedReply({reply});
    return route;
}

// Callers index the result, relying on child order following reply order: with two three-command
// replies, 0 to 2 are the first plan's rows and 3 to 5 the second's.
QList<QPushButton*> buttons(const AIPanelView& panel, const QString& name)
{
    return panel.conversation()->findChildren<QPushButton*>(name);
}

// The condition never holds, so this always pumps for the full 50 ms. That gives deferred
// deletions and a wrongly typed command time to show before the next check.
void settle()
{
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
}

// The key goes where the keyboard would send it: to the alert's focus.
void pressOn(QMessageBox& box, Qt::Key key)
{
    QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

// One conversation moves through its states in order: no owner, an owning shell, confirmation, run
// all, auto-run, cleared. Row indices and the expected typed list build on earlier steps, so
// adding or moving a click shifts the expectations after it.
TEST(AIPanelView, StatesPlanRowsAndTheOwningSession)
{
    KeyringFixture keyring;
    KeyringWorker worker;
    ASSERT_TRUE(keychainSave(QStringLiteral("t"), AssistantSecrets::serviceCredentialAccount,
        KeychainAccessibility::afterFirstUnlock));
    LocalHttpServer server(
        {planRoute(QStringLiteral("1. df -h\n2. du -sh /var/log\n3. rm -rf /var/log/old  # DANGER\n"))}, trustedHttps());
    VorelGateway gateway(QUrl(QString::fromStdString(server.url("/v1"))), nullptr);
    AIChatModel model(gateway, worker);
    AIPanelView panel(model);
    panel.resize(360, 560);
    panel.show();

    // No owning session: said so, the hint, nothing to send yet.
    EXPECT_EQ(panel.subtitle()->text(), QStringLiteral("no active session"));
    ASSERT_NE(panel.conversation()->findChild<QLabel*>(QStringLiteral("hint")), nullptr);
    EXPECT_FALSE(panel.clearButton()->isVisibleTo(&panel));
    EXPECT_FALSE(panel.sendButton()->isEnabled());
    panel.inputField()->setPlainText(QStringLiteral("\n"));
    EXPECT_TRUE(panel.sendButton()->isEnabled()); // only spaces and tabs count as blank here
    panel.sendButton()->click();
    EXPECT_TRUE(model.turns().isEmpty()); // the model ignores it

    panel.inputField()->setPlainText(QStringLiteral("check the logs"));
    panel.sendButton()->click();
    EXPECT_TRUE(panel.inputField()->toPlainText().isEmpty());
    EXPECT_FALSE(panel.sendButton()->isEnabled());
    // Waits for the rows as well as the end of sending, since the end of the reply alone does not
    // prove that the panel has built its widgets.
    ASSERT_TRUE(pumpUntil([&] { return !model.sending() && buttons(panel, "run").size() == 3; }));
    // Three rows, "Run all", and nothing runnable without an owning session.
    ASSERT_EQ(buttons(panel, "runAll").size(), 1);
    EXPECT_FALSE(buttons(panel, "runAll")[0]->isEnabled());
    for (QPushButton* run : buttons(panel, "run")) EXPECT_FALSE(run->isEnabled());
    EXPECT_TRUE(panel.clearButton()->isVisibleTo(&panel));

    // Owned by a session: Run types there; a dangerous command asks first.
    const QString folder = QString::fromStdString(makeTempDir("panel"));
    auto shell = std::make_shared<BashTarget>(false, folder);
    model.setOwner(shell);
    panel.inputField()->setPlainText(QStringLiteral("again"));
    panel.sendButton()->click();
    // The first plan's three rows stay in the conversation, so the second reply brings the count
    // to six.
    ASSERT_TRUE(pumpUntil([&] { return !model.sending() && buttons(panel, "run").size() == 6; }));
    EXPECT_EQ(panel.subtitle()->text(), QStringLiteral("on bash"));
    QList<QPushButton*> runs = buttons(panel, "run");
    ASSERT_TRUE(runs[3]->isEnabled());
    runs[3]->click();
    // No pumping is needed: the click runs straight through to the shell's runCommand, which
    // records the text before writing it.
    EXPECT_EQ(shell->typed, QStringList{"df -h"});
    runs[5]->click();
    ASSERT_NE(panel.confirmation(), nullptr);
    // The question shows the bare command, with the trailing danger marker of the reply stripped
    // off.
    EXPECT_EQ(panel.confirmation()->text(),
        QStringLiteral("rm -rf /var/log/old\n\nThis command is marked as potentially destructive."));
    // Cancel is the default: Return and Enter cancel, as Esc does.
    EXPECT_EQ(panel.confirmation()->defaultButton(), panel.confirmation()->button(QMessageBox::Cancel));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        // The first key uses the alert opened above; each later key needs a new one, because the
        // key before it closed the last.
        if (!panel.confirmation()) buttons(panel, "run")[5]->click();
        ASSERT_NE(panel.confirmation(), nullptr);
        pressOn(*panel.confirmation(), key);
        ASSERT_TRUE(pumpUntil([&] { return panel.confirmation() == nullptr; }));
        settle();
        // Still just the first "df -h": a cancelled alert must type nothing.
        EXPECT_EQ(shell->typed.size(), 1);
    }
    buttons(panel, "run")[5]->click();
    ASSERT_NE(panel.confirmation(), nullptr);
    panel.confirmation()->button(QMessageBox::Cancel)->click();
    settle();
    EXPECT_EQ(shell->typed.size(), 1);
    buttons(panel, "run")[5]->click();
    ASSERT_NE(panel.confirmation(), nullptr);
    // Run is found by its label, unlike Cancel, which is looked up as a standard button.
    for (QAbstractButton* button : panel.confirmation()->buttons())
        if (button->text() == QStringLiteral("Run")) button->click();
    settle();
    EXPECT_EQ(shell->typed, (QStringList{"df -h", "rm -rf /var/log/old"}));

    // Run all passes the dangerous one over.
    buttons(panel, "runAll")[1]->click();
    // Index 1 is the second reply's button. It adds two commands to the two already typed, and no
    // alert is answered for the third.
    EXPECT_EQ(shell->typed, (QStringList{"df -h", "rm -rf /var/log/old", "df -h", "du -sh /var/log"}));

    // Auto-run needs the prompt marks this shell does not make.
    panel.autoRunSwitch()->click();
    // The switch stays on even though the shell cannot support it; the note explains why nothing
    // will run by itself.
    EXPECT_TRUE(model.autoRun());
    EXPECT_EQ(panel.autoRunNote()->text(),
        QStringLiteral("Auto-run needs shell integration: this session's shell does not mark its prompts."));

    // Taken only when the variable names a folder. Clearing first drops the six old rows, so a
    // count of three can only mean the new reply has been laid out.
    if (const QString shots = qEnvironmentVariable("VOREL_SCREENSHOT_DIR"); !shots.isEmpty()) {
        model.clearConversation();
        model.setAutoRun(false);
        panel.inputField()->setPlainText(QStringLiteral("free space on /var"));
        panel.sendButton()->click();
        ASSERT_TRUE(pumpUntil([&] { return !model.sending() && buttons(panel, "run").size() == 3; }));
        settle();
        EXPECT_TRUE(panel.grab().save(QDir(shots).filePath(QStringLiteral("assistant-panel.png"))));
    }

    panel.clearButton()->click();
    settle();
    EXPECT_TRUE(model.turns().isEmpty());
    ASSERT_NE(panel.conversation()->findChild<QLabel*>(QStringLiteral("hint")), nullptr);
    EXPECT_TRUE(pumpUntil([&] { return panel.conversation()->findChild<QLabel*>(QStringLiteral("hint"))->isVisible(); }));
}

// A plan of twenty thousand commands: the panel makes widgets only for the
// rows in view or near it, keeps handling events while the reply arrives,
// and a row scrolled into view works like any other.
TEST(AIPanelView, ALongPlanMakesRowsOnlyNearTheView)
{
    KeyringFixture keyring;
    KeyringWorker worker;
    ASSERT_TRUE(keychainSave(QStringLiteral("t"), AssistantSecrets::serviceCredentialAccount,
        KeychainAccessibility::afterFirstUnlock));
    constexpr int count = 20000;
    std::vector<QString> pieces;
    QString piece;
    // Cuts the plan into 100 pieces of 200 lines, so the reply arrives in many events. The count
    // must stay a multiple of 200, or the last lines would never be pushed. Every fiftieth command
    // is marked dangerous, such as "50. ls -la /srv/data/50  # DANGER".
    for (int i = 1; i <= count; ++i) {
        piece += QStringLiteral("%1. ls -la /srv/data/%2%3\n").arg(i).arg(i).arg(i % 50 == 0 ? "  # DANGER" : "");
        if (i % 200 == 0) pieces.push_back(std::exchange(piece, QString()));
    }
    HttpRoute route;
    route.method = "POST";
    route.path = "/v1/chat/completions";
    route.chunks = streamedReply(pieces);
    LocalHttpServer server({route}, trustedHttps());
    VorelGateway gateway(QUrl(QString::fromStdString(server.url("/v1"))), nullptr);
    AIChatModel model(gateway, worker);
    auto shell = std::make_shared<BashTarget>(false, QString::fromStdString(makeTempDir("long-plan")));
    model.setOwner(shell);
    AIPanelView panel(model);
    panel.resize(380, 640);
    panel.show();

    // The ticker measures responsiveness: a tick counted while the model is sending proves that
    // control returned to the event loop in the middle of the reply.
    int ticks = 0;
    int ticksWhileSending = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        if (model.sending()) ++ticksWhileSending;
    });
    ticker.start(10);
    panel.inputField()->setPlainText(QStringLiteral("list the data"));
    panel.sendButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !model.sending() && !buttons(panel, "run").isEmpty(); }, std::chrono::seconds(120)));
    ASSERT_EQ(model.turns()[0].commands.size(), count);
    EXPECT_GT(ticksWhileSending, 0);
    const int ticksAtEnd = ticks;
    // More ticks after the end show that laying out the finished plan does not block the loop for
    // good.
    ASSERT_TRUE(pumpUntil([&] { return ticks > ticksAtEnd + 3; }));
    settle();

    // The bottom is in view, and only a few screens of rows have widgets.
    auto* scroll = panel.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const QList<QPushButton*> atBottom = buttons(panel, "run");
    // A loose ceiling, far below 20000: it allows for changes in row height or margin but fails if
    // rows are made for the whole plan.
    EXPECT_LT(atBottom.size(), 200);
    EXPECT_LT(panel.conversation()->findChildren<QWidget*>().size(), 2000);
    ASSERT_TRUE(pumpUntil([&] {
        for (QLabel* text : panel.conversation()->findChildren<QLabel*>(QStringLiteral("commandText")))
            if (text->text() == QStringLiteral("ls -la /srv/data/20000") && text->isVisible()) return true;
        return false;
    }));

    // Halfway down: the rows there are made, with their text and Run buttons.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
    QPushButton* middle = nullptr;
    QString middleText;
    ASSERT_TRUE(pumpUntil([&] {
        for (QLabel* text : panel.conversation()->findChildren<QLabel*>(QStringLiteral("commandText"))) {
            const int number = text->text().section(u'/', -1).toInt();
            // Half the scroll range should land near row 10000, and the wide band tolerates
            // inexact positions. Multiples of 50 are skipped because a dangerous row would ask
            // first instead of typing at once. A label without a trailing number converts to 0 and
            // falls outside the band.
            if (number > 7000 && number < 13000 && number % 50 != 0 && text->isVisible()) {
                // The label and its Run button share a parent, so the button found here belongs to
                // the text that is compared later.
                middle = text->parentWidget()->findChild<QPushButton*>(QStringLiteral("run"));
                middleText = text->text();
                return middle != nullptr;
            }
        }
        return false;
    }));
    EXPECT_LT(buttons(panel, "run").size(), 200);
    EXPECT_TRUE(middle->isEnabled());
    // Nothing pumps the event loop between finding the button and this click, so the panel has no
    // chance to recycle the row and leave the pointer dangling.
    middle->click();
    EXPECT_EQ(shell->typed, QStringList{middleText});
    // Its text can be selected.
    auto* label = middle->parentWidget()->findChild<QLabel*>(QStringLiteral("commandText"));
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(AIPanelView, RemoteDesktopRepliesAreMarkdownWithoutHtmlOrOtherLinks)
{
    const QString html = AIPanelView::markdownReplyHtml(QStringLiteral(
        "Use **Event Viewer**: [docs](https://learn.example/ev) or [x](javascript:alert(1)) <b>raw</b> [f](file:///etc/passwd)"));
    EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://learn.example/ev\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("javascript:")));
    EXPECT_FALSE(html.contains(QStringLiteral("file:")));
    // Looks for the exact raw fragment, not any bold tag, because the converter may itself use
    // that tag for the Markdown bold checked next.
    EXPECT_FALSE(html.contains(QStringLiteral("<b>raw</b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("font-weight")) || html.contains(QStringLiteral("<b>")));
}
