/*
 * Runs the chat model against a local server that plays back prepared replies, and follows a
 * request from the input field to the commands in the finished turn. Settings choose the service
 * and the keyring fixture holds its credentials, so both are filled before the send that needs
 * them. Replies arrive through the event loop, which the tests pump until the model is no longer
 * sending. The tests that run a plan give the model a real bash as owner and compare the lines
 * typed into it with the files they leave behind.
 */
#include "AssistantTestSupport.h"
#include "BashTarget.h"

#include "Assistant/AIChatModel.h"
#include "Assistant/AssistantSecrets.h"
#include "Assistant/VorelGateway.h"
#include "Core/Keychain.h"
#include "Core/KeyringWorker.h"
#include "Core/UserDefaults.h"
#include "support/KeyringFixture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// With holdOpen at 0 the connection closes after the last chunk; a higher value keeps it open, so
// that ending the reply is up to the model.
HttpRoute chat(std::vector<std::string> chunks, double holdOpen = 0)
{
    HttpRoute route;
    route.method = "POST";
    route.path = "/v1/chat/completions";
    route.chunks = std::move(chunks);
    route.holdOpenSeconds = holdOpen;
    return route;
}

// The base address stops at the version, and the rest of the path in the route above is added when
// the request is made.
QUrl base(const LocalHttpServer& server)
{
    return QUrl(QString::fromStdString(server.url("/v1")));
}

// A body that is not a JSON object gives an empty object, so a comparison fails instead of
// crashing.
QJsonObject bodyOf(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// True means only that nothing is being sent any more. A request refused before it reaches the
// network also ends this way, so callers look at the turn or at the server's list to tell the two
// apart.
bool sendAndWait(AIChatModel& model, const QString& request)
{
    model.setInput(request);
    model.send();
    return pumpUntil([&] { return !model.sending(); });
}

void saveSecret(const QString& account, const QString& value)
{
    // A failed save ends only this helper; the test goes on and then fails where the secret is
    // needed.
    ASSERT_TRUE(keychainSave(value, account, KeychainAccessibility::afterFirstUnlock));
}

} // namespace

TEST(AIChatModel, TheBuiltInServiceStreamsAPlanIntoTheTurn)
{
    KeyringFixture keyring;
    KeyringWorker worker;
    LocalHttpServer server({chat(streamedReply({QStringLiteral("1. df -h\n"), QStringLiteral("2. rm -rf /tmp/x"),
                               QStringLiteral("  # DANGER\n")}))},
        trustedHttps());
    VorelGateway gateway(base(server), nullptr);
    AIChatModel model(gateway, worker);

    // Without a credential the built-in service is not set up here.
    ASSERT_TRUE(sendAndWait(model, QStringLiteral("  check disk \n")));
    // A refused request still leaves a turn, with the prompt trimmed of its outer blanks and the
    // reason as its error.
    ASSERT_EQ(model.turns().size(), 1);
    EXPECT_EQ(model.turns()[0].prompt, QStringLiteral("check disk"));
    EXPECT_EQ(model.turns()[0].error, AIChatModel::builtInNotSetUpText());
    EXPECT_TRUE(server.requests().empty());

    saveSecret(AssistantSecrets::serviceCredentialAccount, QStringLiteral("service-token"));
    ASSERT_TRUE(sendAndWait(model, QStringLiteral("check disk")));
    // The failed turn stays in the list, so the answered one is the second.
    ASSERT_EQ(model.turns().size(), 2);
    const AIChatModel::Turn& turn = model.turns()[1];
    EXPECT_FALSE(turn.error);
    ASSERT_EQ(turn.commands.size(), 2);
    // The list number "1. " is not part of the command.
    EXPECT_EQ(turn.commands[0].command, QStringLiteral("df -h"));
    // The mark arrived in a later chunk than its command, so the pieces have to be joined before
    // lines are read. Reading chunk by chunk would give rm -rf without its danger mark.
    EXPECT_TRUE(turn.commands[1].dangerous);
    EXPECT_TRUE(model.input().isEmpty());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer service-token");
    EXPECT_EQ(requests[0].header("X-Brain"), "vorel");
    EXPECT_EQ(requests[0].header("X-OS"), "linux");
    // The failed first turn is not sent along as history: the list holds the current request and
    // nothing else.
    EXPECT_EQ(bodyOf(requests[0]).value("messages").toArray(),
        (QJsonArray{QJsonObject{{"role", "user"}, {"content", "check disk"}}}));

    // Blank input and a send while one is in flight do nothing.
    model.setInput(QStringLiteral(" \n\t"));
    model.send();
    EXPECT_EQ(model.turns().size(), 2);
    // Blank input is left as typed, whereas a request that was sent clears the field.
    EXPECT_EQ(model.input(), QStringLiteral(" \n\t"));
}

TEST(AIChatModel, ABuildWithoutTheBuiltInServiceSaysSoWithoutSending)
{
    // A gateway without an address stands for a build that has no built-in service, so neither a
    // server nor a keyring is needed here.
    VorelGateway gateway(std::nullopt, nullptr);
    KeyringWorker worker;
    AIChatModel model(gateway, worker);
    ASSERT_TRUE(sendAndWait(model, QStringLiteral("uptime")));
    ASSERT_EQ(model.turns().size(), 1);
    EXPECT_EQ(model.turns()[0].error,
        QStringLiteral("The built-in assistant is not set up on this computer. Choose a service in Settings \u25b8 AI."));
}

TEST(AIChatModel, TheCustomServiceGetsTheServicePromptAndTheUsersKey)
{
    // The fixed instructions, by their lengths (one dash is U+2014).
    EXPECT_EQ(AIChatModel::linuxRequestPrompt.size(), 325);
    // The dash is one UTF-16 unit but three bytes in UTF-8, so 325 units give 327 bytes.
    EXPECT_EQ(AIChatModel::linuxRequestPrompt.toUtf8().size(), 327);
    EXPECT_EQ(AIChatModel::windowsRequestPrompt.size(), 309);
    EXPECT_EQ(AIChatModel::commandSystemPrompt.size(), 489);
    // Four line breaks, so the text has five lines.
    EXPECT_EQ(AIChatModel::commandSystemPrompt.count(u'\n'), 4);

    KeyringFixture keyring;

    KeyringWorker worker;
    // The second route hands out the system text that the model puts in front of the user's
    // request.
    LocalHttpServer server({chat(streamedReply({QStringLiteral("uptime")})),
                               {"GET", "/v1/brain", 200, R"({"system":"Be terse."})", {}, 0, {}, 0}},
        trustedHttps());
    VorelGateway gateway(base(server), nullptr);
    AIChatModel model(gateway, worker);
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.aiProvider"), QStringLiteral("custom")));
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.aiBaseURL"), base(server).toString()));

    // No key yet: the settings sentence, nothing sent.
    ASSERT_TRUE(sendAndWait(model, QStringLiteral("how long up")));
    // The address is already stored at this point, so the missing key alone leads to this
    // sentence. The check comes before any network use, as even the system text was not fetched.
    EXPECT_EQ(model.turns().back().error, QStringLiteral("Set your provider's Base URL, model and API key in Settings."));
    EXPECT_TRUE(server.requests().empty());

    saveSecret(AssistantSecrets::customKeyAccount, QStringLiteral("sk-user"));
    // Both secrets are stored so that the headers below can show that each goes only to its own
    // service.
    saveSecret(AssistantSecrets::serviceCredentialAccount, QStringLiteral("service-token"));
    ASSERT_TRUE(sendAndWait(model, QStringLiteral("how long up")));
    EXPECT_FALSE(model.turns().back().error);
    ASSERT_EQ(model.turns().back().commands.size(), 1);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/brain");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer service-token");
    // The user's key replaces the service credential here, and the X-Brain header is left out for
    // a custom service.
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-user");
    EXPECT_FALSE(requests[1].header("X-Brain"));
    const QJsonObject body = bodyOf(requests[1]);
    // No model name was stored, so this is the default.
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("gpt-4o-mini"));
    // The fetched text comes first as the system message. The fixed Linux instructions, a blank
    // line and the request then form a single user message.
    EXPECT_EQ(body.value("messages").toArray(),
        (QJsonArray{QJsonObject{{"role", "system"}, {"content", "Be terse."}},
            QJsonObject{{"role", "user"},
                {"content", AIChatModel::linuxRequestPrompt + QStringLiteral("\n\nUser request: how long up")}}}));

    // The key never goes over plain http to another computer.
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.aiBaseURL"), QStringLiteral("http://vorel-test.invalid/v1")));
    ASSERT_TRUE(sendAndWait(model, QStringLiteral("how long up")));
    // The refusal comes before the connection. Names under .invalid never resolve, so even a
    // failing check would send the key nowhere.
    EXPECT_EQ(model.turns().back().error,
        QStringLiteral("Vorel sends your API key only over https or to a service on this computer."));
}

TEST(AIChatModel, ClearingWhileAReplyStreamsStopsItAndAnOversizedReplyKeepsWhatCame)
{
    KeyringFixture keyring;
    KeyringWorker worker;
    saveSecret(AssistantSecrets::serviceCredentialAccount, QStringLiteral("t"));
    // Twenty chunks of 64 KiB make 1.25 MiB of text, which passes the limit of 1 MiB well before
    // the last chunk.
    std::vector<std::string> huge{eventLine(QStringLiteral("partial "))};
    for (int i = 0; i < 20; ++i) huge.push_back(eventLine(QString(64 * 1024, QLatin1Char('z'))));
    // The reply is unfinished and stays open for 30 seconds, so the model is still sending when
    // the conversation is cleared.
    HttpRoute slow = chat({eventLine(QStringLiteral("first"))}, 30);
    // A path of its own for each reply lets one server serve both gateways.
    slow.path = "/slow/v1/chat/completions";
    HttpRoute big = chat(huge, 30);
    big.path = "/big/v1/chat/completions";
    LocalHttpServer server({slow, big}, trustedHttps());

    VorelGateway slowGateway(QUrl(QString::fromStdString(server.url("/slow/v1"))), nullptr);
    AIChatModel model(slowGateway, worker);
    model.setInput(QStringLiteral("tail the log"));
    model.send();
    // Waits for the first text, so that the clearing really falls into the middle of a reply.
    ASSERT_TRUE(pumpUntil([&] { return !model.turns().isEmpty() && !model.turns()[0].rawReply.isEmpty(); }));
    model.clearConversation();
    // Checked without pumping the event loop: the request has to be over when clearConversation()
    // returns.
    EXPECT_FALSE(model.sending());
    EXPECT_TRUE(model.turns().isEmpty());

    VorelGateway bigGateway(QUrl(QString::fromStdString(server.url("/big/v1"))), nullptr);
    AIChatModel bigModel(bigGateway, worker);
    ASSERT_TRUE(sendAndWait(bigModel, QStringLiteral("print a lot")));
    const AIChatModel::Turn& turn = bigModel.turns()[0];
    // The error does not replace the text, so the part that came before the limit stays readable.
    EXPECT_TRUE(turn.rawReply.startsWith(QStringLiteral("partial ")));
    EXPECT_EQ(turn.error, QStringLiteral("The AI reply was longer than 1 MiB and was stopped."));
    EXPECT_TRUE(turn.commands.isEmpty()); // a cut reply is never a plan
}

TEST(AIChatModel, APlanRunsInItsOwnSessionOneCommandAfterAnotherAndStopsAfterAFailure)
{
    KeyringFixture keyring;
    KeyringWorker worker;
    saveSecret(AssistantSecrets::serviceCredentialAccount, QStringLiteral("t"));
    // The second command fails because its folder holds no none.txt. That leaves the third, which
    // is harmless, and the fourth, which is marked, to show that nothing after a failure is typed.
    LocalHttpServer server({chat(streamedReply({QStringLiteral("1. sleep 0.3; echo one > one.txt\n2. test -e none.txt\n"
                                                               "3. echo three > three.txt\n4. rm -rf / # DANGER\n")}))},
        trustedHttps());
    const QString folder = QString::fromStdString(makeTempDir("plan"));
    QDir().mkpath(folder + "/own");
    QDir().mkpath(folder + "/other");
    // The first argument chooses a shell that marks its prompts, which auto-run needs to know when
    // a command has ended.
    auto own = std::make_shared<BashTarget>(true, folder + "/own");
    // A second shell that is never made the owner, to show that no command strays into it.
    auto other = std::make_shared<BashTarget>(true, folder + "/other");
    // Auto-run can type only at a prompt, so the shell has to reach its first one before the plan
    // arrives.
    ASSERT_TRUE(pumpUntil([&] { return own->shellState().integrated() && own->shellState().atPrompt; }));

    VorelGateway gateway(base(server), nullptr);
    AIChatModel model(gateway, worker);
    EXPECT_FALSE(model.canRun()); // no owner: nothing can be run
    model.setOwner(own);
    // The model learns of a finished command only through this call. Without it the plan would
    // stop after its first line, with nothing to say that the sleep is over.
    own->onShellStateChanged = [&] { model.shellStateChanged(); };
    EXPECT_TRUE(model.canRun());
    EXPECT_FALSE(model.autoRunNote());
    model.setAutoRun(true);
    // The switch is stored at once, so a model built later can start with the same choice.
    EXPECT_EQ(UserDefaults::storedBool(QStringLiteral("vorel.aiAutoRun")), true);

    ASSERT_TRUE(sendAndWait(model, QStringLiteral("make files")));
    // The reply is complete before its commands are, so a second wait is needed for the plan to
    // run and stop.
    ASSERT_TRUE(pumpUntil([&] { return own->typed.size() == 2 && !model.running(); }));
    // Keeps pumping for 300 ms and is expected to time out, which gives a wrongly typed third
    // command the time to appear.
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    // The first command ran to its end before the second was typed, the
    // failing second stopped the plan, the dangerous one was never typed.
    EXPECT_EQ(own->typed, (QStringList{"sleep 0.3; echo one > one.txt", "test -e none.txt"}));
    EXPECT_TRUE(QFile::exists(folder + "/own/one.txt"));
    EXPECT_FALSE(QFile::exists(folder + "/own/three.txt"));
    EXPECT_TRUE(other->typed.isEmpty());

    // Run (one command) types into the owner only, and not once it is gone.
    model.runCommand(model.turns()[0].commands[2], model.turns()[0].prompt);
    // The third command can still be run by hand after the plan has stopped, which raises the
    // count from 2 to 3.
    EXPECT_EQ(own->typed.size(), 3);
    own->disconnect();
    EXPECT_FALSE(model.canRun());
    model.runAll(model.turns()[0].id);
    // With the owner disconnected, runAll() types nothing and the count stays at 3.
    EXPECT_EQ(own->typed.size(), 3);
    own.reset();
    // The shell object itself is released now, and the model still has to answer instead of using
    // it.
    EXPECT_FALSE(model.canRun());
}

TEST(AIChatModel, WithoutPromptMarksAutoRunWaitsAndRunAllTypesThePlan)
{
    KeyringFixture keyring;
    KeyringWorker worker;
    saveSecret(AssistantSecrets::serviceCredentialAccount, QStringLiteral("t"));
    LocalHttpServer server({chat(streamedReply({QStringLiteral("echo a > a.txt\necho b > b.txt\n")}))}, trustedHttps());
    const QString folder = QString::fromStdString(makeTempDir("plain"));
    // This shell does not mark its prompts, so the model cannot tell when a command has ended or
    // whether it failed.
    auto shell = std::make_shared<BashTarget>(false, folder);
    VorelGateway gateway(base(server), nullptr);
    AIChatModel model(gateway, worker);
    model.setOwner(shell);
    model.setAutoRun(true);
    EXPECT_EQ(model.autoRunNote(),
        QStringLiteral("Auto-run needs shell integration: this session's shell does not mark its prompts."));

    ASSERT_TRUE(sendAndWait(model, QStringLiteral("two files")));
    ASSERT_EQ(model.turns()[0].commands.size(), 2);
    // Auto-run is on, yet the plan only waits: without prompt marks it could not stop after a
    // failure.
    EXPECT_TRUE(shell->typed.isEmpty());

    model.runAll(model.turns()[0].id);
    // Both lines are there as soon as runAll() returns, so it does not wait for the first to
    // finish and leaves the order to the shell.
    EXPECT_EQ(shell->typed, (QStringList{"echo a > a.txt", "echo b > b.txt"}));
    // The shell works through its input in order, so once the second file exists both commands
    // have been run.
    EXPECT_TRUE(pumpUntil([&] { return QFile::exists(folder + "/b.txt"); }));
}

// A body that ends without the end marker is a cut reply unless a chunk said
// why the reply ended: the cut line must not become a command without the
// danger mark that would have followed it.
TEST(AIChatModel, AReplyCutInTheMiddleOfALineKeepsOnlyItsWholeLines)
{
    KeyringFixture keyring;
    KeyringWorker worker;
    saveSecret(AssistantSecrets::serviceCredentialAccount, QStringLiteral("service-token"));
    // A finish_reason of null says the reply goes on, so this chunk does not make the text before
    // it complete. The other one gives a reason, and that does.
    const std::string ongoing = R"(data: {"choices":[{"index":0,"delta":{"content":""},"finish_reason":null}]})" "\n\n";
    const std::string stopped = R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})" "\n\n";
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        QStringList commands;
        bool lastDangerous;
    };
    // Without an end marker or a reason only text up to the last line break counts: the first row
    // keeps ls and drops the cut rm -rf, and the second, with no break, gives no command. With
    // either of them the last line counts even without a break. The danger flag follows the mark
    // in the reply, so the unmarked rm -rf in the last row is not flagged.
    const std::vector<Case> cases{
        {"cut after a line break and in the middle of one",
            {eventLine(QStringLiteral("1. ls -la /home/x\n2. rm -rf /home/x")), ongoing}, {"ls -la /home/x"}, false},
        {"cut with no line break at all", {eventLine(QStringLiteral("rm -rf /home/x"))}, {}, false},
        {"ends after its reason, without the end marker",
            {eventLine(QStringLiteral("1. ls -la /home/x\n2. rm -rf /home/x/build  # DANGER")), stopped},
            {"ls -la /home/x", "rm -rf /home/x/build"}, true},
        {"ends with the end marker",
            {eventLine(QStringLiteral("1. ls -la /home/x\n2. rm -rf /home/x/build")), "data: [DONE]\n\n"},
            {"ls -la /home/x", "rm -rf /home/x/build"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server closes the connection after the last chunk.
        LocalHttpServer server({chat(c.chunks)}, trustedHttps());
        VorelGateway gateway(base(server), nullptr);
        AIChatModel model(gateway, worker);
        ASSERT_TRUE(sendAndWait(model, QStringLiteral("clean the build")));
        const AIChatModel::Turn& turn = model.turns().at(0);
        // A cut reply is not reported as an error, and the raw text still holds the line that did
        // not become a command.
        EXPECT_FALSE(turn.error);
        EXPECT_TRUE(turn.rawReply.startsWith(QStringLiteral("1. ls")) || turn.rawReply.startsWith(QStringLiteral("rm")));
        QStringList commands;
        for (const PlannedCommand& command : turn.commands) commands << command.command;
        EXPECT_EQ(commands, c.commands);
        // The second case has no commands, and last() must not be called on an empty list.
        if (!turn.commands.isEmpty()) {
            EXPECT_EQ(turn.commands.last().dangerous, c.lastDangerous);
        }
    }
}
