// The Safari extension's message logic against the real bridge socket; the
// server admits this test program, which plays the extension.
#include "BrowserTestSupport.h"

#include "BrowserBridge/BridgeReply.h"
#include "BrowserBridge/BridgeServer.h"
#include "BrowserLink/ProcessIdentity.h"
#include "VorelSafariExtension/SafariWebExtensionHandler.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace vorel {
namespace {

using Handler = SafariWebExtensionHandler;

// A server that answers every request with the bytes reply() makes of it.
struct ScriptedServer {
    // The callback gets the request body and the browser name from the handshake. Listening starts
    // in the constructor, so a request sent after construction finds the socket open.
    explicit ScriptedServer(std::function<QByteArray(const QByteArray&, const QString& browser)> reply)
        : server(executableOf(::getpid()).value(), [reply] {
              BridgeServer::Handler handler;
              handler.handle = [reply](const QByteArray& body, const BridgeHandshake& handshake,
                                       const std::shared_ptr<BridgeWaits>&) { return reply(body, handshake.browser); };
              return handler;
          }())
    {
        // An empty text means start() succeeded. gtest's ASSERT macros return from the function
        // and cannot be used in a constructor, hence EXPECT.
        EXPECT_EQ(server.start(socketFolder(), socketPath()), QString());
    }
    BridgeServer server;
};

QByteArray objectOfSize(qsizetype size)
{
    // The wrapper {"pad":""} takes 10 bytes, so the result is exactly size bytes long and size
    // must be at least 10.
    return "{\"pad\":\"" + QByteArray(size - 10, 'x') + "\"}";
}

TEST(SafariHandler, RelaysObjectsAndAnswersFailuresItself)
{
    // Not an object: refused before anything is sent.
    for (const QJsonValue& message : {QJsonValue(QJsonArray{1}), QJsonValue("text")})
        EXPECT_EQ(Handler::handle(message).value("error").toString(), "bad-request");
    EXPECT_EQ(Handler::handle(std::nullopt).value("error").toString(), "bad-request");

    // Nothing listening: connect-failed.
    const QJsonObject unavailable = Handler::handle(QJsonObject{{"cmd", "groups"}});
    // This has to run before the ScriptedServer below exists, because that one would accept the
    // connection.
    EXPECT_EQ(unavailable.value("error").toString(), "app-unavailable");
    EXPECT_EQ(unavailable.value("detail").toString(), "connect-failed");

    // Declared before the server, whose callback holds it by reference, so that it is destroyed
    // after the server.
    QString seenBrowser;
    ScriptedServer server([&](const QByteArray& body, const QString& browser) -> QByteArray {
        seenBrowser = browser;
        const QString cmd = QJsonDocument::fromJson(body).object().value("cmd").toString();
        // The limit is inclusive: a reply of exactly maxReplyLength bytes is relayed, and one byte
        // more is refused as decode-failed.
        if (cmd == "limit") return objectOfSize(Handler::maxReplyLength);
        if (cmd == "over") return objectOfSize(Handler::maxReplyLength + 1);
        if (cmd == "array") return "[1]";
        if (cmd == "garbage") return "{nope";
        if (cmd == "nothing") return {};
        return BridgeReply::encode(BridgeReply::failure("denied"));
    });
    // The application's own error replies pass through unchanged.
    const QJsonObject denied = Handler::handle(QJsonObject{{"cmd", "reveal"}});
    EXPECT_EQ(denied.value("error").toString(), "denied");
    EXPECT_EQ(denied.value("protocol").toInt(), 1);
    EXPECT_EQ(seenBrowser, "Safari");

    EXPECT_TRUE(Handler::handle(QJsonObject{{"cmd", "limit"}}).contains("pad"));
    struct Case {
        const char* cmd;
        const char* detail;
    };
    // An oversized object, valid JSON that is not an object and an empty body all end in the same
    // detail.
    for (const Case& c : {Case{"over", "decode-failed"}, Case{"array", "decode-failed"}, Case{"nothing", "decode-failed"}}) {
        SCOPED_TRACE(c.cmd);
        const QJsonObject reply = Handler::handle(QJsonObject{{"cmd", c.cmd}});
        EXPECT_EQ(reply.value("error").toString(), "app-unavailable");
        EXPECT_EQ(reply.value("detail").toString(), c.detail);
    }
    // Not JSON: the parser's own words.
    const QString garbage = Handler::handle(QJsonObject{{"cmd", "garbage"}}).value("detail").toString();
    // The exact wording is left open; it only has to differ from the fixed detail used above.
    EXPECT_FALSE(garbage.isEmpty());
    EXPECT_NE(garbage, "decode-failed");

    // 120 characters do not fit the path field of a Unix socket address, which holds 108 bytes on
    // Linux. std::get throws if relay() returns anything but a Failure, which also fails the test.
    EXPECT_EQ(std::get<Handler::Failure>(Handler::relay({}, QString(120, 'p'))).detail(), "path-too-long");
}

} // namespace
} // namespace vorel
