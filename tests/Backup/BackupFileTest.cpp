/*
 * Checks that a password-protected backup can be written, read back and refused for the right
 * reason. One fixture exists in three matching forms: a finished file, the payload inside it, and
 * a random source that repeats its salt and nonce, so reading and writing can each be compared
 * with a known result. OpenSSL and a separate Python tool act as outside references. The refusal
 * tests change one field of the fixture at a time and tell two errors apart: a file whose form is
 * wrong, and a well-formed file that does not open.
 */
#include "Backup/BackupError.h"
#include "Backup/BackupKey.h"
#include "Backup/BackupSealing.h"
#include "SFTP/CancelToken.h"
#include "support/RunCommand.h"
#include "support/TextFiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <functional>

using namespace vorel;
using namespace vorel::test;

namespace {

// The last character lies outside ASCII and takes three bytes in UTF-8, so the fixture opens only
// if the password is encoded in the same way on both sides.
const QString fixturePassword = QStringLiteral("correct horse \u2603");

// Written by the independent tool with salt 00..0f and nonce a0..ab.
const QByteArray fixtureFile = R"json({"format":"vorel-backup","rounds":150000,"salt":"AAECAwQFBgcICQoLDA0ODw==","sealed":"oKGio6SlpqeoqaqrSGljT2ovsR+9vPUfi5aoh8riK1f0NdOSpzhBxzYyu6tDd7A9OW/RMp4haFalmFo3MnRxAvYmX85A2G8t5n2+nEFY9cIoqPpKG75vUvN0FoAeO0yV32Oi9vCyZK4eYiFdOdxb9VPCVh8cAv90VHPt3+9nklwfB3zuCPOENd0N2J1XlzEw+QLyt25uvnivXiO+7i1osqw5tSk+hjvUNRqBxyKpY4s9FEM+s7ursHB0PNKkbANq9/ytcHC3R/WMM1r1zhvHZ9PT3ny0B+H5mXTS1Z4BuS9NQ96aRBykWhmM6e5zlpdU50o5/JZ0NXP2xFX+WhYEqLtnvwQ6ZOqklDgJsVWxuEouxilPHVJw/mZPlg3FPHGcUS5gJWGoL6knyTASXgOJcYiaHYGnUeYL8HmOGBi+KHhEeJ/Stt58cqA0LyyKvpNx07zhq1XR1JK4lFp8FvTqAAyyc961lrJkOuqk/zZ38SN3G3s7HKRITa2AOiigZx1xm1sfSa4l8coNn3jVwW3YVA3AR1lntyTd9v1CLOxkoKFxvoqg4Mo9qEx3m0RVPrifnbvDAQFHolUBbELRkoSt/irTGc9B0rCF0lWefEySnHMzYndI1kvJKe9rfWETdajFl35cD88JzC93VqKpCjIqWrNC47qt+yQqEZBaH8S5xHhv3w0ZDdiXad4K8QLlgIqQCmmLHTKwy1AAhkfnn5EPe6dXM3DR0h9prmgMR9YwXTCQm7nj39qCYthJ4vLdeK8nvH/7BkBqmaCgwqyQsgxSs9QXFRspfZrSltwf9iiqdS+UfcnTu6zcpAXGx+wkdxhCboLwHtjEGf4wwurwT+qZHE5oHieZMnEcR1GizIWABJGoRLfpAp+eYK1EzIseLZRhD98pw2ME5P8RnNBSy56G1hYiR9WAjWHObOl0y2NFfxCtX0XoBiPEQR3079Urup33avGTHFqqoIeZV1fAO+EN","version":1})json";

// The input counts from a moment 978307200 seconds after the Unix epoch. For 736248600.25 the sum
// is 1714555800.25 seconds, or 1714555800250 ms; the quarter second is exact in binary, so the
// cast loses nothing.
QDateTime referenceSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((seconds + 978307200.0) * 1000.0), QTimeZone::utc());
}

// Must stay equal to what is sealed in fixtureFile. Changing a value here breaks the comparison in
// both directions until the file is made anew.
BackupPayload fixturePayload()
{
    BackupPayload payload;
    SSHConnection c;
    c.id = QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    c.name = QStringLiteral("db");
    c.host = QStringLiteral("db.example");
    c.port = 2222;
    c.username = QStringLiteral("ops");
    c.authType = SSHAuthType::password;
    c.group = QStringLiteral("Servers");
    c.createdAt = referenceSeconds(736248600.25);
    payload.connections = {c};
    // Secrets are found by the id as text, in upper case and without braces. QUuid::toString()
    // gives lower case with braces by default, so the key is written out here.
    payload.secrets.insert(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                           BackupSecrets{QStringLiteral("p\u00e4ssword"), QString(), QString()});
    VaultItem item;
    item.id = QUuid(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    item.name = QStringLiteral("Mail");
    item.username = QStringLiteral("ops@example");
    item.url = QStringLiteral("https://mail.example");
    item.updatedAt = referenceSeconds(736248600.5);
    item.hasTOTP = true;
    const QString key = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    payload.vaultItems = QList<VaultItem>{item};
    payload.vaultSecrets = QMap<QString, QString>{{key, QStringLiteral("hunter2")}};
    payload.vaultTOTPSecrets = QMap<QString, QString>{{key, QStringLiteral("JBFHX9CSUMMI2IFV")}};
    return payload;
}

// Hands out 00 01 02 ... for the salt and a0 a1 ... for the nonce.
BackupRandom fixtureRandom()
{
    // The count lives behind a shared pointer, so copies of the returned function go on counting
    // together.
    auto calls = std::make_shared<int>(0);
    return [calls](std::span<std::uint8_t> bytes) {
        // The first call is taken to be for the salt and later ones for the nonce, so this relies
        // on encryptBackup() asking in that order. 16 bytes give 00 to 0f, 12 bytes give a0 to ab.
        const std::uint8_t base = (*calls)++ == 0 ? 0x00 : 0xa0;
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(base + i);
        return true;
    };
}

// Returns the reason why a file did not open. If it does open, the test is marked as failed here,
// so the value returned afterwards cannot hide that, even where the caller expects invalidFile.
BackupError::Case openFailure(const QByteArray& file, const QString& password = fixturePassword)
{
    try {
        decryptBackup(file, password);
    } catch (const BackupError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "opened: " << file.left(120).toStdString();
    return BackupError::Case::invalidFile;
}

QJsonObject fileObject(const QByteArray& file)
{
    return QJsonDocument::fromJson(file).object();
}

// Changes one field and keeps the others, so a refusal can be put down to that field. An undefined
// value removes the field.
QByteArray withField(const QByteArray& file, const QString& key, const QJsonValue& value)
{
    QJsonObject object = fileObject(file);
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The decoded bytes are the nonce (12), the ciphertext and the tag (16), in that order. The
// offsets in the tests below count on this.
QByteArray sealedBytes(const QByteArray& file)
{
    return QByteArray::fromBase64(fileObject(file).value(QStringLiteral("sealed")).toString().toLatin1());
}

CommandResult runTool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"/usr/bin/python3", VOREL_BACKUP_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CommandOptions options;
    // The password travels in the environment and not among the arguments, which other processes
    // can usually list.
    options.environment = {{"BACKUP_PASSWORD", fixturePassword.toStdString()}};
    return runCommand(argv, options);
}

} // namespace

TEST(BackupFile, TheFixtureOpensAndIsWrittenByteForByteFromTheSameSaltAndNonce)
{
    EXPECT_EQ(decryptBackup(fixtureFile, fixturePassword), fixturePayload());
    // With salt and nonce fixed, nothing random is left in the output. Comparing raw bytes also
    // pins the order of the JSON fields, the spacing and the encoding.
    EXPECT_EQ(encryptBackup(fixturePayload(), fixturePassword, nullptr, fixtureRandom()), fixtureFile);
}

TEST(BackupFile, TheIndependentToolReadsOurFilesAndWeReadItsFiles)
{
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.vorel"));
    writeTextFile(ours.toStdString(), encryptBackup(fixturePayload(), fixturePassword).toStdString());
    const CommandResult opened = runTool({"decrypt", ours.toStdString()});
    ASSERT_TRUE(opened.succeeded()) << opened.errors;
    // The tool's output is decoded before the comparison, so what counts is the content and not
    // how the JSON text is laid out.
    EXPECT_EQ(BackupPayload::decode(QByteArray::fromStdString(opened.output)), fixturePayload());

    const QString plain = dir.filePath(QStringLiteral("payload.json"));
    writeTextFile(plain.toStdString(), fixturePayload().encode().toStdString());
    // The file states its own number of rounds, and reading has to use that number. With 150000
    // built into the reader, the other two files would not open.
    for (const char* rounds : {"150000", "1000", "1"}) {
        const CommandResult sealed = runTool({"encrypt", plain.toStdString(), rounds});
        ASSERT_TRUE(sealed.succeeded()) << sealed.errors;
        EXPECT_EQ(decryptBackup(QByteArray::fromStdString(sealed.output), fixturePassword), fixturePayload()) << rounds;
    }
}

// Compares our derivation with OpenSSL's for ordinary, empty, overlong and non-ASCII passwords.
// Counts of 0 and -7 must give the same key as a count of 1.
TEST(BackupFile, KeyDerivationIsStandardPBKDF2AndCountsOfOneOrLessGiveTheFirstBlock)
{
    struct Case {
        QString password;
        QByteArray salt;
        std::int64_t rounds;
    };
    const QByteArray longPassword(100, 'k'); // longer than a SHA-256 block: HMAC hashes it first
    const Case cases[] = {
        {QStringLiteral("password"), "salt", 1},
        {QStringLiteral("password"), "salt", 4096},
        {QString::fromLatin1(longPassword), QByteArray(16, '\x01'), 3},
        {QString(), QByteArray(), 2},
        {QStringLiteral(" \u00e9 spaced "), "NaCl", 5000},
        {QStringLiteral("password"), "salt", 0},
        {QStringLiteral("password"), "salt", -7},
    };
    for (const Case& c : cases) {
        // The length passed to OpenSSL is in UTF-8 bytes, not characters: the accented letter in
        // one of the passwords counts as two.
        const QByteArray pw = c.password.toUtf8();
        unsigned char expected[32];
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char*>(c.salt.constData()),
                                    int(c.salt.size()), int(std::max<std::int64_t>(c.rounds, 1)), EVP_sha256(), 32, expected),
                  1);
        // The span only points into the case's salt and copies nothing, so it is valid as long as
        // the case is.
        const auto salt = std::span(reinterpret_cast<const std::uint8_t*>(c.salt.constData()), std::size_t(c.salt.size()));
        const BackupKey key = deriveBackupKey(c.password, salt, c.rounds);
        EXPECT_TRUE(std::equal(key.bytes().begin(), key.bytes().end(), expected)) << c.rounds;
    }
}

TEST(BackupFile, EveryAlteredByteOfSaltNonceCiphertextOrTagIsRefused)
{
    const QByteArray file = fixtureFile;
    const QByteArray sealed = sealedBytes(file);
    // First and last nonce byte, first and last ciphertext byte, first and last tag byte.
    for (const qsizetype at : {qsizetype(0), qsizetype(11), qsizetype(12), sealed.size() - 17, sealed.size() - 16, sealed.size() - 1}) {
        QByteArray altered = sealed;
        // Flipping a single bit is the smallest change possible, and the tag check must notice it
        // wherever it falls.
        altered[at] = char(altered[at] ^ 0x01);
        EXPECT_EQ(openFailure(withField(file, QStringLiteral("sealed"), QString::fromLatin1(altered.toBase64()))),
                  BackupError::Case::wrongPasswordOrCorrupt) << at;
    }
    QByteArray salt = QByteArray::fromBase64(fileObject(file).value(QStringLiteral("salt")).toString().toLatin1());
    // The salt is not part of the sealed bytes. Altering it leads to a different key, so the
    // failure looks just like a wrong password.
    salt[15] = char(salt[15] ^ 0x80);
    EXPECT_EQ(openFailure(withField(file, QStringLiteral("salt"), QString::fromLatin1(salt.toBase64()))),
              BackupError::Case::wrongPasswordOrCorrupt);
    // A space at the end makes a different password; nothing may trim the input.
    EXPECT_EQ(openFailure(file, fixturePassword + QStringLiteral(" ")), BackupError::Case::wrongPasswordOrCorrupt);
    // 20 bytes cannot hold a nonce and a tag, which need 28. The field is still valid base64, so
    // this counts as a damaged file and not as an invalid one.
    EXPECT_EQ(openFailure(withField(file, QStringLiteral("sealed"), QString::fromLatin1(sealed.left(20).toBase64()))),
              BackupError::Case::wrongPasswordOrCorrupt);
    // 149999 is an acceptable count, so the key is derived, but it is another key and the tag does
    // not match.
    EXPECT_EQ(openFailure(withField(file, QStringLiteral("rounds"), 149999)), BackupError::Case::wrongPasswordOrCorrupt);
}

TEST(BackupFile, FilesThatAreNotOursAreInvalidBeforeAnyKeyIsDerived)
{
    const QByteArray file = fixtureFile;
    const QString salt = fileObject(file).value(QStringLiteral("salt")).toString();
    // A 16-byte salt takes 22 base64 characters and "==", so dropping two characters leaves it
    // unpadded. Those 22 characters carry 132 bits for 128 bits of data; putting "x" for the last
    // one sets a spare bit, which a lenient decoder would ignore. The two large counts must be
    // refused by range, before any work is spent on them.
    const std::pair<const char*, QByteArray> cases[] = {
        {"not JSON", "hello"},
        {"an array", "[1,2]"},
        {"empty object", "{}"},
        {"another format", withField(file, QStringLiteral("format"), QStringLiteral("backup"))},
        {"no version", withField(file, QStringLiteral("version"), QJsonValue::Undefined)},
        {"version as text", withField(file, QStringLiteral("version"), QStringLiteral("1"))},
        {"rounds as text", withField(file, QStringLiteral("rounds"), QStringLiteral("150000"))},
        {"fractional rounds", withField(file, QStringLiteral("rounds"), 1.5)},
        {"rounds 2^31", withField(file, QStringLiteral("rounds"), qint64(1) << 31)},
        {"rounds one above the maximum", withField(file, QStringLiteral("rounds"), qint64(maximumBackupRounds + 1))},
        {"salt not base64", withField(file, QStringLiteral("salt"), QStringLiteral("###"))},
        {"salt unpadded", withField(file, QStringLiteral("salt"), salt.chopped(2))},
        {"salt padding bits set", withField(file, QStringLiteral("salt"), salt.chopped(3) + QStringLiteral("x=="))},
        {"sealed with a line break", withField(file, QStringLiteral("sealed"), QStringLiteral("oKGi\no6Sl"))},
        {"sealed as number", withField(file, QStringLiteral("sealed"), 12)},
    };
    for (const auto& [what, bytes] : cases) EXPECT_EQ(openFailure(bytes), BackupError::Case::invalidFile) << what;
}

TEST(BackupFile, ALaterVersionStillOpens)
{
    // A higher number alone does not stop the import, whereas a missing version or one given as
    // text does. The version is also outside what the tag protects, or this edit would break the
    // file.
    const QByteArray v2 = withField(fixtureFile, QStringLiteral("version"), 2);
    EXPECT_EQ(decryptBackup(v2, fixturePassword), fixturePayload());
}

TEST(BackupFile, TwoExportsDifferInSaltNonceAndCiphertext)
{
    // No random source is passed here, so both exports use the default one. Equal salts or nonces
    // would mean that it repeats itself, which must not happen with the same password.
    const QByteArray a = encryptBackup(fixturePayload(), fixturePassword);
    const QByteArray b = encryptBackup(fixturePayload(), fixturePassword);
    EXPECT_NE(fileObject(a).value(QStringLiteral("salt")), fileObject(b).value(QStringLiteral("salt")));
    EXPECT_NE(sealedBytes(a).left(12), sealedBytes(b).left(12));
    // Everything after the nonce: the same payload must not be recognisable as the same from two
    // files.
    EXPECT_NE(sealedBytes(a).mid(12), sealedBytes(b).mid(12));
    EXPECT_EQ(fileObject(a).value(QStringLiteral("rounds")).toInteger(), 150000);
    EXPECT_EQ(decryptBackup(a, fixturePassword), decryptBackup(b, fixturePassword));
}

TEST(BackupFile, AFailingRandomSourceFailsTheExport)
{
    int call = 0;
    // The first request is for the salt and the second for the nonce, so this source fails after
    // the export has already got halfway. Each of the two answers has to be checked.
    const BackupRandom failsSecond = [&](std::span<std::uint8_t>) { return ++call == 1; };
    const BackupRandom failsFirst = [](std::span<std::uint8_t>) { return false; };
    EXPECT_THROW(encryptBackup(fixturePayload(), fixturePassword, nullptr, failsFirst), BackupFailure);
    EXPECT_THROW(encryptBackup(fixturePayload(), fixturePassword, nullptr, failsSecond), BackupFailure);
}

TEST(BackupFile, ACancelledTokenStopsDerivation)
{
    // Cancelled before either call starts. Password and file are both right, so the cancellation
    // is the one thing that can stop the work, and it must come out as BackupCancelled and not as
    // a wrong password.
    CancelToken token;
    token.cancel();
    EXPECT_THROW(encryptBackup(fixturePayload(), fixturePassword, &token), BackupCancelled);
    EXPECT_THROW(decryptBackup(fixtureFile, fixturePassword, &token), BackupCancelled);
}
