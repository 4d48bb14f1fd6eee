/*
 * Checks how a news document is parsed and how the store chooses, refreshes and caches one. The
 * parser tests build JSON in memory and pass it through Fixture, whose Sources hold the allowed
 * hosts and a temporary folder of shipped files. The store tests put a local HTTPS server behind
 * the same Sources and compare three places: the shipped file, the cached file under
 * dataDirectory(), and the served one. There load() comes first and sets the version that a later
 * refresh() has to beat. Card ids and version numbers tell which of the three won.
 */
#include "Core/AtomicFileWrite.h"
#include "Core/DataDirectory.h"
#include "Core/StoreFile.h"
#include "Core/UserDefaults.h"
#include "Services/WhatsNew.h"
#include "Services/WhatsNewStore.h"
#include "support/FifoAt.h"
#include "support/LocalHttpServer.h"
#include "support/QtTrustedHttps.h"
#include "support/SmallTmpfs.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using WhatsNew::Sources;

QJsonObject card(const QString& id, QJsonObject extra = {})
{
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("title"), QStringLiteral("Title ") + id},
        {QStringLiteral("body"), QStringLiteral("Body of ") + id}};
    // Extras go in last and replace a default with the same key, so a test can override the title;
    // the card "emoji" below does.
    for (auto it = extra.begin(); it != extra.end(); ++it) object.insert(it.key(), it.value());
    return object;
}

// The version is a QJsonValue rather than an int so that a test can pass a string, a fraction or
// null. The language is the key that holds the title and cards.
QByteArray document(const QJsonValue& version, const QJsonArray& cards, const QString& language = QStringLiteral("en"))
{
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                             {language, QJsonObject{{QStringLiteral("title"), QStringLiteral("News")},
                                            {QStringLiteral("cards"), cards}}}})
        .toJson(QJsonDocument::Compact);
}

// Shipped files in a folder of the test's own, allowed hosts as the build's
// plus the local test server's name.
struct Fixture {
    QTemporaryDir shipped;
    Sources sources;
    Fixture()
    {
        sources.allowedHosts = {QStringLiteral("vorel.example"), QStringLiteral("localhost"),
            QStringLiteral("addons.mozilla.org")};
        sources.resourceFolder = shipped.path();
    }
    // Writing truncates, so shipping the same name again replaces the file. The file closes on
    // return, which puts the bytes on disk before anything reads them. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    void ship(const QString& name, const QByteArray& bytes) const
    {
        QFile file(shipped.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    std::optional<WhatsNew::Content> parse(const QByteArray& bytes, const QStringList& languages = {QStringLiteral("en")}) const
    {
        return WhatsNew::parse(bytes, languages, WhatsNew::distribution, sources);
    }
};

TEST(WhatsNewDocument, VersionSizeAndLanguageDecideWhetherItIsUsed)
{
    Fixture setup;
    const QJsonArray one{card(QStringLiteral("a"))};
    for (const QJsonValue& bad : {QJsonValue(0), QJsonValue(-3), QJsonValue(QStringLiteral("3")), QJsonValue(2.5), QJsonValue()}) {
        // A QJsonDocument holds only an array or an object at its top level, so the bare value is
        // wrapped in an array to be printed.
        EXPECT_FALSE(setup.parse(document(bad, one))) << QJsonDocument(QJsonArray{bad}).toJson().constData();
    }
    ASSERT_TRUE(setup.parse(document(3, one)));
    EXPECT_FALSE(setup.parse(document(3, {})));              // no valid card
    EXPECT_FALSE(setup.parse(QByteArrayLiteral("[1, 2]")));  // not an object

    // The size limit counts bytes of the whole document, padded with spaces.
    QByteArray exact = document(3, one);
    exact.append(QByteArray(WhatsNew::maxDocumentBytes - exact.size(), ' '));
    // Trailing spaces are legal JSON, so these two inputs differ only in length: exactly the limit
    // passes, one byte more does not.
    EXPECT_TRUE(setup.parse(exact));
    EXPECT_FALSE(setup.parse(exact + ' '));

    // tr-TR picks "tr"; de picks "en"; a document with only "tr" serves an
    // English user but keeps the preferred key.
    const QByteArray both = QJsonDocument(QJsonObject{{QStringLiteral("version"), 2},
        {QStringLiteral("en"), QJsonObject{{QStringLiteral("cards"), QJsonArray{card(QStringLiteral("english"))}}}},
        {QStringLiteral("tr"), QJsonObject{{QStringLiteral("cards"), QJsonArray{card(QStringLiteral("turkish"))}}}}})
                                .toJson();
    EXPECT_EQ(setup.parse(both, {QStringLiteral("tr-TR")})->cards.first().id, QStringLiteral("turkish"));
    EXPECT_EQ(setup.parse(both, {QStringLiteral("de")})->cards.first().id, QStringLiteral("english"));
    const auto onlyTurkish = setup.parse(document(2, one, QStringLiteral("tr")), {QStringLiteral("en-GB")});
    ASSERT_TRUE(onlyTurkish);
    EXPECT_EQ(onlyTurkish->language, QStringLiteral("en"));
    EXPECT_EQ(onlyTurkish->title, QStringLiteral("News"));
}

TEST(WhatsNewDocument, CardsAreCheckedFieldByField)
{
    Fixture setup;
    setup.ship(QStringLiteral("hero.png"), QByteArrayLiteral("picture"));
    QJsonArray cards;
    cards.append(card(QStringLiteral("plain")));
    // An edition given as a string that names another edition drops the card. The number 7 in the
    // next card is no string and counts as if no edition were given, so that card stays.
    cards.append(card(QStringLiteral("other-edition"), {{QStringLiteral("edition"), QStringLiteral("store")}}));
    cards.append(card(QStringLiteral("odd-edition"), {{QStringLiteral("edition"), 7}}));
    // "Blue" is accepted despite its capital. The string "yes" is not a JSON boolean, so hero
    // stays false, but the card itself is kept.
    cards.append(card(QStringLiteral("styled"), {{QStringLiteral("color"), QStringLiteral("Blue")},
        {QStringLiteral("icon"), QStringLiteral("star.fill")}, {QStringLiteral("badge"), QStringLiteral("tip")},
        {QStringLiteral("hero"), QStringLiteral("yes")}, {QStringLiteral("image"), QStringLiteral("hero.png")}}));
    // Bad optional fields cost only themselves: the icon falls back to the default and the image
    // is left out, while the valid colour and the card survive.
    cards.append(card(QStringLiteral("bad-icon"), {{QStringLiteral("icon"), QStringLiteral("Star")},
        {QStringLiteral("color"), QStringLiteral("teal")}, {QStringLiteral("image"), QStringLiteral("a.b.png")}}));
    // Five links are offered and four are expected back: the surplus link goes, not the card.
    // Their host is a subdomain of an allowed one.
    QJsonArray links;
    for (int i = 0; i < 5; ++i)
        links.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("L%1").arg(i)},
            {QStringLiteral("url"), QStringLiteral("https://sub.vorel.example/%1").arg(i)}});
    cards.append(card(QStringLiteral("links"), {{QStringLiteral("links"), links}}));
    cards.append(card(QStringLiteral("   ")));                                  // an id of spaces only
    cards.append(card(QString(65, u'x')));                                      // too long
    // The trailing space makes this title 121 characters long. The card is still expected in the
    // result, so the space must not count against it.
    cards.append(card(QStringLiteral("emoji"), {{QStringLiteral("title"), QString(120, u'x') + QStringLiteral(" ")}}));
    for (int i = 0; i < 20; ++i) cards.append(card(QStringLiteral("filler%1").arg(i)));
    const auto content = setup.parse(document(4, cards));
    ASSERT_TRUE(content);
    QStringList ids;
    for (const auto& c : content->cards) ids << c.id;
    // Only the first 24 objects are looked at; the broken ones are skipped.
    EXPECT_EQ(ids.first(5), (QStringList{QStringLiteral("plain"), QStringLiteral("odd-edition"), QStringLiteral("styled"),
                                QStringLiteral("bad-icon"), QStringLiteral("links")}));
    // Nine cards come before the fillers, so 15 of the 20 fillers fit into the first 24. Three of
    // the nine are dropped (the other edition, the blank id, the 65-character id), which leaves
    // the five named above, "emoji" and 15 fillers: 21.
    EXPECT_EQ(ids.size(), 5 + 1 + 15);
    // Indexes count the kept cards. "other-edition" is gone, so "styled" is 2, "bad-icon" 3 and
    // "links" 4.
    const auto& styled = content->cards[2];
    EXPECT_EQ(styled.color, WhatsNew::Palette::blue);
    EXPECT_EQ(styled.icon, QStringLiteral("star.fill"));
    EXPECT_EQ(styled.badge, WhatsNew::Badge::tip);
    EXPECT_FALSE(styled.hero);
    ASSERT_TRUE(styled.image);
    EXPECT_EQ(styled.image->fileName(), QStringLiteral("hero.png"));
    EXPECT_EQ(content->cards[3].icon, WhatsNew::defaultIcon);
    EXPECT_EQ(content->cards[3].color, WhatsNew::Palette::teal);
    EXPECT_FALSE(content->cards[3].image);
    EXPECT_EQ(content->cards[4].links.size(), 4);
}

TEST(WhatsNewDocument, AddressesMustBeHttpsOnAnAllowedHostWithoutCredentials)
{
    Fixture setup;
    // The host has to equal an allowed name or end in a dot followed by one. "evilvorel.example"
    // has the ending without the dot, and "vorel.example.evil.test" has the allowed name only at
    // its front. The upper-case row passes because QUrl lowers the scheme and host.
    const struct {
        const char* address;
        bool allowed;
    } rows[] = {
        {"https://vorel.example/x", true},
        {"https://news.vorel.example/x", true},
        {"HTTPS://VOREL.EXAMPLE/x", true},
        {"http://vorel.example/x", false},
        {"https://user@vorel.example/x", false},
        {"https://user:pw@vorel.example/x", false},
        {"https://evilvorel.example/x", false},
        {"https://vorel.example.evil.test/x", false},
        {"ftp://vorel.example/x", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WhatsNew::isAllowedURL(QUrl(QString::fromLatin1(row.address)), setup.sources), row.allowed)
            << row.address;
    }
    setup.ship(QStringLiteral("shot.png"), "x");
    for (const char* name : {"shot.png"}) EXPECT_TRUE(WhatsNew::bundledResourceURL(QString::fromLatin1(name), setup.sources));
    // "missing.png" has the same shape as the accepted name, so its refusal shows that the file
    // must also exist in the shipped folder.
    for (const char* name : {"missing.png", "a/shot.png", "shot", ".png", "shot.", "../shot.png", "sh ot.png", "a.b.png"})
        EXPECT_FALSE(WhatsNew::bundledResourceURL(QString::fromLatin1(name), setup.sources)) << name;
}

TEST(WhatsNewDocument, TextsAreCutByUserPerceivedCharacters)
{
    // A family emoji is one character of many code units; a combining accent belongs to its letter.
    const QString family = QStringLiteral("👨‍👩‍👧");
    const QString accented = QStringLiteral("e\u0301");
    EXPECT_EQ(WhatsNew::characterCount(family + accented), 2);
    // The family takes 8 UTF-16 units and the accented letter 2, so two characters are 10 units
    // here. Cutting after two units would leave only the first person of the family.
    EXPECT_EQ(WhatsNew::leadingCharacters(family + accented + family, 2), family + accented);
    // One of the 120 letters gives way to the family: 127 units, yet still 120 characters, so the
    // text fits its limit.
    EXPECT_TRUE(WhatsNew::cleanText(QString(120, u'x').replace(0, 1, family), 120));
    EXPECT_FALSE(WhatsNew::cleanText(QStringLiteral(" \n\t "), 10));
    // Six characters go in, but the limit of 2 is applied after trimming, so "hi" passes.
    EXPECT_EQ(WhatsNew::cleanText(QStringLiteral("  hi \n"), 2), QStringLiteral("hi"));
}

class WhatsNewStoreTest : public ::testing::Test {
protected:
    Fixture setup;
    WhatsNewStore::Setup storeSetup(const LocalHttpServer& server, const std::string& path = "/whatsnew/whatsnew.json")
    {
        return {setup.sources, QUrl(QString::fromStdString(server.url(path)).replace(QStringLiteral("127.0.0.1"),
                                   QStringLiteral("localhost"))),
            {QStringLiteral("en")}};
    }
    // Pumps events until the refresh calls back. True means only that the refresh ended, not that
    // it found something new: a 404 ends it as well.
    static bool refreshed(WhatsNewStore& store)
    {
        bool done = false;
        store.refresh([&done] { done = true; });
        return pumpUntil([&done] { return done; });
    }
    // The path is worked out at each call, because the full-disk test moves the data directory
    // while it runs.
    static QString cacheFile() { return dataDirectory() + QStringLiteral("/whatsnew.json"); }
};

TEST_F(WhatsNewStoreTest, LoadPrefersTheHigherVersionAndTheShippedOneOnATie)
{
    LocalHttpServer server({}, trustedHttps());
    // Sets up both files, loads a new store and returns the first card's id. On a tie the versions
    // are equal, so only the id can tell which document won.
    const auto versionOf = [&](int shipped, std::optional<int> cached) {
        setup.ship(QStringLiteral("whatsnew.json"), document(shipped, {card(QStringLiteral("shipped"))}));
        // Removes what the previous call wrote; otherwise the case without a cached file would
        // still find version 6.
        QFile::remove(cacheFile());
        if (cached) {
            QFile file(cacheFile());
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(document(*cached, {card(QStringLiteral("cached"))}));
        }
        WhatsNewStore store(storeSetup(server), nullptr);
        store.load();
        return store.content() ? store.content()->cards.first().id : QString();
    };
    EXPECT_EQ(versionOf(5, 5), QStringLiteral("shipped"));
    EXPECT_EQ(versionOf(5, 6), QStringLiteral("cached"));
    EXPECT_EQ(versionOf(5, std::nullopt), QStringLiteral("shipped"));
}

TEST_F(WhatsNewStoreTest, RefreshPublishesAndCachesOnlyANewerValidDocument)
{
    const QByteArray seven = document(7, {card(QStringLiteral("seven"))});
    const QByteArray eight = document(8, {card(QStringLiteral("eight"))});
    setup.ship(QStringLiteral("whatsnew.json"), seven);
    LocalHttpServer sameServer({HttpRoute{"GET", "/whatsnew/whatsnew.json", 200, seven.toStdString()}}, trustedHttps());
    WhatsNewStore store(storeSetup(sameServer), nullptr);
    store.load();
    ASSERT_TRUE(refreshed(store));
    EXPECT_FALSE(QFile::exists(cacheFile())); // version 7 is not new
    // The one request shows that refresh() did ask the server, so the absent cache file is due to
    // the equal version.
    EXPECT_EQ(sameServer.requests().size(), 1u);

    LocalHttpServer newer({HttpRoute{"GET", "/whatsnew/whatsnew.json", 200, eight.toStdString()}}, trustedHttps());
    WhatsNewStore fresh(storeSetup(newer), nullptr);
    fresh.load();
    int changes = 0;
    // Connected after load(), so that only changes made by the refresh are counted.
    QObject::connect(&fresh, &WhatsNewStore::contentChanged, [&changes] { ++changes; });
    ASSERT_TRUE(refreshed(fresh));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(fresh.content()->version, 8);
    QFile cache(cacheFile());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_EQ(cache.readAll(), eight); // the downloaded bytes, unchanged

    // Silencing stores the published version; the start rule then stays quiet.
    EXPECT_TRUE(fresh.hasUnseenContent());
    fresh.dontShowAgain();
    EXPECT_EQ(WhatsNewStore::seenVersion(), 8);
    EXPECT_FALSE(fresh.hasUnseenContent());
}

TEST_F(WhatsNewStoreTest, DownloadsThatBreakTheLimitsOrLeaveTheAllowedHostsAreIgnored)
{
    setup.ship(QStringLiteral("whatsnew.json"), document(1, {card(QStringLiteral("shipped"))}));
    const QByteArray newer = document(9, {card(QStringLiteral("nine"))});
    // This server offers a valid version 9, so following the refused redirect would show up both
    // in the version and in its request list.
    LocalHttpServer target({HttpRoute{"GET", "/doc.json", 200, newer.toStdString()}}, trustedHttps());
    // 127.0.0.1 names the same server, but it is not an allowed host.
    const std::string elsewhere = target.url("/doc.json");
    // Spaces after a document keep it valid JSON, so size is the only reason to refuse it.
    const std::string big(WhatsNew::maxDocumentBytes + 10, ' ');
    HttpRoute streamed{"GET", "/streamed.json", 200};
    // The first piece is already a complete, newer document. It must still be refused once the
    // rest exceeds the limit.
    streamed.chunks = {newer.toStdString(), big};
    const std::vector<HttpRoute> routes{
        {"GET", "/redirect.json", 302, "", {{"Location", elsewhere}}},
        {"GET", "/sameHostRedirect.json", 302, "", {{"Location", "/doc.json"}}},
        {"GET", "/large.json", 200, newer.toStdString() + big},
        streamed,
        {"GET", "/missing.json", 404, ""},
        {"GET", "/invalid.json", 200, "{\"version\": 10}"},
        {"GET", "/doc.json", 200, newer.toStdString()},
    };
    LocalHttpServer server(routes, trustedHttps());
    for (const char* path : {"/redirect.json", "/large.json", "/streamed.json", "/missing.json", "/invalid.json"}) {
        WhatsNewStore store(storeSetup(server, path), nullptr);
        store.load();
        ASSERT_TRUE(refreshed(store)) << path;
        // A refused download must not reach the cache either: the next round's load() would prefer
        // a cached version 9 to the shipped 1.
        EXPECT_EQ(store.content()->version, 1) << path;
    }
    EXPECT_TRUE(target.requests().empty()); // the refused redirect was never followed
    // A redirect that stays on the allowed host is followed.
    WhatsNewStore store(storeSetup(server, "/sameHostRedirect.json"), nullptr);
    // This case comes after the loop because its success caches version 9, which the loop's stores
    // would then load.
    store.load();
    ASSERT_TRUE(refreshed(store));
    EXPECT_EQ(store.content()->version, 9);
}

TEST_F(WhatsNewStoreTest, PicturesAreCachedByAddressAndFetchedOnce)
{
    // Not a decodable picture: the store is expected to keep the bytes as they came.
    const std::string picture = "\x89PNG pretend";
    LocalHttpServer server({HttpRoute{"GET", "/img/a.png", 200, picture},
                               HttpRoute{"GET", "/img/big.png", 200, std::string(WhatsNew::maxImageBytes + 1, 'x')}},
        trustedHttps());
    WhatsNewStore store(storeSetup(server), nullptr);
    const auto fetch = [&](const QUrl& url) {
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // a file. A refusal is thus an answer holding nothing, and the wait ends for it too.
        std::optional<std::optional<QString>> answer;
        store.cachedImage(url, &store, [&answer](std::optional<QString> file) { answer = file; });
        EXPECT_TRUE(pumpUntil([&answer] { return answer.has_value(); }));
        return answer.value_or(std::nullopt);
    };
    const QUrl address(QString::fromStdString(server.url("/img/a.png")).replace(QStringLiteral("127.0.0.1"),
        QStringLiteral("localhost")));
    const auto file = fetch(address);
    ASSERT_TRUE(file);
    // The cached name is the SHA-256 of the encoded address in hex, so it depends on the address
    // alone and has no file extension.
    EXPECT_EQ(QFileInfo(*file).fileName(),
        QString::fromLatin1(QCryptographicHash::hash(address.toEncoded(), QCryptographicHash::Sha256).toHex()));
    QFile stored(*file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll().toStdString(), picture);
    EXPECT_EQ(fetch(address), file);
    EXPECT_EQ(server.requests().size(), 1u); // the second answer came from the cache

    EXPECT_FALSE(fetch(QUrl(QString::fromStdString(server.url("/img/a.png"))))); // 127.0.0.1 is not allowed
    // This picture is one byte over the limit, so no file comes back although the host is allowed.
    EXPECT_FALSE(fetch(QUrl(address.toString().replace(QStringLiteral("a.png"), QStringLiteral("big.png")))));
}

TEST_F(WhatsNewStoreTest, ANewerDocumentOnAFullDiskIsShownAndTheCachedFileStaysWhole)
{
    const auto folder = smallTmpfsForThisTest(64 * 1024);
    if (!folder) return;
    // Has to precede the first cacheFile() call, so that the cached file lands on the small file
    // system.
    qputenv("VOREL_DATA_DIR", QByteArray::fromStdString(*folder));
    const QByteArray five = document(5, {card(QStringLiteral("five"))});
    const QByteArray eight = document(8, {card(QStringLiteral("eight"))});
    setup.ship(QStringLiteral("whatsnew.json"), document(1, {card(QStringLiteral("one"))}));
    // A false result means the write succeeded; the version 5 loaded below comes from this file.
    ASSERT_FALSE(writeFileAtomically(cacheFile(), five, WrittenFileMode::keepExisting));
    LocalHttpServer server({HttpRoute{"GET", "/whatsnew/whatsnew.json", 200, eight.toStdString()}}, trustedHttps());
    WhatsNewStore store(storeSetup(server), nullptr);
    store.load();
    ASSERT_EQ(store.content()->version, 5);
    // Filled only after the cache is written and loaded, so that the refresh is the first write to
    // run out of room.
    fillFileSystem(*folder);

    ASSERT_TRUE(refreshed(store));

    EXPECT_EQ(store.content()->version, 8);
    // Version 8 is published from memory although it could not be saved. The old file must keep
    // every byte of version 5, not be cut short by the failed write.
    EXPECT_EQ(StoreFile::read(cacheFile()).bytes, five);
}

TEST_F(WhatsNewStoreTest, AFifoAtTheCachedFileIsIgnoredWithoutWaitingOnIt)
{
    setup.ship(QStringLiteral("whatsnew.json"), document(3, {card(QStringLiteral("shipped"))}));
    LocalHttpServer server({}, trustedHttps());
    // A FIFO cannot be created where a file already exists, so a leftover cache file is cleared
    // first.
    QFile::remove(cacheFile());
    const FifoAt fifo(cacheFile().toStdString());
    WhatsNewStore store(storeSetup(server), nullptr);
    // A plain blocking open of a FIFO for reading waits until a writer appears. None comes here,
    // so load() has to pass over it and use the shipped version 3.
    store.load();
    EXPECT_FALSE(fifo.hadToRelease());
    ASSERT_TRUE(store.content());
    EXPECT_EQ(store.content()->cards.first().id, QStringLiteral("shipped"));
}

} // namespace
} // namespace vorel::test
