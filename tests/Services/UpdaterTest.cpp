/*
 * Exercises updating from the signed feed to the replaced program folder, with real archives, keys
 * and HTTPS servers. The fixture packs version 2.0.0, signs its digest, and lets a test read
 * bin/version.txt to see which version is installed. UpdateFramework checks, downloads and
 * prepares, and the folder changes in a separate later step; VorelUpdater decides when that step
 * may run, from the setting, open sessions and idle time. The last tests call the feed parser and
 * version comparison directly. In each server pair the archive server must start first, because
 * the feed contains its address.
 */
#include "Core/UserDefaults.h"
#include "Services/UpdateFeed.h"
#include "Services/UpdateFramework.h"
#include "Services/VorelUpdater.h"
#include "support/LocalHttpServer.h"
#include "support/QtTrustedHttps.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

namespace vorel::test {
namespace {

// An Ed25519 key pair of the test's own, standing in for the makers' key.
struct SigningKey {
    // Owns the key and frees it through OpenSSL. The unique_ptr makes the struct impossible to
    // copy, so helpers take it by reference.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
    SigningKey()
    {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
        // Must start as null: keygen then allocates a new key here instead of writing into an
        // existing one. Ownership passes to the member below, while the context is freed on
        // return.
        EVP_PKEY* made = nullptr;
        EVP_PKEY_keygen_init(context.get());
        EVP_PKEY_keygen(context.get(), &made);
        key.reset(made);
    }
    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        // OpenSSL reads this as the room in the buffer and writes back the length used. A raw
        // Ed25519 public key is 32 bytes.
        size_t size = 32;
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
        return raw;
    }
    QByteArray sign(const QByteArray& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        // The digest argument is null because Ed25519 does its own hashing. It also signs in one
        // call, so the whole message goes to EVP_DigestSign with no update steps.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        // An Ed25519 signature is 64 bytes whatever the length of the message.
        QByteArray signature(64, '\0');
        size_t size = 64;
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
            reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        return signature;
    }
};

// A program folder at version 1.0.0 and a release archive of 2.0.0 served
// with its feed over HTTPS.
class UpdaterTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    // The key whose public half config() hands to the framework, so a feed signed with another key
    // must be refused.
    SigningKey makers;
    QString program;
    // The archive's bytes as packed. The feed's size and digest come from here even when a test
    // serves something else.
    QByteArray archive;

    void SetUp() override
    {
        program = root.filePath(QStringLiteral("Vorel"));
        writeVersion(program, "1.0.0");
        const QString release = root.filePath(QStringLiteral("release"));
        writeVersion(release, "2.0.0");
        const QString archivePath = root.filePath(QStringLiteral("vorel-2.0.0.tar.gz"));
        // With -C and "." the entries are relative to the release folder, so bin/version.txt sits
        // at the top of the archive, as it does in the program folder.
        ASSERT_EQ(QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-czf"), archivePath, QStringLiteral("-C"),
                      release, QStringLiteral(".")}),
            0);
        QFile file(archivePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        archive = file.readAll();
    }

    // Returns void because ASSERT_TRUE can be used only in functions that do.
    static void writeVersion(const QString& folder, const char* version)
    {
        QDir().mkpath(folder + QStringLiteral("/bin"));
        QFile file(folder + QStringLiteral("/bin/version.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(version);
    }

    // A missing or unreadable file gives an empty string, which matches neither version, so a
    // half-done install fails the comparison.
    QString installedVersion() const
    {
        QFile file(program + QStringLiteral("/bin/version.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The signature covers the version and the digest, not the address or the size. A caller can
    // therefore point a validly signed feed at any server and still reach the later checks.
    std::string feed(const QString& version, const SigningKey& signer, const std::string& archiveUrl,
        const QByteArray& digest) const
    {
        const QByteArray signature = signer.sign(UpdateFeedEntry::signedText(version, digest));
        return QJsonDocument(QJsonObject{{QStringLiteral("version"), version},
                                 {QStringLiteral("url"), QString::fromStdString(archiveUrl)},
                                 {QStringLiteral("sha256"), QString::fromLatin1(digest.toHex())},
                                 {QStringLiteral("size"), archive.size()},
                                 {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())}})
            .toJson()
            .toStdString();
    }

    QByteArray digest() const { return QCryptographicHash::hash(archive, QCryptographicHash::Sha256); }

    // Builds settings for a framework at 1.0.0 that trusts the makers' key. Relaunching only adds
    // to the counter, so no process starts; the counter must outlive the framework, which is given
    // a pointer to it.
    UpdateFramework::Config config(const LocalHttpServer& server, int* relaunches)
    {
        UpdateFramework::Config config;
        config.feedURL = QUrl(QString::fromStdString(server.url("/feed.json")));
        config.publicKey = makers.publicKey();
        config.currentVersion = QStringLiteral("1.0.0");
        config.programFolder = program;
        config.downloadFolder = root.filePath(QStringLiteral("downloads"));
        config.relaunch = [relaunches] { ++*relaunches; };
        return config;
    }
};

TEST_F(UpdaterTest, RefusesABadSignatureALowerVersionAndAnArchiveThatIsNotTheSignedOne)
{
    SigningKey stranger;
    std::string changed = archive.toStdString();
    // XOR with a nonzero value is sure to change the byte. Because the length stays the same, the
    // size limit lets this archive through and the digest has to catch it.
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x5a); // same length, other bytes
    struct Case {
        const char* what;
        const SigningKey& signer;
        QString version;
        std::string archive;
        const char* failure; // empty: refused without a word
    };
    // Each case breaks one rule and keeps the others. The lower version, for example, is properly
    // signed, so only its number can refuse it, and the longer archive exceeds the feed's size by
    // 4 bytes.
    const Case cases[] = {
        {"signed by someone else", stranger, QStringLiteral("2.0.0"), archive.toStdString(), "signature"},
        {"lower version", makers, QStringLiteral("0.9.9"), archive.toStdString(), ""},
        {"same version", makers, QStringLiteral("1.0.0"), archive.toStdString(), ""},
        {"changed archive", makers, QStringLiteral("2.0.0"), changed, "does not match"},
        {"longer archive", makers, QStringLiteral("2.0.0"), archive.toStdString() + "more", "larger than allowed"},
    };
    int relaunches = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New servers for each case, so the recorded requests start from none.
        LocalHttpServer files({HttpRoute{"GET", "/vorel.tar.gz", 200, c.archive}}, trustedHttps());
        LocalHttpServer server(
            {HttpRoute{"GET", "/feed.json", 200, feed(c.version, c.signer, files.url("/vorel.tar.gz"), digest())}},
            trustedHttps());
        UpdateFramework updater(config(server, &relaunches));
        QSignalSpy failed(&updater, &UpdateFramework::updateFailed);
        QSignalSpy available(&updater, &UpdateFramework::updateAvailable);
        // Without this the framework would stop at announcing the update, and the changed and
        // longer archives would never be downloaded and checked.
        updater.setAutomaticallyDownloadsUpdates(true);
        updater.checkForUpdates();
        if (*c.failure) {
            ASSERT_TRUE(pumpUntil([&] { return !failed.isEmpty(); }));
            EXPECT_TRUE(failed.first().first().toString().contains(QLatin1String(c.failure)))
                << failed.first().first().toString().toStdString();
        } else {
            // A silent refusal emits nothing to wait for, so the feed request shows that the check
            // took place.
            ASSERT_TRUE(pumpUntil([&] { return server.requests().size() == 1; }));
            // The feed was read and dropped: no archive is fetched.
            pumpUntil([&] { return !files.requests().empty(); }, std::chrono::milliseconds(300));
            EXPECT_TRUE(files.requests().empty());
            EXPECT_TRUE(failed.isEmpty());
        }
        EXPECT_TRUE(available.isEmpty());
        EXPECT_FALSE(updater.hasPreparedUpdate());
        // With nothing prepared this must be harmless: the program folder stays at 1.0.0.
        updater.installPreparedAtQuit();
        EXPECT_EQ(installedVersion(), QStringLiteral("1.0.0"));
    }
    EXPECT_EQ(relaunches, 0);
}

TEST_F(UpdaterTest, WithAutomaticUpdatesOffItAnnouncesAndInstallsAtQuitWhenAsked)
{
    int relaunches = 0;
    // The archive address is only known once the server runs: serve the feed
    // from a second server that points at the first.
    LocalHttpServer files({HttpRoute{"GET", "/vorel.tar.gz", 200, archive.toStdString()}}, trustedHttps());
    LocalHttpServer server(
        {HttpRoute{"GET", "/feed.json", 200, feed(QStringLiteral("2.0.0"), makers, files.url("/vorel.tar.gz"), digest())}},
        trustedHttps());
    // Kept in a variable because the download folder is inspected at the end.
    auto settings = config(server, &relaunches);
    UpdateFramework updater(settings);
    QSignalSpy available(&updater, &UpdateFramework::updateAvailable);
    QSignalSpy ready(&updater, &UpdateFramework::updateReady);
    updater.checkForUpdates();
    ASSERT_TRUE(pumpUntil([&] { return !available.isEmpty(); }));
    EXPECT_EQ(available.first().first().toString(), QStringLiteral("2.0.0"));
    EXPECT_TRUE(files.requests().empty()); // nothing downloaded before Install

    // Downloads and prepares only; updateReady says that the new version is waiting.
    updater.installAvailableUpdate();
    ASSERT_TRUE(pumpUntil([&] { return !ready.isEmpty(); }));
    EXPECT_EQ(installedVersion(), QStringLiteral("1.0.0")); // not while running
    // The swap is finished when this call returns, so the version can be read at once. The program
    // is quitting, so unlike the idle install it must not relaunch.
    updater.installPreparedAtQuit();
    EXPECT_EQ(installedVersion(), QStringLiteral("2.0.0"));
    EXPECT_EQ(relaunches, 0);
    // Nothing is left beside the program folder, and the download is gone.
    EXPECT_EQ(QDir(root.path()).entryList({QStringLiteral("Vorel.update-*")}, QDir::Dirs).size(), 0);
    EXPECT_TRUE(QDir(settings.downloadFolder).isEmpty());
}

TEST_F(UpdaterTest, IdleRuleInstallsOnlyWithNothingOpenAfterFiveIdleMinutes)
{
    int relaunches = 0;
    LocalHttpServer files({HttpRoute{"GET", "/vorel.tar.gz", 200, archive.toStdString()}}, trustedHttps());
    LocalHttpServer server(
        {HttpRoute{"GET", "/feed.json", 200, feed(QStringLiteral("2.0.0"), makers, files.url("/vorel.tar.gz"), digest())}},
        trustedHttps());
    // The lambdas below capture these by reference, so changing a value here takes effect at the
    // next tick.
    int sessions = 1;
    // Already past the five minutes, so in the first phase the open session alone holds the
    // install back.
    std::optional<double> idle = 1000;
    int idleQuestions = 0;
    int sessionQuestions = 0;
    VorelUpdater::Environment environment;
    environment.makeController = [&] { return std::make_unique<UpdateFramework>(config(server, &relaunches)); };
    // Answers at once, within the call. An empty optional stands for an unknown idle time.
    environment.idle = [&](QObject*, std::function<void(std::optional<double>)> answer) {
        ++idleQuestions;
        answer(idle);
    };
    // Short, so that many ticks pass within one wait.
    environment.pollInterval = std::chrono::milliseconds(5);
    environment.openSessions = [&] {
        ++sessionQuestions;
        return sessions;
    };
    VorelUpdater updater(environment);

    // Off: the framework's call is declined and nothing polls.
    UserDefaults::setValue(QStringLiteral("vorel.autoUpdate"), false);
    // False means declined: the callback is not held, so there is nothing to poll for.
    EXPECT_FALSE(updater.willInstallOnQuit([] {}));
    EXPECT_FALSE(updater.isPolling());

    UserDefaults::setValue(QStringLiteral("vorel.autoUpdate"), true);
    updater.applyAutoUpdate(); // starts the framework: check, download, prepare
    ASSERT_TRUE(pumpUntil([&] { return updater.hasPendingInstall(); }));
    EXPECT_TRUE(updater.isPolling());

    // A session is open: ticks pass, nothing is asked of the idle source.
    sessionQuestions = 0;
    // Five more questions about sessions prove that the timer is running. The idle source is asked
    // only once no session is open.
    ASSERT_TRUE(pumpUntil([&] { return sessionQuestions >= 5; }));
    EXPECT_EQ(idleQuestions, 0);
    EXPECT_EQ(installedVersion(), QStringLiteral("1.0.0"));

    // Nothing open, but the user was busy 299 seconds ago; unknown idle time counts as busy too.
    sessions = 0;
    for (std::optional<double> value : {std::optional<double>(299), std::optional<double>()}) {
        idle = value;
        // Ticks run only inside pumpUntil, so the three further questions are all answered with
        // the new value: 299, one second short, and then unknown.
        const int before = idleQuestions;
        ASSERT_TRUE(pumpUntil([&] { return idleQuestions >= before + 3; }));
        EXPECT_TRUE(updater.hasPendingInstall());
        EXPECT_EQ(installedVersion(), QStringLiteral("1.0.0"));
    }

    // The limit is inclusive: 300 seconds, five times 60, is enough.
    idle = 300;
    ASSERT_TRUE(pumpUntil([&] { return relaunches == 1; }));
    EXPECT_EQ(installedVersion(), QStringLiteral("2.0.0"));
    // The held install is used up and polling ends with it, so it cannot run twice.
    EXPECT_FALSE(updater.hasPendingInstall());
    EXPECT_FALSE(updater.isPolling());
}

TEST_F(UpdaterTest, SwitchingAutomaticUpdatesOffDropsTheHeldInstall)
{
    int relaunches = 0;
    // Has no routes; it is there because config() needs a server to build its settings.
    LocalHttpServer server({}, trustedHttps());
    VorelUpdater::Environment environment;
    environment.makeController = [&] {
        auto settings = config(server, &relaunches);
        settings.feedURL = QUrl(); // never checks
        return std::make_unique<UpdateFramework>(settings);
    };
    environment.idle = [](QObject*, std::function<void(std::optional<double>)> answer) { answer(10000); };
    // Too long to fire during the test, so the install happens only when installIfIdle is called
    // by hand.
    environment.pollInterval = std::chrono::hours(1);
    VorelUpdater updater(environment);
    // Must be on first, since willInstallOnQuit declines while the setting is off.
    UserDefaults::setValue(QStringLiteral("vorel.autoUpdate"), true);
    int first = 0, second = 0;
    EXPECT_TRUE(updater.willInstallOnQuit([&first] { ++first; }));
    EXPECT_TRUE(updater.willInstallOnQuit([&second] { ++second; })); // replaces, one timer
    EXPECT_TRUE(updater.isPolling());
    updater.installIfIdle();
    // The second callback replaced the first instead of joining it, so one install runs.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // After an install has run, a new one can be held. Switching the setting off discards it
    // without calling it.
    EXPECT_TRUE(updater.willInstallOnQuit([&first] { ++first; }));
    UserDefaults::setValue(QStringLiteral("vorel.autoUpdate"), false);
    updater.applyAutoUpdate();
    EXPECT_FALSE(updater.hasPendingInstall());
    EXPECT_FALSE(updater.isPolling());
    UserDefaults::setValue(QStringLiteral("vorel.autoUpdate"), true);
    updater.applyAutoUpdate();
    EXPECT_FALSE(updater.hasPendingInstall()); // the dropped call does not come back
}

TEST(VorelUpdater, BusyCountsOpenSessionsAndVisibleFileManagerWindows)
{
    int sessions = 2;
    // The values go by position: controller factory, idle source, poll interval, session count.
    // The factory returns null and the idle source is empty, as neither is needed for counting.
    VorelUpdater updater({[] { return std::unique_ptr<UpdateFramework>(); }, {}, std::chrono::hours(1),
        [&sessions] { return sessions; }});
    EXPECT_EQ(updater.busyCount(), 2);
    sessions = 0;
    QWidget files;
    // The two windows differ only in their titles. Both are shown, yet one counts, so the title
    // marks the file manager, and hiding it takes it out of the count.
    files.setWindowTitle(QStringLiteral("SFTP — web-01"));
    QWidget other;
    other.setWindowTitle(QStringLiteral("Vorel"));
    other.show();
    files.show();
    EXPECT_EQ(updater.busyCount(), 1);
    files.hide();
    EXPECT_EQ(updater.busyCount(), 0);
    // No idle source: the user never counts as away.
    EXPECT_FALSE(updater.canInstallNow(std::nullopt));
}

// Sizes go into the feed as raw JSON text: 6.7e19 is past what a 64-bit
// count holds, and converting it was undefined before the signature was
// even checked.
TEST(UpdateFeed, SizesThatNameNoDownloadAreRefusedAndNothingUnsignedIsReadBeforeTheSignature)
{
    const SigningKey makers;
    const SigningKey stranger;
    const QString version = QStringLiteral("2.0.0");
    const QByteArray digest(32, '\x5a');
    // Joined as text because QJsonDocument would rewrite numbers such as 6.7e19. The address
    // brings its own quotes, so a bare 7 can be passed as well. Neither it nor the size is signed,
    // so both can vary under a valid signature.
    auto feed = [&](const SigningKey& signer, const QByteArray& size, const QByteArray& url = "\"https://example.invalid/v.tar.gz\"") {
        return "{\"version\":\"2.0.0\",\"sha256\":\"" + digest.toHex() + "\",\"signature\":\""
            + signer.sign(UpdateFeedEntry::signedText(version, digest)).toBase64() + "\",\"url\":" + url + ",\"size\":" + size + "}";
    };
    const QString unreadable = QStringLiteral("The update feed could not be read.");
    struct Case {
        const char* size;
        qint64 parsed; // 0: refused as unreadable
    };
    // 9007199254740992 is 2^53, up to which a double holds every whole number; 9007199254740994 is
    // the next double above it. 9223372036854775807 rounds up to 2^63 as a double, one more than
    // qint64 can hold.
    const Case cases[] = {
        {"6.7e19", 0}, {"9223372036854775807", 0}, {"9007199254740994", 0}, {"1e300", 0}, {"-1", 0}, {"0", 0},
        {"0.5", 0}, {"1234.5", 0}, {"\"1234\"", 0}, {"null", 0}, {"[1]", 0},
        {"1", 1}, {"1234", 1234}, {"9007199254740992", UpdateFeedEntry::maximumSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto parsed = UpdateFeedEntry::parse(feed(makers, c.size), makers.publicKey());
        if (c.parsed == 0) {
            // The result is either an entry or an error text. Asserting which one comes first,
            // since std::get throws on the wrong one.
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            EXPECT_EQ(std::get<QString>(parsed), unreadable);
        } else {
            ASSERT_TRUE(std::holds_alternative<UpdateFeedEntry>(parsed));
            EXPECT_EQ(std::get<UpdateFeedEntry>(parsed).size, c.parsed);
        }
        // Signed by someone else, the entry is refused for its signature
        // whatever its size and address: they are never looked at.
        for (const QByteArray& url : {QByteArray("\"https://example.invalid/v.tar.gz\""), QByteArray("\"http://x\""), QByteArray("7")}) {
            // Tried with a good address, a plain one and one that is not a string. A different
            // message for any of them would show that a field was read before the signature was
            // checked.
            const auto forged = UpdateFeedEntry::parse(feed(stranger, c.size, url), makers.publicKey());
            ASSERT_TRUE(std::holds_alternative<QString>(forged));
            EXPECT_EQ(std::get<QString>(forged), QStringLiteral("The update's signature is not valid."));
        }
    }
    // Signed, but offered from a plain address: refused after the check.
    const auto plain = UpdateFeedEntry::parse(feed(makers, "10", "\"http://example.invalid/v.tar.gz\""), makers.publicKey());
    // The signature and the size of 10 are both valid, so the plain http address is what refuses
    // the entry.
    ASSERT_TRUE(std::holds_alternative<QString>(plain));
    EXPECT_EQ(std::get<QString>(plain), unreadable);
}

TEST(UpdateFeed, VersionsCompareByNumbers)
{
    // As text "1.10" would sort before "1.9"; as numbers 10 is above 9. Missing parts count as
    // zero, so "2.0" equals "2.0.0".
    EXPECT_EQ(compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 1);
    EXPECT_EQ(compareVersions(QStringLiteral("2.0"), QStringLiteral("2.0.0")), 0);
    EXPECT_EQ(compareVersions(QStringLiteral("0.9.9"), QStringLiteral("1.0.0")), -1);
    // "0-beta" is not a number, so there is no ordering at all, not even a lower one.
    EXPECT_FALSE(compareVersions(QStringLiteral("2.0-beta"), QStringLiteral("1.0")));
    // A program under /usr/lib belongs to the package manager. One under /opt does not when the
    // path in the third argument does not exist.
    EXPECT_TRUE(UpdateFramework::ownedByPackageManager(QStringLiteral("/usr/lib/vorel"), QStringLiteral("/usr/lib/vorel/bin/Vorel")));
    EXPECT_FALSE(UpdateFramework::ownedByPackageManager(QStringLiteral("/opt/vorel"), QStringLiteral("/opt/vorel/bin/Vorel"),
        QStringLiteral("/nonexistent")));
}

} // namespace
} // namespace vorel::test
