/*
 * Pins down the JSON form of a connection record: which keys are required, what the others default
 * to, how errors are worded and what is written back. Most tests start from one minimal record,
 * change a single key through minimalWith and decode the result, so a failure points at that key.
 * Records that decode are often written and read again, and must come out equal. The last test
 * leaves JSON and checks titles and summaries, including the process-wide switches that hide
 * hosts.
 */
#include "Core/JsonCoders.h"
#include "Core/SSHConnection.h"
#include "Core/UserDefaults.h"

#include <QJsonArray>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

// Holds just the required keys. The empty name is accepted because the key is present, and the id
// is in lower case so that the tests can see it written back in upper case.
const char* const minimal = R"({
  "id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "name": "", "host": "h.example", "port": 22,
  "username": "root", "authType": "password", "group": "Prod", "createdAt": "2024-05-01T09:30:00Z"
})";

QJsonObject object(const char* text)
{
    return json::parse(QByteArray(text)).object();
}

QJsonObject minimalWith(const QString& key, const QJsonValue& value)
{
    // Null and Undefined differ here: null is inserted as a JSON null under the key, while
    // Undefined takes the key out.
    QJsonObject o = object(minimal);
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}

std::string errorOf(const QJsonObject& o)
{
    // Only JsonDecodeError is turned into text; any other exception escapes and fails the test.
    // The fixed text for a clean decode makes a missing error readable in a failed comparison.
    try {
        SSHConnection::fromJson(o);
    } catch (const JsonDecodeError& error) {
        return error.what();
    }
    return "(no error)";
}

QStringList sortedKeys(const QJsonObject& o)
{
    QStringList keys = o.keys();
    // Sorted so that the expected lists can be written alphabetically, whatever order the keys
    // arrive in.
    keys.sort();
    return keys;
}

} // namespace

TEST(RecordJson, TheEightRequiredKeysReadAsAFullRecordAndWriteBackTheTenAlwaysWrittenKeys)
{
    const SSHConnection c = SSHConnection::fromJson(object(minimal));
    EXPECT_EQ(c.id, QUuid(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")));
    EXPECT_EQ(c.proto, ConnectionProtocol::ssh);
    EXPECT_EQ(c.colorLabel, TabColor::none);
    EXPECT_EQ(c.authType, SSHAuthType::password);
    EXPECT_EQ(c.createdAt, QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc()));
    // A single set optional makes this expression true. For askPassword it tests whether a value
    // is there, not whether that value is true.
    EXPECT_FALSE(c.privateKeyPath || c.lastConnectedAt || c.domain || c.rdp || c.serial || c.preCommand || c.tunnels
                 || c.jumpConnectionId || c.askPassword || c.vaultPasswordId || c.vaultKeyId || c.onConnectAnswer
                 || c.sortIndex);

    const QJsonObject written = c.toJson();
    // The two keys beyond the eight that were read are colorLabel and proto, written with their
    // defaults. Unset optionals are left out rather than written as null.
    EXPECT_EQ(sortedKeys(written), (QStringList{"authType", "colorLabel", "createdAt", "group", "host", "id", "name",
                                                "port", "proto", "username"}));
    EXPECT_EQ(written.value("id").toString(), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(written.value("createdAt").toString(), QStringLiteral("2024-05-01T09:30:00Z"));
}

TEST(RecordJson, MissingNullAndWrongTypedKeysFailOrFallBackAsTheTableSays)
{
    struct Case {
        const char* key;
        QJsonValue value; // Undefined removes the key
        bool fails;
    };
    const QJsonValue missing(QJsonValue::Undefined);
    const QJsonValue null(QJsonValue::Null);
    // Each row changes one key of the minimal record. Some values are turned down although they
    // look close: a port of 22.5, a UUID in braces, a time with fractions of a second, and 1 for a
    // boolean. The numeric createdAt fails because the record is read in the default date form,
    // which expects text.
    const Case cases[] = {
        // Each required key, missing and null.
        {"id", missing, true}, {"id", null, true}, {"name", missing, true}, {"name", null, true},
        {"host", missing, true}, {"host", null, true}, {"port", missing, true}, {"port", null, true},
        {"username", missing, true}, {"username", null, true}, {"authType", missing, true},
        {"authType", null, true}, {"group", missing, true}, {"group", null, true},
        {"createdAt", missing, true}, {"createdAt", null, true},
        // Defaults and absent optionals.
        {"proto", null, false}, {"colorLabel", null, false}, {"lastConnectedAt", null, false},
        {"tunnels", null, false}, {"sortIndex", null, false},
        // Wrong types and unknown cases fail the record, optional keys included.
        {"port", QJsonValue("22"), true}, {"port", QJsonValue(22.5), true}, {"askPassword", QJsonValue(1), true},
        {"proto", QJsonValue("telnet"), true}, {"colorLabel", QJsonValue("pink"), true},
        {"authType", QJsonValue("kerberos"), true}, {"id", QJsonValue("not-a-uuid"), true},
        {"jumpConnectionId", QJsonValue("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"), true},
        {"createdAt", QJsonValue("2024-05-01T09:30:00.250Z"), true}, {"createdAt", QJsonValue(736248600.0), true},
        {"tunnels", QJsonValue(QJsonObject()), true}, {"tunnels", QJsonArray{QJsonObject{{"localPort", 1}}}, true},
        {"rdp", QJsonObject{{"colorDepth", 8}}, true}, {"serial", QJsonObject{{"parity", "mark"}}, true},
        {"sortIndex", QJsonValue("1"), true},
        // Unknown keys are ignored.
        {"favourite", QJsonValue(true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + QJsonDocument(QJsonArray{c.value}).toJson(QJsonDocument::Compact).toStdString());
        const QJsonObject o = minimalWith(QString::fromLatin1(c.key), c.value);
        if (c.fails) {
            EXPECT_THROW(SSHConnection::fromJson(o), JsonDecodeError);
        } else {
            // A null or unknown key must still give a usable record.
            const SSHConnection record = SSHConnection::fromJson(o);
            EXPECT_FALSE(record.toJson().contains("favourite"));
            // A null must never be written back. Looking up a key that is not there gives
            // Undefined, for which isNull() is false, so this holds both for proto, which returns
            // as its default, and for tunnels, which is left out.
            EXPECT_EQ(record.toJson().value(QString::fromLatin1(c.key)).isNull(), false);
        }
    }
}

TEST(RecordJson, TheFirstFailingKeyInReadingOrderIsReportedWithItsPath)
{
    // Two keys are wrong at once. Only the port is reported, so it is read before colorLabel and
    // the first error ends the decoding.
    QJsonObject o = minimalWith("port", QJsonValue("22"));
    o.insert("colorLabel", "pink");
    EXPECT_EQ(errorOf(o), "\"port\": expected an integer");

    // The first tunnel is valid, so the path must name index 1, counted from zero, and then the
    // key inside that element.
    const QJsonObject nested = minimalWith("tunnels", QJsonArray{QJsonObject{{"localPort", 1}, {"remotePort", 2}},
                                                                QJsonObject{{"localPort", "x"}, {"remotePort", 2}}});
    EXPECT_EQ(errorOf(nested), "\"tunnels\"[1]: \"localPort\": expected an integer");

    // A list puts the index of the failing record in front of the message, here [1] for the second
    // one. One bad record fails the whole list instead of being skipped.
    const QJsonArray array{object(minimal), minimalWith("name", QJsonValue(QJsonValue::Null))};
    try {
        decodeConnections(array);
        // Reached only if nothing was thrown.
        FAIL() << "a failing record must fail the array";
    } catch (const JsonDecodeError& error) {
        EXPECT_STREQ(error.what(), "[1]: \"name\": missing");
    }
}

TEST(RecordJson, OnConnectAnswerFormsAndTheirErrors)
{
    // Written in lower case so that the last check can show the id coming back in upper case.
    const QString vault = QStringLiteral("0b3d6a3e-1111-4222-8333-944455556666");
    struct Case {
        QJsonObject answer;
        std::optional<OnConnectAnswer> expected; // nothing: fails
        const char* error;
    };
    const char* const wrongCount = "\"onConnectAnswer\": Invalid number of keys found, expected one.";
    // Only the known keys, vault and connectionPassword, count towards the one that is expected.
    // An extra "other" beside connectionPassword is therefore ignored, "other" alone counts as
    // none, and both known keys together count as two; the last two give the same message. Once
    // one key is chosen, its value must be an object, and for vault that object must hold "_0".
    const Case cases[] = {
        {QJsonObject{{"connectionPassword", QJsonObject()}}, OnConnectAnswer::connectionPassword(), ""},
        {QJsonObject{{"connectionPassword", QJsonObject{{"x", 1}}}, {"other", 2}}, OnConnectAnswer::connectionPassword(), ""},
        {QJsonObject{{"vault", QJsonObject{{"_0", vault}}}}, OnConnectAnswer::vault(QUuid(vault)), ""},
        {QJsonObject(), std::nullopt, wrongCount},
        {QJsonObject{{"other", 1}}, std::nullopt, wrongCount},
        {QJsonObject{{"vault", QJsonObject{{"_0", vault}}}, {"connectionPassword", QJsonObject()}}, std::nullopt, wrongCount},
        {QJsonObject{{"vault", QJsonObject()}}, std::nullopt, "\"onConnectAnswer\": \"vault\": \"_0\": missing"},
        {QJsonObject{{"connectionPassword", true}}, std::nullopt, "\"onConnectAnswer\": \"connectionPassword\": expected an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.answer).toJson(QJsonDocument::Compact).toStdString());
        const QJsonObject o = minimalWith("onConnectAnswer", c.answer);
        if (c.expected) {
            const SSHConnection record = SSHConnection::fromJson(o);
            EXPECT_EQ(record.onConnectAnswer, c.expected);
            // The stray keys of the input are not kept, so equality here is between decoded
            // records, not between JSON texts.
            EXPECT_EQ(SSHConnection::fromJson(record.toJson()), record);
        } else {
            // The message starts with the key of the record, then goes down to the place that
            // failed.
            EXPECT_EQ(errorOf(o), c.error);
        }
    }
    EXPECT_EQ(OnConnectAnswer::connectionPassword().toJson(), (QJsonObject{{"connectionPassword", QJsonObject()}}));
    EXPECT_EQ(OnConnectAnswer::vault(QUuid(vault)).toJson(),
              (QJsonObject{{"vault", QJsonObject{{"_0", vault.toUpper()}}}}));
}

TEST(RecordJson, TunnelsKeepTheDifferenceBetweenEmptyAndAbsentAndFillTheirDefaults)
{
    const SSHConnection absent = SSHConnection::fromJson(object(minimal));
    const SSHConnection empty = SSHConnection::fromJson(minimalWith("tunnels", QJsonArray()));
    // An empty list is a value of its own: it is written as an empty array, while an absent one
    // leaves the key out. The two records therefore compare unequal, and merging the cases would
    // lose the difference on the next save.
    ASSERT_TRUE(empty.tunnels.has_value());
    EXPECT_TRUE(empty.tunnels->isEmpty());
    EXPECT_EQ(empty.toJson().value("tunnels"), QJsonValue(QJsonArray()));
    EXPECT_FALSE(absent.toJson().contains("tunnels"));
    EXPECT_NE(absent, empty);

    const QJsonObject withTunnel = minimalWith("tunnels", QJsonArray{QJsonObject{{"localPort", 8080}, {"remotePort", 80}}});
    // The same JSON is read twice, so whatever differs between the two records was made up during
    // reading.
    const SSHConnection first = SSHConnection::fromJson(withTunnel);
    const SSHConnection second = SSHConnection::fromJson(withTunnel);
    ASSERT_EQ(first.tunnels->size(), 1);
    const TunnelSpec& t = first.tunnels->first();
    EXPECT_EQ(t.remoteHost, QStringLiteral("localhost"));
    EXPECT_TRUE(t.enabled);
    EXPECT_FALSE(t.id.isNull());
    EXPECT_NE(t.id, second.tunnels->first().id); // a new id on every read until written back
    // Writing stores the generated id and the filled-in defaults, so from here on reads are stable
    // and equal.
    const SSHConnection reread = SSHConnection::fromJson(first.toJson());
    EXPECT_EQ(reread, first);
    EXPECT_EQ(sortedKeys(first.toJson().value("tunnels").toArray().first().toObject()),
              (QStringList{"enabled", "id", "localPort", "remoteHost", "remotePort"}));
}

TEST(RecordJson, AFullRecordRoundTripsInBothDateFormsAndAnyPort)
{
    // Every field gets a value other than absent, so a key that is forgotten on either the writing
    // or the reading side breaks the comparison below.
    SSHConnection c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Gateway");
    c.host = QStringLiteral("10.0.0.1");
    c.port = std::numeric_limits<qint64>::min(); // the record checks no range
    c.username = QStringLiteral("admin");
    c.authType = SSHAuthType::privateKey;
    c.group = QStringLiteral("A/B//C");
    c.privateKeyPath = QStringLiteral("/home/u/.ssh/id_ed25519");
    c.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc());
    c.lastConnectedAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    c.proto = ConnectionProtocol::rdp;
    c.domain = QStringLiteral("CORP");
    c.rdp = RDPSettings{};
    c.rdp->folders.append(RDPFolder{QUuid::createUuid(), QStringLiteral("Home"), QStringLiteral("/home/u"), true});
    c.serial = SerialSettings{};
    c.preCommand = QStringLiteral("sudo -i");
    c.tunnels = QList<TunnelSpec>{TunnelSpec{QUuid::createUuid(), 5432, QStringLiteral("db"), 5432, false}};
    c.jumpConnectionId = QUuid::createUuid();
    // False has to survive as a set value; treating it as unset would make the records differ.
    c.askPassword = false;
    c.vaultPasswordId = QUuid::createUuid();
    c.vaultKeyId = QUuid::createUuid();
    c.onConnectAnswer = OnConnectAnswer::vault(QUuid::createUuid());
    // A double cannot hold this number exactly and would round it up by one, so the round trip
    // passes only if integers stay integers in the JSON text.
    c.sortIndex = std::numeric_limits<qint64>::max();
    c.colorLabel = TabColor::purple;

    for (DateForm form : {DateForm::iso8601, DateForm::referenceSeconds}) {
        const QJsonObject written = c.toJson(form);
        // Going through text also covers the encoder and parser, which comparing objects in memory
        // would not.
        const QByteArray text = json::encode(written);
        EXPECT_EQ(SSHConnection::fromJson(json::parse(text).object(), form), c);
        EXPECT_EQ(written.value("createdAt").isString(), form == DateForm::iso8601);
    }
    // The seconds count from the start of 2001 in UTC: 8521 days to 1 May 2024 are 736214400
    // seconds, and 9:30 adds 34200.
    EXPECT_EQ(c.toJson(DateForm::referenceSeconds).value("createdAt").toDouble(), 736248600.0);
    // The reader does not detect the form. A record must be read in the form it was written in, or
    // its dates fail.
    EXPECT_THROW(SSHConnection::fromJson(c.toJson(DateForm::iso8601), DateForm::referenceSeconds), JsonDecodeError);
}

TEST(RecordJson, TitlesAndSummariesWithAndWithoutHostHiding)
{
    // Without a device the record has no serial settings at all; an empty device still creates
    // them. The cases below depend on that difference.
    auto record = [](const QString& name, ConnectionProtocol proto, std::optional<QString> device) {
        SSHConnection c;
        c.name = name;
        c.proto = proto;
        c.username = QStringLiteral("root");
        c.host = QStringLiteral("h.example");
        c.port = 2222;
        if (device) {
            c.serial = SerialSettings{};
            c.serial->device = *device;
            c.serial->baudRate = 115200;
        }
        return c;
    };
    struct Case {
        SSHConnection connection;
        const char* title;
        const char* hidden; // displayTitle with host hiding on
        const char* summary;
    };
    // A name wins over everything. Without one, SSH and RDP show user and host, and serial shows
    // the last part of the device path, or "Serial" if it has no settings. Hiding replaces only
    // titles that would reveal the host, so names and device titles stay as they are. The summary
    // ignores the name, and a serial record without settings falls back to host and port.
    const Case cases[] = {
        {record("", ConnectionProtocol::ssh, {}), "root@h.example", "***", "root@h.example:2222"},
        {record("", ConnectionProtocol::rdp, {}), "root@h.example", "***", "root@h.example:2222"},
        {record("Named", ConnectionProtocol::ssh, {}), "Named", "Named", "root@h.example:2222"},
        {record("", ConnectionProtocol::serial, {}), "Serial", "Serial", "root@h.example:2222"},
        {record("", ConnectionProtocol::serial, QString()), "", "", " \u00b7 115200 8N1"},
        {record("", ConnectionProtocol::serial, QStringLiteral("/dev/ttyUSB0")), "ttyUSB0", "ttyUSB0",
         "ttyUSB0 \u00b7 115200 8N1"},
    };

    // The flag is shared by the whole process, so the first loop means something only if nothing
    // has left it set.
    ASSERT_FALSE(hideHostsFlag());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.connection.title(), QString::fromUtf8(c.title));
        EXPECT_EQ(c.connection.displayTitle(), QString::fromUtf8(c.title)); // flag clear, default missing
        EXPECT_EQ(c.connection.endpointSummary(), QString::fromUtf8(c.summary));
    }
    // Host hiding through the user default, then through the process-wide flag.
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.hideHosts"), true));
    // The records were built before the default changed, so displayTitle must look the setting up
    // on each call.
    for (const Case& c : cases) EXPECT_EQ(c.connection.displayTitle(), QString::fromUtf8(c.hidden)) << c.title;
    ASSERT_TRUE(UserDefaults::remove(QStringLiteral("vorel.hideHosts")));
    // The default was removed first, so this loop shows that the flag hides hosts by itself.
    setHideHostsFlag(true);
    for (const Case& c : cases) EXPECT_EQ(c.connection.displayTitle(), QString::fromUtf8(c.hidden)) << c.title;
    // Cleared again because the flag outlives this test and would change titles in later ones.
    setHideHostsFlag(false);
}
