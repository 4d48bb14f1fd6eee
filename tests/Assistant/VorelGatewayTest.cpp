/*
 * Runs the gateway's streaming chat, brain prompt and learning report against small HTTP servers
 * started inside the test process, then checks both what the client hands back and what the server
 * recorded. Most streaming tests go through collect(), which turns a stream's signals into one
 * Outcome value; the cancel test connects its own slots because it must act in the middle of a
 * reply. The API key is the recurring concern: several tests assert that a server, or a proxy,
 * received no request at all. The private-hosts test needs the test above it, which starts this
 * same program again with a different hosts file.
 */
#include "AssistantTestSupport.h"

#include "Assistant/ChatCompletionStream.h"
#include "Assistant/VorelGateway.h"
#include "support/RunCommand.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QNetworkProxy>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vorel;
using namespace vorel::test;

namespace {

// What one stream gave from start to end. When neither finished nor error is set, the wait timed
// out, so tests assert one of the two before they trust the text.
struct Outcome {
    QString text;
    int pieces = 0;
    bool finished = false;
    std::optional<GatewayError> error;
    bool done() const { return finished || error; }
};

// Follows a stream to its end (or until the time-out) and tells what came.
Outcome collect(ChatCompletionStream* stream)
{
    // The slots below write to this local by reference. That holds because the stream, which is
    // the context object of the connections, is deleted before the function returns.
    Outcome outcome;
    QObject::connect(stream, &ChatCompletionStream::piece, stream, [&](const QString& piece) {
        outcome.text += piece;
        ++outcome.pieces;
    });
    QObject::connect(stream, &ChatCompletionStream::finished, stream, [&] { outcome.finished = true; });
    QObject::connect(stream, &ChatCompletionStream::failed, stream, [&](const GatewayError& e) { outcome.error = e; });
    pumpUntil([&] { return outcome.done(); });
    // The callers pass a null parent, so nothing else frees the stream. Deleting it also drops the
    // connections, and no late signal can reach the local outcome.
    delete stream;
    return outcome;
}

const QList<ChatMessage> oneMessage{{QStringLiteral("user"), QStringLiteral("show disk usage")}};

// Shortcut for tests that care about the reply and not the request: fixed model, no extra headers,
// and the path that chatRoute() serves by default.
Outcome streamFrom(VorelGateway& gateway, const LocalHttpServer& server, const QString& key = QStringLiteral("k"))
{
    return collect(gateway.streamChatCompletion(QUrl(QString::fromStdString(server.url("/v1/chat/completions"))), key,
        {}, QStringLiteral("m"), oneMessage, nullptr));
}

// Builds a route whose body is written in the given chunks, so a test decides where the reply is
// split. Callers change path, headers or holdOpenSeconds on the returned value.
HttpRoute chatRoute(std::vector<std::string> chunks, int status = 200)
{
    HttpRoute route;
    route.method = "POST";
    route.path = "/v1/chat/completions";
    route.status = status;
    route.headers = {{"Content-Type", "text/event-stream"}};
    route.chunks = std::move(chunks);
    return route;
}

} // namespace

TEST(VorelGateway, StreamsAReplyOverHttpsAndSendsTheWireContract)
{
    // Comment lines, event names, other letter case, undecodable chunks and
    // role-only deltas carry nothing; "[DONE]" ends the reply, so what
    // follows it is never read.
    const std::vector<std::string> chunks{": keep-alive\n", "event: message\n",
        "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n", eventLine(QStringLiteral("1. df ")),
        "DATA: {\"choices\":[{\"delta\":{\"content\":\"lost\"}}]}\n", "data: {not json\n",
        "data: {\"choices\":[{\"delta\":{\"content\":7}}]}\n", "data: {\"choices\":[]}\n",
        "data:{\"choices\":[{\"delta\":{\"content\":\"-h\"}},{\"delta\":{\"content\":\"second\"}}]}\r\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}\n", "data: \t[DONE] \n", eventLine(QStringLiteral("after"))};
    LocalHttpServer server({chatRoute(chunks)}, trustedHttps());
    VorelGateway gateway(QUrl(QString::fromStdString(server.url("/v1"))), nullptr);
    // The address is joined from the configured base and a relative path. The assertion after it
    // keeps a wrong join from showing up later as a puzzling HTTP failure.
    const QUrl url = VorelGateway::appending(*gateway.builtInBase(), QStringLiteral("chat/completions"));
    ASSERT_EQ(url.toString().toStdString(), server.url("/v1/chat/completions"));
    const Outcome outcome = collect(gateway.streamChatCompletion(url, QStringLiteral("credential"),
        {{QStringLiteral("X-Brain"), QStringLiteral("vorel")}, {QStringLiteral("X-OS"), QStringLiteral("linux")}},
        QStringLiteral("vorel"), oneMessage, nullptr));
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.error);
    // Of the chunks above, "1. df " and "-h" give text. The second choice in the same event is
    // ignored, and so are the upper-case DATA line and the numeric content. The "-h" line has no
    // space after its colon and ends in a carriage return, yet still counts.
    EXPECT_EQ(outcome.text, QStringLiteral("1. df -h"));
    EXPECT_EQ(outcome.pieces, 3); // an empty piece counts too

    const auto requests = server.requests();
    // A fatal check, because the lines below index the first request. It also shows that the
    // client sends the question once, without a retry.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer credential");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("X-Brain"), "vorel");
    EXPECT_EQ(requests[0].header("X-OS"), "linux");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body)).object();
    // QJsonObject::keys() returns its keys sorted, so this list must stay alphabetical. Comparing
    // the whole list makes an additional field in the request fail the test too.
    EXPECT_EQ(body.keys(), (QStringList{"messages", "model", "stream"}));
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("vorel"));
    EXPECT_EQ(body.value("stream"), QJsonValue(true));
    EXPECT_EQ(body.value("messages").toArray(),
        (QJsonArray{QJsonObject{{"role", "user"}, {"content", "show disk usage"}}}));
    // A line break inside a JSON string is written as an escape, so a raw one could come only from
    // indented output.
    EXPECT_FALSE(requests[0].body.find('\n') != std::string::npos); // compact
}

// The network may cut a reply anywhere, even inside a UTF-8 character or between a carriage return
// and its line feed. The parser therefore has to keep incomplete bytes until the rest arrives, and
// this test tries each possible cut.
TEST(VorelGateway, AReplySplitAtEveryByteBoundaryGivesTheSameText)
{
    std::string body = ": hi\r\n";
    for (const QString& piece : {QStringLiteral("1. du -sh /var/* "), QStringLiteral("| sort -h  # danger\n"),
             QStringLiteral("2. echo \u00e9t\u00e9 \u2014 ok")})
        body += eventLine(piece);
    // Carriage returns and line feeds as line ends, a multi-byte character,
    // and the end marker without a final line break.
    body.replace(body.find("\n\n"), 2, "\r\n\r\n");
    body += "data: [DONE]";
    const QString expected = QStringLiteral("1. du -sh /var/* | sort -h  # danger\n2. echo \u00e9t\u00e9 \u2014 ok");

    std::vector<HttpRoute> routes;
    // One byte per write, then every split in two.
    std::vector<std::string> bytes;
    for (const char c : body) bytes.emplace_back(1, c);
    routes.push_back(chatRoute(bytes));
    routes.back().path = "/bytes";
    // Starts at 1 and stops before the size, so both halves hold at least one byte. A body of n
    // bytes gives n - 1 of these routes besides the one that sends single bytes.
    for (std::size_t cut = 1; cut < body.size(); ++cut) {
        routes.push_back(chatRoute({body.substr(0, cut), body.substr(cut)}));
        // Each split has its own path, so one server can offer them all and a failure message
        // names the cut that caused it.
        routes.back().path = "/cut" + std::to_string(cut);
    }
    LocalHttpServer server(routes, trustedHttps());
    VorelGateway gateway;
    for (const HttpRoute& route : routes) {
        const Outcome outcome = collect(gateway.streamChatCompletion(QUrl(QString::fromStdString(server.url(route.path))),
            QStringLiteral("k"), {}, QStringLiteral("m"), oneMessage, nullptr));
        // Fatal checks on purpose: a parser fault would otherwise be reported again for hundreds
        // of routes.
        ASSERT_TRUE(outcome.finished) << route.path;
        ASSERT_EQ(outcome.text, expected) << route.path;
        ASSERT_EQ(outcome.pieces, 3) << route.path;
        // The joined text must still be usable as a plan: two numbered lines give two commands,
        // and the "# danger" mark on the first sets its flag.
        const auto plan = VorelGateway::parsePlannedCommands(outcome.text);
        ASSERT_EQ(plan.size(), 2) << route.path;
        EXPECT_TRUE(plan[0].dangerous);
    }
}

// Runs each status through a fresh server and gateway. 429 has a sentence of its own, the other
// failures share one that carries the number, and a success without event lines is an empty reply,
// not an error.
TEST(VorelGateway, StatusesMapToTheirSentences)
{
    struct Case {
        int status;
        std::optional<QString> sentence; // none: the stream ends normally with nothing
    };
    const std::vector<Case> cases{{429, QStringLiteral("Daily AI quota reached. It resets at 00:00 UTC.")},
        {401, QStringLiteral("AI server error (401). Please try again.")},
        {403, QStringLiteral("AI server error (403). Please try again.")},
        {404, QStringLiteral("AI server error (404). Please try again.")},
        {500, QStringLiteral("AI server error (500). Please try again.")},
        {302, QStringLiteral("AI server error (302). Please try again.")}, {204, std::nullopt}, {200, std::nullopt}};
    for (const Case& c : cases) {
        HttpRoute route = chatRoute({c.status == 204 ? "" : "no event lines here\n"}, c.status);
        // A 204 response has no body, so even the empty chunk is taken out.
        if (c.status == 204) route.chunks.clear();
        // The expected sentence names 302 itself, which is possible only if the client does not
        // follow the redirect. Following it would carry the request, key included, to another
        // address.
        if (c.status == 302) route.headers["Location"] = "https://127.0.0.2:1/elsewhere";
        LocalHttpServer server({route}, trustedHttps());
        VorelGateway gateway;
        const Outcome outcome = streamFrom(gateway, server);
        if (c.sentence) {
            ASSERT_TRUE(outcome.error) << c.status;
            EXPECT_EQ(outcome.error->errorDescription(), *c.sentence);
        } else {
            EXPECT_TRUE(outcome.finished) << c.status;
            EXPECT_EQ(outcome.pieces, 0);
        }
    }
}

// An IPv4 address of this machine that is not loopback: a service listening
// there is reachable from other computers, so it stands for one.
std::optional<QHostAddress> outwardAddress()
{
    // IPv6 addresses are passed over; they would need brackets in the URLs that the tests build
    // from host and port.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) return address;
    return std::nullopt;
}

// Takes the address as text, so that a test can choose the host name and see how that name is
// judged.
Outcome streamTo(VorelGateway& gateway, const QString& url, const QString& key = QStringLiteral("secret"))
{
    return collect(gateway.streamChatCompletion(QUrl(url), key, {}, QStringLiteral("m"), oneMessage, nullptr));
}

// The ASSERT leaves this helper only, not the test that called it, so the caller goes on with its
// next check. The exact sentence matters: a transport error would mean that a connection had been
// tried.
void expectRefused(const Outcome& outcome)
{
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorDescription(),
        QStringLiteral("Vorel sends your API key only over https or to a service on this computer."));
}

TEST(VorelGateway, OverHttpTheKeyGoesOnlyToLoopbackAddresses)
{
    VorelGateway gateway;
    // A name that does not resolve.
    expectRefused(streamTo(gateway, QStringLiteral("http://vorel-test.invalid/v1/chat/completions")));

    // An address of this machine that other computers reach.
    const std::optional<QHostAddress> outward = outwardAddress();
    // On a machine with loopback alone this part is left out and the rest of the test still runs.
    if (outward) {
        // The empty second argument leaves out the certificate files, so this server speaks plain
        // HTTP; the third is the address it listens on.
        LocalHttpServer elsewhere({chatRoute(streamedReply({QStringLiteral("uptime")}))}, {}, outward->toString().toStdString());
        expectRefused(streamTo(gateway,
            QStringLiteral("http://%1:%2/v1/chat/completions").arg(outward->toString()).arg(elsewhere.port())));
        // The error alone would not prove that the key stayed here. A working server was listening
        // at that address, and it must have seen no request.
        EXPECT_TRUE(elsewhere.requests().empty());
    }

    // A service on this computer, by address (the "Ollama (local)" form) and
    // by name; the Host header stays as written.
    LocalHttpServer local({chatRoute(streamedReply({QStringLiteral("uptime")}))});
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        const Outcome outcome
            = streamTo(gateway, QStringLiteral("http://%1:%2/v1/chat/completions").arg(host).arg(local.port()));
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.text, QStringLiteral("uptime"));
        ASSERT_FALSE(local.requests().empty());
        // The host must appear as the user wrote it, for instance "localhost:" and the port, even
        // if the client resolves the name itself before it connects.
        EXPECT_EQ(local.requests().back().header("Host"), QStringLiteral("%1:%2").arg(host).arg(local.port()).toStdString());
        EXPECT_EQ(local.requests().back().header("Authorization"), "Bearer secret");
    }
}

// Names mapped in /etc/hosts: the test program runs itself again in a mount
// namespace of its own, where a private hosts file covers the real one, so
// the system's own resolver answers as it would on a machine set up that way.
TEST(VorelGateway, ANameMappedToAnotherComputerDoesNotGetTheKey)
{
    const std::optional<QHostAddress> outward = outwardAddress();
    if (!outward) GTEST_SKIP() << "this machine has no address besides loopback";
    // Tries the namespace with a harmless command first, so a machine that does not permit it
    // skips the test instead of failing it.
    if (!runCommand({"unshare", "--mount", "true"}).succeeded()) GTEST_SKIP() << "no mount namespace for this test";
    const std::string folder = makeTempDir("hosts");
    const std::string outwardText = outward->toString().toStdString();
    // Sets up three kinds of name: vorel-here has the loopback address, vorel-elsewhere the
    // outward one, and vorel-mixed stands on two lines and so has both. The mixed name catches a
    // check that looks at a single address.
    writeTextFile(folder + "/hosts", "127.0.0.1 localhost\n"
                                     "127.0.0.1 vorel-here.localhost\n"
                                     + outwardText + " vorel-elsewhere.localhost\n"
                                     "127.0.0.1 vorel-mixed.localhost\n"
                                     + outwardText + " vorel-mixed.localhost\n");
    CommandOptions options;
    // The variable does two jobs: its presence switches on the inner test, and its value tells
    // that test which address to listen on.
    options.environment = {{"VOREL_TEST_PRIVATE_HOSTS", outwardText}};
    options.timeout = std::chrono::seconds(120);
    // The link is resolved here because inside the shell /proc/self would mean the shell, not this
    // program.
    const std::string self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toStdString();
    // After "sh -c" the first argument following the script becomes $0 and the next $1, so both
    // paths arrive quoted and need no escaping. exec puts the test program in the shell's place,
    // which makes its exit code the one seen here.
    const CommandResult inner = runCommand({"unshare", "--mount", "sh", "-c",
        R"(mount --bind "$0" /etc/hosts && exec "$1" --gtest_filter='VorelGatewayPrivateHosts.*')", folder + "/hosts",
        self}, options);
    EXPECT_EQ(inner.exitCode, 0) << inner.output << inner.errors;
    // An exit code of 0 is not enough, since a skipped test or a filter that matches nothing gives
    // it too. The OK line proves that the inner test really ran.
    EXPECT_NE(inner.output.find("[       OK ] VorelGatewayPrivateHosts.KeyGoesOnlyWhereEveryAddressIsLoopback"),
        std::string::npos) << inner.output;
}

// Runs only inside the namespace of the test above.
TEST(VorelGatewayPrivateHosts, KeyGoesOnlyWhereEveryAddressIsLoopback)
{
    const char* outward = std::getenv("VOREL_TEST_PRIVATE_HOSTS");
    if (!outward) GTEST_SKIP() << "runs inside ANameMappedToAnotherComputerDoesNotGetTheKey";

    VorelGateway gateway;
    // Listens on the outward address under its number; both names below lead to it through the
    // private hosts file.
    LocalHttpServer elsewhere({chatRoute(streamedReply({QStringLiteral("uptime")}))}, {}, outward);
    for (const char* name : {"vorel-elsewhere.localhost", "vorel-mixed.localhost"}) {
        SCOPED_TRACE(name);
        expectRefused(streamTo(gateway,
            QStringLiteral("http://%1:%2/v1/chat/completions").arg(QLatin1String(name)).arg(elsewhere.port())));
    }
    EXPECT_TRUE(elsewhere.requests().empty());

    // A name on this computer is served directly, whether a proxy is set for
    // the whole application or in the environment: no proxy sees the key.
    LocalHttpServer proxy({});
    LocalHttpServer local({chatRoute(streamedReply({QStringLiteral("uptime")}))});
    const QString proxyUrl = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port());
    ::setenv("http_proxy", proxyUrl.toUtf8().constData(), 1);
    ::setenv("HTTP_PROXY", proxyUrl.toUtf8().constData(), 1);
    // Both rounds run with the environment variables set. The first sets the proxy through Qt's
    // application-wide setting, the second lets Qt take it from the system configuration.
    for (const bool fromEnvironment : {false, true}) {
        SCOPED_TRACE(fromEnvironment ? "http_proxy" : "application proxy");
        if (fromEnvironment)
            QNetworkProxyFactory::setUseSystemConfiguration(true);
        else
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
        // Created after the proxy is set, so a gateway that picks up proxy settings when it is
        // built would be caught as well.
        VorelGateway proxied;
        const Outcome outcome = streamTo(proxied,
            QStringLiteral("http://vorel-here.localhost:%1/v1/chat/completions").arg(local.port()));
        // These settings belong to the whole process. They are put back before the checks, because
        // a failing ASSERT would leave the function early.
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.text, QStringLiteral("uptime"));
        ASSERT_FALSE(local.requests().empty());
        EXPECT_EQ(local.requests().back().header("Host"), "vorel-here.localhost:" + std::to_string(local.port()));
    }
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    // One request for each round, both straight to the local server. A request sent by way of the
    // proxy would be missing here and show up in the proxy's list.
    EXPECT_EQ(local.requests().size(), 2u);
    EXPECT_TRUE(proxy.requests().empty());
}

TEST(VorelGateway, AnUntrustedCertificateFailsAsTransportError)
{
    // The test authority is installed first, so the failure comes from this server's certificate
    // and not from a missing authority.
    trustTestAuthority();
    const TestCertificateAuthority& authority = TestCertificateAuthority::shared();
    LocalHttpServer server({chatRoute(streamedReply({QStringLiteral("ls")}))},
        HttpsFiles{authority.strangerCertificatePath, authority.strangerKeyPath});
    VorelGateway gateway;
    const Outcome outcome = streamFrom(gateway, server);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind(), GatewayError::Case::transport);
    EXPECT_FALSE(outcome.error->errorDescription().isEmpty());
    // The TLS handshake comes before the HTTP request, so a refused certificate means that the key
    // was never sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST(VorelGateway, AReplyPastOneMebibyteIsStopped)
{
    // Many pieces, and one line that never ends.
    const QString block(64 * 1024, QLatin1Char('x'));
    std::vector<std::string> many;
    // 20 blocks of 64 KiB are 1280 KiB, past the limit of 1024 KiB. Each event is small enough by
    // itself, so here it is the running total that must be counted.
    for (int i = 0; i < 20; ++i) many.push_back(eventLine(block));
    // Opens a JSON string and never closes it or ends the line. No piece can come from it, so the
    // limit must also cover bytes that are still waiting for a line end.
    std::vector<std::string> endless{"data: {\"choices\":[{\"delta\":{\"content\":\""};
    for (int i = 0; i < 20; ++i) endless.push_back(std::string(64 * 1024, 'y'));
    for (auto& chunks : {many, endless}) {
        HttpRoute route = chatRoute(chunks);
        route.holdOpenSeconds = 30; // the client must stop by itself
        LocalHttpServer server({route}, trustedHttps());
        VorelGateway gateway;
        const Outcome outcome = streamFrom(gateway, server);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind(), GatewayError::Case::replyTooLarge);
        // Pieces delivered before the stop may stay, but together they keep to the limit. The text
        // is plain ASCII, so its length in characters equals its length in bytes.
        EXPECT_LE(outcome.text.size(), ChatCompletionStream::maxReplyBytes);
    }
}

TEST(VorelGateway, ACancelledStreamReportsNothingMore)
{
    HttpRoute route = chatRoute({eventLine(QStringLiteral("first"))});
    // Keeps the connection open after the first piece, so the reply cannot end by itself before
    // cancel() is called.
    route.holdOpenSeconds = 30;
    LocalHttpServer server({route}, trustedHttps());
    VorelGateway gateway;
    QObject owner;
    ChatCompletionStream* stream = gateway.streamChatCompletion(
        QUrl(QString::fromStdString(server.url("/v1/chat/completions"))), QStringLiteral("k"), {}, QStringLiteral("m"),
        oneMessage, &owner);
    int signals = 0;
    QString text;
    QObject::connect(stream, &ChatCompletionStream::piece, &owner, [&](const QString& piece) {
        text += piece;
        ++signals;
    });
    QObject::connect(stream, &ChatCompletionStream::finished, &owner, [&] { ++signals; });
    QObject::connect(stream, &ChatCompletionStream::failed, &owner, [&] { ++signals; });
    // Waits for the first piece, so that the cancel falls in the middle of a running reply and not
    // before it starts.
    ASSERT_TRUE(pumpUntil([&] { return !text.isEmpty(); }));
    stream->cancel();
    server.stop(); // the connection closing now must not surface
    // The condition is never true, so this runs the event loop for the full 200 ms and gives a
    // late signal time to arrive.
    pumpUntil([] { return false; }, std::chrono::milliseconds(200));
    // The one signal is the piece from before the cancel. Cancelling reports neither finished nor
    // failed, so a caller has to ask isDone() instead.
    EXPECT_EQ(signals, 1);
    EXPECT_TRUE(stream->isDone());
}

TEST(VorelGateway, TheBrainPromptIsATextOrNothing)
{
    struct Case {
        int status;
        std::string body;
        std::optional<QString> prompt;
    };
    // A prompt is taken only from a status of exactly 200 with a JSON object whose values are all
    // texts and whose "system" is not empty. The number in "n" spoils an otherwise good answer,
    // and 201 is refused although it means success.
    const std::vector<Case> cases{{200, R"({"system":"Be brief.","version":"3"})", QStringLiteral("Be brief.")},
        {200, R"({"system":""})", std::nullopt}, {200, R"({"system":"x","n":1})", std::nullopt},
        {200, "not json", std::nullopt}, {200, R"(["system"])", std::nullopt},
        {201, R"({"system":"x"})", std::nullopt}, {500, R"({"system":"x"})", std::nullopt}};
    std::vector<HttpRoute> routes;
    // Case 0 is served at /c0/v1/brain, case 1 at /c1/v1/brain and so on. The gateway below gets
    // /c0/v1 as its base and adds the last part itself.
    for (std::size_t i = 0; i < cases.size(); ++i)
        routes.push_back({"GET", "/c" + std::to_string(i) + "/v1/brain", cases[i].status, cases[i].body, {}, 0, {}, 0});
    LocalHttpServer server(routes, trustedHttps());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        VorelGateway gateway(QUrl(QString::fromStdString(server.url("/c" + std::to_string(i) + "/v1"))), nullptr);
        QObject context;
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // a prompt. With a single optional, "no prompt" would look the same as "no answer yet".
        std::optional<std::optional<QString>> answer;
        gateway.fetchBrainPrompt(QStringLiteral("cred"), &context, [&](std::optional<QString> p) { answer = p; });
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); })) << i;
        EXPECT_EQ(*answer, cases[i].prompt) << i;
    }
    EXPECT_EQ(server.requests().front().header("Authorization"), "Bearer cred");
}

TEST(VorelGateway, TheLearningReportIsPosted)
{
    LocalHttpServer server({{"POST", "/v1/learn", 204, "", {}, 0, {}, 0}}, trustedHttps());
    VorelGateway gateway(QUrl(QString::fromStdString(server.url("/v1"))), nullptr);
    gateway.reportLearning(QStringLiteral("cred"), QStringLiteral("restart nginx"),
        {QStringLiteral("systemctl restart nginx")}, QStringLiteral("custom"));
    // The report hands nothing back to its caller, so the test watches the server instead. The
    // gateway has to stay alive until the request has arrived.
    ASSERT_TRUE(pumpUntil([&] { return !server.requests().empty(); }));
    const RecordedRequest request = server.requests().front();
    EXPECT_EQ(request.header("Authorization"), "Bearer cred");
    // Compared as parsed objects, so the order of the fields does not matter, but a missing or
    // additional one does.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object(),
        (QJsonObject{{"prompt", "restart nginx"}, {"commands", QJsonArray{"systemctl restart nginx"}},
            {"provider", "custom"}}));
}
