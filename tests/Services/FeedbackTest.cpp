/*
 * Drives the feedback reporter, its dialog and the daily usage ping against a local HTTPS server,
 * then checks the caller's result against what the server recorded. Network answers arrive through
 * the event loop, so each test starts a request, pumps until a captured flag changes, and then
 * reads the recorded requests. Request counts matter as much as bodies: they show that a refused
 * call never reached the network. The install identifier, the statistics switch and the time of
 * the last ping live in UserDefaults, so tests set or clear those keys before relying on them.
 */
#include "Core/UserDefaults.h"
#include "Services/FeedbackReporter.h"
#include "Services/UsagePing.h"
#include "Services/Views/FeedbackSheet.h"
#include "support/LocalHttpServer.h"
#include "support/QtTrustedHttps.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// A body that is not a JSON object becomes an empty object, so the key comparisons fail instead of
// crashing.
QJsonObject bodyOf(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// Turns the callback into a return value. If the wait runs out, the result stays empty, which
// equals neither true nor false, so a lost answer fails both kinds of expectation.
std::optional<bool> sendAndWait(FeedbackKind kind, const QString& message, const QUrl& url)
{
    QObject context;
    std::optional<bool> answer;
    FeedbackReporter::send(kind, message, &context, [&answer](bool accepted) { answer = accepted; }, url);
    pumpUntil([&answer] { return answer.has_value(); });
    return answer;
}

TEST(FeedbackReporter, PostsTheReportAsSnakeCaseJsonAndOnly200Counts)
{
    LocalHttpServer server({HttpRoute{"POST", "/ok", 200, "{}"}, HttpRoute{"POST", "/created", 201, ""},
                               HttpRoute{"POST", "/broken", 500, ""}},
        trustedHttps());
    const QUrl ok(QString::fromStdString(server.url("/ok")));
    EXPECT_EQ(sendAndWait(FeedbackKind::crash, QStringLiteral("It froze."), ok), true);
    // 201 is a success in HTTP, yet it is reported as not accepted, just like the 500 below.
    EXPECT_EQ(sendAndWait(FeedbackKind::feedback, QStringLiteral("x"), QUrl(QString::fromStdString(server.url("/created")))), false);
    EXPECT_EQ(sendAndWait(FeedbackKind::feedback, QStringLiteral("x"), QUrl(QString::fromStdString(server.url("/broken")))), false);
    EXPECT_EQ(sendAndWait(FeedbackKind::feedback, QString(), ok), false); // nothing to send

    const auto requests = server.requests();
    // Four sends but three requests: the empty message was answered with false without a request.
    // ASSERT stops the test here so that indexing below stays in range.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const QJsonObject body = bodyOf(requests[0]);
    // QJsonObject returns its keys sorted, so this list must be alphabetical, and one extra field
    // in the report would fail it.
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("app_version"), QStringLiteral("install_id"),
                               QStringLiteral("message"), QStringLiteral("os_version"), QStringLiteral("type")}));
    EXPECT_EQ(body.value(QStringLiteral("type")).toString(), QStringLiteral("crash"));
    EXPECT_EQ(body.value(QStringLiteral("message")).toString(), QStringLiteral("It froze."));
    EXPECT_EQ(body.value(QStringLiteral("install_id")).toString(), FeedbackReporter::installID());
    // 36 is the length of a UUID without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(body.value(QStringLiteral("install_id")).toString().size(), 36);
    // The system version names the distribution, never this machine.
    EXPECT_FALSE(QString::fromStdString(requests[0].body).contains(QHostInfo::localHostName()));
}

TEST(FeedbackReporter, VersionsAndIdentifierFollowTheirRules)
{
    // At most three parts are kept, and an empty part is skipped: "1..2" gives "1.2". With no
    // parts at all the answer is "0".
    EXPECT_EQ(FeedbackReporter::appVersion(QStringLiteral("10.2.3.4567")), QStringLiteral("10.2.3"));
    EXPECT_EQ(FeedbackReporter::appVersion(QStringLiteral("1..2")), QStringLiteral("1.2"));
    EXPECT_EQ(FeedbackReporter::appVersion(QString()), QStringLiteral("0"));
    QTemporaryDir folder;
    const QString release = folder.filePath(QStringLiteral("os-release"));
    QFile file(release);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    // Closing flushes the text to disk before osVersion opens the same path.
    file.close();
    // NAME and VERSION_ID are joined; PRETTY_NAME would have brought in "(bookworm)".
    EXPECT_EQ(FeedbackReporter::osVersion(release), QStringLiteral("Debian GNU/Linux 12"));
    EXPECT_EQ(FeedbackReporter::osVersion(folder.filePath(QStringLiteral("none"))), QStringLiteral("Linux"));

    // An empty stored value counts as no identifier, so a new one is made. A stored value that is
    // not empty is returned as it stands, whatever its form.
    UserDefaults::setValue(QStringLiteral("vorel.installID"), QString());
    const QString made = FeedbackReporter::installID();
    EXPECT_NE(made, QString());
    EXPECT_EQ(made, made.toUpper());
    UserDefaults::setValue(QStringLiteral("vorel.installID"), QStringLiteral("anything-at-all"));
    EXPECT_EQ(FeedbackReporter::installID(), QStringLiteral("anything-at-all"));

    // 5000 characters (one of them an emoji of several code units) go out as the first 4000.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // The emoji is 8 UTF-16 units: three pairs and two joiners. It is character 4000, so the sent
    // text has 3999 + 8 = 4007 units; cutting at 4000 units would split it.
    const QString message = QString(3999, u'a') + family + QString(1000, u'b');
    const QString sent = FeedbackReporter::payload(FeedbackKind::feedback, message).value(QStringLiteral("message")).toString();
    EXPECT_EQ(sent, QString(3999, u'a') + family);
}

TEST(FeedbackSheet, SendsNothingBeforeSendAndKeepsTheTextWhenItFails)
{
    LocalHttpServer server({HttpRoute{"POST", "/fails", 503, ""}, HttpRoute{"POST", "/ok", 200, ""}}, trustedHttps());
    FeedbackSheet crash(FeedbackKind::crash, QString(), nullptr, QUrl(QString::fromStdString(server.url("/fails"))));
    // An empty crash report still says what happened; the preview is the exact body.
    EXPECT_EQ(crash.composedMessage(), QStringLiteral("Vorel closed unexpectedly on the previous launch."));
    // The editor is empty, but the fixed crash sentence alone is enough to send.
    EXPECT_TRUE(crash.sendButton()->isEnabled());
    crash.findChild<QToolButton*>(QStringLiteral("ShowPayload"))->click();
    const QJsonObject preview = QJsonDocument::fromJson(crash.payloadPreview().toUtf8()).object();
    EXPECT_EQ(preview.value(QStringLiteral("type")).toString(), QStringLiteral("crash"));
    crash.editor()->setPlainText(QStringLiteral("  I was uploading a file.\n"));
    // The typed text is trimmed and follows the fixed sentence after a blank line.
    EXPECT_EQ(crash.composedMessage(),
        QStringLiteral("Vorel closed unexpectedly on the previous launch.\n\nI was uploading a file."));
    EXPECT_TRUE(server.requests().empty());

    crash.sendButton()->click();
    // Checked before the event loop runs again: the click itself must disable the button, or a
    // second click could send the report twice.
    EXPECT_TRUE(crash.sending());
    EXPECT_FALSE(crash.sendButton()->isEnabled());
    ASSERT_TRUE(pumpUntil([&crash] { return !crash.sending(); }));
    EXPECT_TRUE(crash.failed());
    // Trimming applies to the message sent, not to the editor, which keeps its leading spaces and
    // line break for another try.
    EXPECT_EQ(crash.editor()->toPlainText(), QStringLiteral("  I was uploading a file.\n"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(bodyOf(server.requests()[0]).value(QStringLiteral("message")).toString(), crash.composedMessage());

    FeedbackSheet feedback(FeedbackKind::feedback, QStringLiteral("Connection error: refused"), nullptr,
        QUrl(QString::fromStdString(server.url("/ok"))));
    EXPECT_EQ(feedback.editor()->toPlainText(), QStringLiteral("Connection error: refused"));
    feedback.editor()->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(feedback.sendButton()->isEnabled()); // only white space
    feedback.editor()->setPlainText(QStringLiteral("Tabs vanish."));
    bool accepted = false;
    QObject::connect(&feedback, &QDialog::accepted, [&accepted] { accepted = true; });
    feedback.sendButton()->click();
    EXPECT_TRUE(pumpUntil([&accepted] { return accepted; }));
}

QNetworkReply* ping(const QDateTime& at, const QUrl& url) { return UsagePing::sendIfDue(at, qApp, url); }

// A null reply means no ping was due and gives false. A failed request also emits finished, so
// true says that the exchange ended, not that it was accepted.
bool finished(QNetworkReply* reply)
{
    if (!reply) return false;
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&done] { done = true; });
    return pumpUntil([&done] { return done; });
}

TEST(UsagePing, PostsAtMostOnceADayOnlyWithStatisticsOnAndStoresOnlyAccepted)
{
    LocalHttpServer server({HttpRoute{"POST", "/ping", 204, ""}, HttpRoute{"POST", "/down", 500, ""}}, trustedHttps());
    const QUrl url(QString::fromStdString(server.url("/ping")));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

    UserDefaults::setValue(QStringLiteral("vorel.usageStats"), false);
    EXPECT_EQ(ping(start, url), nullptr);
    // With the key absent the pings below go out, so statistics count as on by default.
    UserDefaults::remove(QStringLiteral("vorel.usageStats"));

    ASSERT_TRUE(finished(ping(start, url)));
    EXPECT_EQ(UserDefaults::storedDouble(UsagePing::lastPingKey()), 1'800'000'000.0);
    // One second short of a day is too early; 86400 seconds, on the next line, is due and moves
    // the stored time forward.
    EXPECT_EQ(ping(start.addSecs(86399), url), nullptr);
    ASSERT_TRUE(finished(ping(start.addSecs(86400), url)));
    EXPECT_EQ(ping(start.addSecs(-10), url), nullptr); // a clock set back waits

    // A failed ping stores nothing, so the next start tries again.
    ASSERT_TRUE(finished(ping(start.addSecs(2 * 86400), QUrl(QString::fromStdString(server.url("/down"))))));
    // The failed ping was due, exactly 86400 seconds after the second, but the stored time is
    // still that of the second.
    EXPECT_EQ(UserDefaults::storedDouble(UsagePing::lastPingKey()), 1'800'000'000.0 + 86400);

    const auto requests = server.requests();
    // Two accepted pings and one failed; the three calls that returned null sent nothing.
    ASSERT_EQ(requests.size(), 3u);
    const QJsonObject body = bodyOf(requests[0]);
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("app_version"), QStringLiteral("edition"),
                               QStringLiteral("install_id"), QStringLiteral("os_version")}));
    EXPECT_EQ(body.value(QStringLiteral("edition")).toString(), QStringLiteral("direct"));
    for (const RecordedRequest& request : requests)
        EXPECT_FALSE(QString::fromStdString(request.body).contains(QHostInfo::localHostName()));
}

} // namespace
} // namespace vorel::test
