// The dispatcher over the real vault store and a private keyring, with the
// user's consent answered by a script.
#include "DispatcherTestSupport.h"

#include "BrowserBridge/BridgeReply.h"
#include "Core/Keychain.h"
#include "Core/UserDefaults.h"
#include "support/KeyringFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <atomic>
#include <thread>

namespace vorel {
namespace {

using test::KeyringFixture;

// Gives each test a new store, scripted vault and dispatcher. Members are built in the order they
// are declared and destroyed in reverse, so the keyring is there before the store and outlasts it,
// and the dispatcher goes before the vault it points to.
class Dispatcher : public ::testing::Test {
protected:
    Dispatcher() { dispatcher.setVault(&vault); }

    // The browser name given here is the one that turns up in the prompt texts, as in "show “Site”
    // in Firefox".
    QJsonObject send(const QJsonObject& body) { return request(dispatcher, body, QStringLiteral("Firefox")); }
    static QString error(const QJsonObject& reply) { return reply.value("error").toString(); }
    // Searches the store anew on each call, so a test sees the entry as it is now and gets its own
    // copy. Tests that dereference the result directly rely on the entry still being there.
    std::optional<VaultItem> entry(const QUuid& id) const
    {
        for (const VaultItem& item : store.items())
            if (item.id == id) return item;
        return std::nullopt;
    }
    // Keeps the order of the reply, which the search test checks. A reply without "items" gives an
    // empty list.
    QStringList names(const QJsonObject& reply) const
    {
        QStringList list;
        for (const QJsonValue& item : reply.value("items").toArray()) list.append(item.toObject().value("name").toString());
        return list;
    }

    KeyringFixture keyring;
    VaultStore store;
    ScriptedConsentVault vault{&store};
    // Long enough for a busy machine: only held prompts ever run into it.
    RequestDispatcher dispatcher{RequestDispatcher::Limits{std::chrono::seconds(30), std::chrono::seconds(30)}};
};

TEST_F(Dispatcher, MalformedAndUnknownRequestsRunNothing)
{
    const VaultItem site = addEntry(store, "Site", "https://example.com", "pw");
    struct Case {
        const char* name;
        QByteArray body;
        const char* error;
    };
    // Most rows break one thing in a request. The copy row puts braces around a real entry's id, a
    // form QUuid itself would parse, and still expects "bad-request". The last two rows are well
    // formed but point at an entry that does not exist or does not belong to the site, hence
    // "not-allowed".
    const Case cases[] = {
        {"not JSON", "{nope", "bad-request"},
        {"JSON that is not an object", "[1]", "bad-request"},
        {"cmd not a string", R"({"cmd":5})", "bad-request"},
        {"cmd in capitals", R"({"cmd":"LOOKUP"})", "unknown-command"},
        {"copy with an id that is not a UUID", R"({"cmd":"copy","id":"{)" + idText(site).toUtf8() + R"(}"})", "bad-request"},
        {"fill without domain", R"({"cmd":"fill","id":")" + idText(site).toUtf8() + R"("})", "bad-request"},
        {"lookup with a number", R"({"cmd":"lookup","domain":5})", "bad-request"},
        {"create with a blank name", R"({"cmd":"create","name":" \t ","password":"x"})", "bad-request"},
        {"create without password", R"({"cmd":"create","name":"n","password":""})", "bad-request"},
        {"save with neither password nor consent", R"({"cmd":"save","domain":"example.com"})", "bad-request"},
        {"save for a domain without host", R"({"cmd":"save","domain":"https:///x","password":"p"})", "bad-request"},
        {"reveal of an unknown entry", R"({"cmd":"reveal","id":"0F8FAD5B-D9CB-469F-A165-70867728950E"})", "not-allowed"},
        {"fill for another site", R"({"cmd":"fill","id":")" + idText(site).toUtf8() + R"(","domain":"other.org"})", "not-allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = request(dispatcher, c.body);
        // The default of true makes a reply with no "ok" field fail here, so the field has to be
        // present and false.
        EXPECT_FALSE(reply.value("ok").toBool(true));
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(reply.value("protocol").toInt(), 1);
        EXPECT_TRUE(reply.value("appVersion").isString());
    }
    // Requests are checked before the user is asked, so none of the rows above may have raised a
    // prompt.
    EXPECT_TRUE(vault.prompts.empty());

    // "copy" of an unknown entry: {ok: false} without a code, and no prompt.
    const QJsonObject copy = send({{"cmd", "copy"}, {"id", "0F8FAD5B-D9CB-469F-A165-70867728950E"}});
    EXPECT_FALSE(copy.value("ok").toBool(true));
    EXPECT_FALSE(copy.contains("error"));
    EXPECT_TRUE(vault.prompts.empty());

    // Without a vault, every request is malformed.
    dispatcher.setVault(nullptr);
    EXPECT_EQ(error(send({{"cmd", "groups"}})), "bad-request");
}

TEST_F(Dispatcher, GenerateKeepsDefaultsForKeysOfTheWrongType)
{
    // 12.5 is not a whole number and "false" is a string, not a boolean. Both are ignored, which
    // leaves a length of 20 with capitals still allowed.
    const QJsonObject wrongTypes = send({{"cmd", "generate"}, {"length", 12.5}, {"upper", "false"}});
    EXPECT_EQ(wrongTypes.value("password").toString().size(), 20);
    EXPECT_TRUE(wrongTypes.value("password").toString().contains(QRegularExpression("[A-Z]")));
    // A length of the right type but out of range is brought to the nearest limit instead of being
    // ignored: 500 becomes 128. With symbols off, all 128 characters have to be letters or digits,
    // at least three of them digits.
    const QJsonObject clamped = send({{"cmd", "generate"}, {"length", 500}, {"symbols", false}, {"minDigits", 3}});
    const QString password = clamped.value("password").toString();
    EXPECT_EQ(password.size(), 128);
    EXPECT_GE(password.count(QRegularExpression("[0-9]")), 3);
    EXPECT_FALSE(password.contains(QRegularExpression("[^A-Za-z0-9]")));
}

TEST_F(Dispatcher, LookupFollowsTheHostRuleAndShowsOnlyLoginKinds)
{
    addEntry(store, "Parent", "https://Example.com/login?x=1", "a");
    addEntry(store, "Sub", "mail.example.org", "b");
    addEntry(store, "Note", "example.com", "c", VaultKind::note);
    addEntry(store, "Key", "example.com", "d", VaultKind::apiKey);
    struct Case {
        const char* domain;
        QStringList names;
    };
    const Case cases[] = {
        {"example.com", {"Parent", "Key"}},
        {"HTTPS://EXAMPLE.COM:8443/path", {"Parent", "Key"}},
        {"deep.www.example.com", {"Parent", "Key"}},
        {"notexample.com", {}},
        {"example.com.evil.net", {}},
        {"example.org", {}},
        {"mail.example.org", {"Sub"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        QStringList found = names(send({{"cmd", "lookup"}, {"domain", c.domain}}));
        // Both lists are sorted because this part checks which entries are found, not their order.
        found.sort();
        QStringList expected = c.names;
        expected.sort();
        EXPECT_EQ(found, expected);
    }
    // Search lists used entries first, newest use first, then the others by name.
    const QJsonObject all = send({{"cmd", "search"}, {"q", "  "}});
    // A blank query lists all entries of the login kinds, so the note is left out here too. No
    // entry has been filled or copied yet, which leaves the order by name.
    EXPECT_EQ(names(all), QStringList({"Key", "Parent", "Sub"}));
    EXPECT_EQ(names(send({{"cmd", "search"}, {"q", "PAR"}})), QStringList({"Parent"}));
}

TEST_F(Dispatcher, ConsentFollowsTheTable)
{
    const VaultItem site = addEntry(store, "Site", "https://example.com", "secret-1", VaultKind::password, "");
    const QString id = idText(site);

    // A refusal gives each command its own answer.
    vault.answer = ScriptedConsentVault::Answer::refuse;
    // The entry's host matches, so the request gets as far as the prompt and fails with "denied"
    // rather than "not-allowed".
    EXPECT_EQ(error(send({{"cmd", "fill"}, {"id", id}, {"domain", "example.com"}})), "denied");
    const QJsonObject copy = send({{"cmd", "copy"}, {"id", id}});
    EXPECT_FALSE(copy.value("ok").toBool(true));
    EXPECT_FALSE(copy.contains("error"));
    EXPECT_EQ(error(send({{"cmd", "update"}, {"id", id}, {"password", "new"}})), "denied");
    ASSERT_EQ(vault.prompts.size(), 3u);
    EXPECT_EQ(vault.prompts[0]->reason, "fill “Site” into example.com in Firefox");
    EXPECT_EQ(vault.prompts[1]->reason, "copy “Site” from the vault into your browser");
    EXPECT_EQ(vault.prompts[2]->reason, "update “Site” with the password from Firefox");

    // Reveal asks once, then the grace period lets the next one through.
    vault.answer = ScriptedConsentVault::Answer::approve;
    // Cleared so that the count below covers the approved requests alone. The earlier refusals
    // opened no grace period: the first reveal still has to ask.
    vault.prompts.clear();
    EXPECT_EQ(send({{"cmd", "reveal"}, {"id", id}}).value("password").toString(), "secret-1");
    EXPECT_EQ(send({{"cmd", "reveal"}, {"id", id}}).value("password").toString(), "secret-1");
    const QJsonObject fill = send({{"cmd", "fill"}, {"id", id}, {"domain", "www.example.com"}});
    EXPECT_EQ(fill.value("password").toString(), "secret-1");
    EXPECT_FALSE(fill.contains("hasTOTP"));
    // Two reveals and a fill were answered with a single prompt, so the grace period opened by a
    // reveal covers a fill of the same entry as well.
    EXPECT_EQ(vault.prompts.size(), 1u);
    EXPECT_EQ(vault.prompts[0]->reason, "show “Site” in Firefox");
    EXPECT_TRUE(vault.prompts[0]->allowGrace);

    // Update with a password never rides on the grace period, and keeps the
    // replaced password.
    EXPECT_TRUE(send({{"cmd", "update"}, {"id", id}, {"password", "secret-2"}}).value("ok").toBool());
    ASSERT_EQ(vault.prompts.size(), 2u);
    // The grace period from the reveal is still running at this point, yet the update raised a
    // second prompt.
    EXPECT_FALSE(vault.prompts[1]->allowGrace);
    EXPECT_EQ(store.readSecret(site.id).value, "secret-2");

    // Update without a password changes the fields with no prompt; an empty
    // name is kept, an empty user name clears it.
    EXPECT_TRUE(send({{"cmd", "update"}, {"id", id}, {"name", " "}, {"username", ""}, {"group", "Work"}})
                    .value("ok").toBool());
    EXPECT_EQ(vault.prompts.size(), 2u);
    EXPECT_EQ(entry(site.id)->name, "Site");
    EXPECT_EQ(entry(site.id)->group, "Work");
}

TEST_F(Dispatcher, MovingAnEntrysAddressAsksFirst)
{
    const VaultItem site = addEntry(store, "Bank", "bank.example", "pw");
    const QString id = idText(site);
    vault.answer = ScriptedConsentVault::Answer::refuse;
    // A fill is allowed by the entry's address, so changing the address decides which site can
    // receive the password. That is why this asks even though no password is sent.
    EXPECT_EQ(error(send({{"cmd", "update"}, {"id", id}, {"url", "evil.example"}})), "denied");
    // The refusal has to leave the stored address as it was, not just report an error.
    EXPECT_EQ(entry(site.id)->url, "bank.example");
    ASSERT_EQ(vault.prompts.size(), 1u);
    EXPECT_EQ(vault.prompts[0]->reason, "change the address of “Bank” to evil.example, asked by Firefox");
    EXPECT_FALSE(vault.prompts[0]->allowGrace);

    // A new password and a new address ask once, naming both.
    vault.answer = ScriptedConsentVault::Answer::approve;
    EXPECT_TRUE(send({{"cmd", "update"}, {"id", id}, {"url", "new.example"}, {"password", "pw2"}}).value("ok").toBool());
    // One prompt for the refused change and one for this request. Two separate questions for
    // password and address would make it three.
    ASSERT_EQ(vault.prompts.size(), 2u);
    EXPECT_EQ(vault.prompts[1]->reason, "update “Bank” with the password from Firefox and change its address to new.example");
    EXPECT_EQ(entry(site.id)->url, "new.example");
}

TEST_F(Dispatcher, ALateAnswerChangesNothingAndThePromptIsWithdrawn)
{
    const VaultItem site = addEntry(store, "Site", "example.com", "old");
    vault.answer = ScriptedConsentVault::Answer::hold;
    // The fixture's 30-second limits would make this test slow, so it uses a dispatcher of its own
    // that gives up after 300 ms. The send below hides the fixture's and goes to this dispatcher.
    RequestDispatcher quick{RequestDispatcher::Limits{std::chrono::milliseconds(300), std::chrono::milliseconds(300)}};
    quick.setVault(&vault);
    const auto send = [&](const QJsonObject& body) { return request(quick, body); };
    EXPECT_EQ(error(send({{"cmd", "update"}, {"id", idText(site)}, {"password", "new"}})), "timeout");
    EXPECT_EQ(error(send({{"cmd", "reveal"}, {"id", idText(site)}})), "timeout");
    ASSERT_EQ(vault.prompts.size(), 2u);
    // The withdrawal reaches the prompt through the event queue, so pending events have to run
    // before the flag is checked.
    drainEvents();
    EXPECT_TRUE(vault.prompts[0]->withdrawn);
    // Approves the update after its request was already answered with "timeout". Events run once
    // more so that any write this could trigger would have happened before the password is read.
    vault.answerHeld(0, true);
    drainEvents();
    EXPECT_EQ(store.readSecret(site.id).value, "old");
}

TEST_F(Dispatcher, AnEditMadeWhileThePromptIsUpIsKept)
{
    const VaultItem site = addEntry(store, "Site", "example.com", "old", VaultKind::password, "alice");
    vault.answer = ScriptedConsentVault::Answer::hold;
    QJsonObject reply;
    std::atomic<bool> done = false;
    // handle blocks until the prompt is answered, so it needs a thread of its own while this one
    // keeps events running. reply is a plain object written by that thread, and it is read only
    // after join.
    std::thread connection([&] {
        const auto waits = std::make_shared<BridgeWaits>();
        BridgeHandshake handshake{"Firefox", std::nullopt};
        reply = QJsonDocument::fromJson(dispatcher.handle(
            R"({"cmd":"update","id":")" + idText(site).toUtf8() + R"(","password":"new","username":"mallory"})",
            handshake, waits)).object();
        done = true;
    });
    while (vault.prompts.empty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Stands for the user editing the entry while the prompt is open: alice becomes bob in the
    // store, while the waiting request still wants mallory.
    VaultItem edited = *entry(site.id);
    edited.username = QStringLiteral("bob");
    store.upsert(edited, QString(), true);
    vault.answerHeld(0, true);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    connection.join();
    // The prompt was approved, but the entry is no longer the one the request started from, so the
    // whole update is dropped. Neither the user name nor the password may be written, since a
    // partial update would mix the two edits.
    EXPECT_EQ(error(reply), "denied");
    EXPECT_EQ(entry(site.id)->username, "bob");
    EXPECT_EQ(store.readSecret(site.id).value, "old");
}

TEST_F(Dispatcher, SavingANewLoginParksItUntilTheBrowserDecides)
{
    // The address is reduced to its host, so the later requests for plain shop.example find the
    // same parked login. "needs-consent" reports that the login was parked, and nothing is in the
    // store yet.
    const QJsonObject offered = send({{"cmd", "save"}, {"domain", "https://shop.example/login"}, {"username", "ann"},
                                      {"password", "parked-pw"}});
    EXPECT_EQ(error(offered), "needs-consent");
    EXPECT_EQ(offered.value("host").toString(), "shop.example");
    EXPECT_EQ(offered.value("username").toString(), "ann");
    // Asking about a pending login leaves it parked, otherwise the consent that follows would find
    // nothing to save.
    const QJsonObject pending = send({{"cmd", "pendingSave"}, {"domain", "shop.example"}});
    EXPECT_TRUE(pending.value("pending").toBool());
    EXPECT_EQ(pending.value("username").toString(), "ann");

    // Consent stores the parked password, not the one sent with the consent.
    const QJsonObject saved = send({{"cmd", "save"}, {"domain", "shop.example"}, {"consent", "save"}, {"password", "other"}});
    EXPECT_EQ(saved.value("action").toString(), "saved");
    ASSERT_EQ(store.items().size(), 1);
    const VaultItem item = store.items().first();
    EXPECT_EQ(item.name, "shop.example");
    EXPECT_EQ(item.group, "General");
    // The consent request carried "other" as its password. Finding parked-pw shows that the stored
    // login is the one the user was asked about.
    EXPECT_EQ(store.readSecret(item.id).value, "parked-pw");
    // Consent for a host with nothing parked cannot save anything and gets the same answer as a
    // login that ran out.
    EXPECT_EQ(error(send({{"cmd", "save"}, {"domain", "none.example"}, {"consent", "save"}})), "expired");

    // The same password again: nothing to do, no prompt.
    EXPECT_EQ(error(send({{"cmd", "save"}, {"domain", "shop.example"}, {"username", "ANN"}, {"password", "parked-pw"}})),
              "already-saved");
    EXPECT_TRUE(vault.prompts.empty());
    // A new one updates the entry after consent; refused, it is declined.
    vault.answer = ScriptedConsentVault::Answer::refuse;
    // A host with a stored login goes to the vault's own prompt instead of being parked. A refusal
    // here answers "declined", where fill and update answer "denied".
    EXPECT_EQ(error(send({{"cmd", "save"}, {"domain", "shop.example"}, {"password", "pw-2"}})), "declined");
    vault.answer = ScriptedConsentVault::Answer::approve;
    // The same offer works when repeated, so a refusal is not remembered against the host.
    EXPECT_EQ(send({{"cmd", "save"}, {"domain", "shop.example"}, {"password", "pw-2"}}).value("action").toString(),
              "updated");
    EXPECT_EQ(store.readSecret(item.id).value, "pw-2");

    // "never" ignores the host itself, not its subdomains.
    EXPECT_EQ(error(send({{"cmd", "save"}, {"domain", "ads.example"}, {"consent", "never"}})), "ignored");
    EXPECT_EQ(error(send({{"cmd", "save"}, {"domain", "ads.example"}, {"password", "x"}})), "ignored");
    // The subdomain is offered as usual, so the ignore list compares whole hosts, unlike the
    // lookup of entries.
    EXPECT_EQ(error(send({{"cmd", "save"}, {"domain", "sub.ads.example"}, {"password", "x"}})), "needs-consent");
}

TEST_F(Dispatcher, ParkedLoginsStayBoundedWhateverTheBrowserOffers)
{
    // Logins of about 1 MiB each for 200 different hosts, none ever decided.
    const QString password(1000 * 1000, QLatin1Char('p'));
    for (int i = 0; i < 200; ++i) {
        const QString host = QStringLiteral("site%1.example").arg(i);
        // Each offer has to be accepted even when the store is full, because room is made by
        // dropping older logins and not by refusing new ones. The assertion stops at the first
        // failure and prints its index.
        ASSERT_EQ(error(send({{"cmd", "save"}, {"domain", host}, {"password", password}})), "needs-consent") << i;
    }
    ParkedSaves& parked = dispatcher.parkedSaves();
    // Either limit alone could be passed while the other holds: a few large logins use up the
    // bytes, many small ones the count.
    EXPECT_LE(parked.bytes(), ParkedSaves::maxBytes);
    EXPECT_LE(parked.count(), ParkedSaves::maxCount);
    // The newest is still there; an early one was dropped and answers as expired.
    EXPECT_TRUE(send({{"cmd", "pendingSave"}, {"domain", "site199.example"}}).value("pending").toBool());
    EXPECT_FALSE(send({{"cmd", "pendingSave"}, {"domain", "site0.example"}}).value("pending").toBool());
    EXPECT_EQ(error(send({{"cmd", "save"}, {"domain", "site0.example"}, {"consent", "save"}})), "expired");
}

TEST(ParkedSaves, FullDropsTheOldestAndParkingSweepsTheExpired)
{
    ParkedSaves saves;
    // One base time is passed to each call, so ages are set by adding to it and the test never has
    // to sleep.
    const QDateTime at = QDateTime::currentDateTimeUtc();
    // By count: one more than fits pushes out the oldest only.
    for (int i = 0; i <= ParkedSaves::maxCount; ++i)
        saves.park(QStringLiteral("h%1").arg(i), {"u", "p", at.addMSecs(i)});
    // The loop parked maxCount + 1 logins, each one millisecond newer than the one before. h0 is
    // therefore the oldest and the one that has to go, and h1 is the next in line.
    EXPECT_EQ(saves.count(), ParkedSaves::maxCount);
    EXPECT_FALSE(saves.peek("h0", at));
    EXPECT_TRUE(saves.peek("h1", at));
    // By bytes: two large logins do not fit beside each other.
    saves.clear();
    // QString stores two bytes per character, so this text alone takes half of maxBytes. Two of
    // them fill the limit exactly, and the user names parked with them push the total over it.
    const QString large(ParkedSaves::maxBytes / 2 / sizeof(QChar), QLatin1Char('x'));
    saves.park("big1", {"u", large, at});
    saves.park("small", {"u", "p", at.addSecs(1)});
    saves.park("big2", {"u", large, at.addSecs(2)});
    // Dropping big1, the oldest, frees enough for big2, so dropping stops there and small stays
    // although it is older than big2.
    EXPECT_FALSE(saves.peek("big1", at.addSecs(2)));
    EXPECT_TRUE(saves.peek("small", at.addSecs(2)));
    EXPECT_TRUE(saves.peek("big2", at.addSecs(2)));
    EXPECT_LE(saves.bytes(), ParkedSaves::maxBytes);
    // Replacing a host's login frees what the old one held.
    saves.park("big2", {"u", "p", at.addSecs(3)});
    // The large text has to be subtracted when its host is parked again. What remains is small and
    // the new big2, a few characters each.
    EXPECT_LT(saves.bytes(), 100);
    // Parking removes every login that has expired by then, for any host.
    saves.park("late", {"u", "p", at.addSecs(200)});
    // small was parked at 1 s and big2 at 3 s, so at 200 s they are 199 s and 197 s old. Both are
    // past 180 s and go, although neither host is named in the call.
    EXPECT_EQ(saves.count(), 1);
    saves.park("later", {"u", "p", at.addSecs(201)});
    saves.sweep(at.addSecs(381)); // 181 s after "late", exactly 180 s after "later"
    EXPECT_EQ(saves.count(), 1);
    EXPECT_TRUE(saves.peek("later", at.addSecs(381)));
}

TEST(ParkedSaves, ValidForThreeMinutes)
{
    ParkedSaves saves;
    const QDateTime at = QDateTime::currentDateTimeUtc();
    saves.park("a.example", {"u", "p", at});
    // The limit is inclusive: at exactly 180 seconds the login still counts, one second later it
    // does not.
    EXPECT_TRUE(saves.peek("a.example", at.addSecs(180)));
    EXPECT_FALSE(saves.peek("a.example", at.addSecs(181)));
    EXPECT_FALSE(saves.peek("a.example", at)); // removed once found expired
    saves.park("b.example", {"u", "p", at});
    // take checks the age as well, so consent that comes too late cannot save a login just because
    // nobody looked at it before.
    EXPECT_FALSE(saves.take("b.example", at.addSecs(181)));
    saves.park("c.example", {"u", "p", at});
    EXPECT_TRUE(saves.take("c.example", at.addSecs(10)));
    // take hands the login out once and removes it, so repeating the consent finds nothing even
    // within the three minutes.
    EXPECT_FALSE(saves.take("c.example", at.addSecs(10)));
}

TEST_F(Dispatcher, ATicketSignsInOnceOnItsHostAndSubdomains)
{
    const VaultItem site = addEntry(store, "me@example.com", "https://login.example.com", "pw");
    dispatcher.setLaunchTicket(LaunchTicket{site.id, "login.example.com", QDateTime::currentDateTimeUtc().addSecs(60)});
    // The ticket is for login.example.com, so its parent domain gets nothing. This failed claim
    // must not use the ticket up, because the next one still succeeds.
    EXPECT_EQ(error(send({{"cmd", "claim"}, {"domain", "example.com"}})), "no-ticket");
    const QJsonObject claimed = send({{"cmd", "claim"}, {"domain", "https://a.login.example.com/x"}});
    // No user name was passed to addEntry for this entry, and the reply gives the entry's name in
    // that place.
    EXPECT_EQ(claimed.value("username").toString(), "me@example.com");
    EXPECT_EQ(claimed.value("password").toString(), "pw");
    EXPECT_TRUE(claimed.value("submit").toBool());
    // This is the ticket's own host and its 60 seconds are not over, so the refusal comes from the
    // earlier claim having used it.
    EXPECT_EQ(error(send({{"cmd", "claim"}, {"domain", "login.example.com"}})), "no-ticket");
    // Already past its end by one second when it is set, so the right host is refused on time
    // alone.
    dispatcher.setLaunchTicket(LaunchTicket{site.id, "login.example.com", QDateTime::currentDateTimeUtc().addSecs(-1)});
    EXPECT_EQ(error(send({{"cmd", "claim"}, {"domain", "login.example.com"}})), "no-ticket");
}

TEST_F(Dispatcher, CreateThemeAndGroups)
{
    // The store is still empty, so "General" is offered without any entry using it. An entry
    // created without a group lands there too.
    EXPECT_EQ(send({{"cmd", "groups"}}).value("groups").toArray(), QJsonArray({"General"}));
    const QJsonObject theme = send({{"cmd", "theme"}});
    EXPECT_EQ(theme.value("id").toString(), "matrix");
    EXPECT_TRUE(theme.value("background").toString().contains(QRegularExpression("^#[0-9A-F]{6}$")));

    // Spaces around the name are trimmed, and a "totp" value that cannot be read does not fail the
    // request: the login is stored without a seed.
    const QJsonObject created = send({{"cmd", "create"}, {"name", "  New  "}, {"password", "pw"}, {"totp", "not base32!"}});
    ASSERT_TRUE(created.value("ok").toBool());
    const QUuid id = QUuid::fromString(created.value("id").toString());
    ASSERT_TRUE(entry(id));
    EXPECT_EQ(entry(id)->name, "New");
    EXPECT_EQ(entry(id)->group, "General");
    EXPECT_FALSE(entry(id)->hasTOTP);
    // Comparing the id with its own upper-case form checks that it is sent in capitals.
    EXPECT_EQ(created.value("id").toString(), created.value("id").toString().toUpper());
}

TEST_F(Dispatcher, CreateStoresOnlyASeedThatGivesTheCodesVorelMakes)
{
    // The first four rows each differ in one setting: 8 digits, a 60-second period, SHA256, or
    // counter-based codes. The fifth spells out 6 digits, 30 seconds and SHA1 and is accepted, as
    // is a bare secret with no settings at all.
    const struct {
        const char* totp;
        bool seeded;
    } cases[] = {
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=8", false},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=60", false},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=SHA256", false},
        {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV&counter=0", false},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=6&period=30&algorithm=SHA1", true},
        {"JBFHX9CSUMMI2IFV", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.totp);
        const QJsonObject created = send({{"cmd", "create"}, {"name", "site"}, {"password", "pw"}, {"totp", c.totp}});
        // The login is created in each case, so an unsuitable seed costs the user the codes but
        // not the password.
        ASSERT_TRUE(created.value("ok").toBool());
        const QUuid id = QUuid::fromString(created.value("id").toString());
        ASSERT_TRUE(entry(id));
        EXPECT_EQ(entry(id)->hasTOTP, c.seeded);
        // Reads the keyring directly, because hasTOTP is just a flag on the entry. For the
        // accepted address the stored value is the bare secret, not the whole otpauth text.
        const KeychainRead seed = keychainRead(entry(id)->totpAccount());
        EXPECT_EQ(seed.found() ? seed.value : QString(), c.seeded ? QStringLiteral("JBFHX9CSUMMI2IFV") : QString());
    }
}

} // namespace
} // namespace vorel
