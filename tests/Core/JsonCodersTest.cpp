/*
 * Pins down the JSON text the encoder writes and the input the decoders accept. Wrong types and
 * malformed text throw JsonDecodeError instead of turning into a default value; only the optional
 * readers let a missing or null field pass.
 */
#include "Core/JsonCoders.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vorel;

TEST(JsonCoders, EncoderSortsKeysPrettyPrintsAndWritesWholeSecondUtcDates)
{
    // The 750 milliseconds are cut off, not rounded up: the text says 09:30:00Z, and that is what
    // is read back.
    const QDateTime date(QDate(2024, 5, 1), QTime(9, 30, 0, 750), QTimeZone::utc());
    QJsonObject object{{QStringLiteral("zeta"), 1}, {QStringLiteral("alpha"), json::encodeDate(date)}};
    const QByteArray text = json::encode(object);
    // "alpha" comes first although "zeta" was added first, and the text ends with a newline.
    EXPECT_EQ(text, QByteArray("{\n    \"alpha\": \"2024-05-01T09:30:00Z\",\n    \"zeta\": 1\n}\n"));

    const QJsonObject back = json::parse(text).object();
    EXPECT_EQ(json::requiredDate(back, QStringLiteral("alpha")), QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc()));
}

TEST(JsonCoders, DatesInOtherFormsFailTheDocument)
{
    // The first text is refused for its fraction of a second alone, the next two for a missing
    // zone or time.
    for (const char* text : {"2024-05-01T09:30:00.5Z", "2024-05-01 09:30:00", "2024-05-01", "yesterday"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::decodeDate(QJsonValue(QString::fromLatin1(text))), JsonDecodeError);
    }
    EXPECT_THROW(json::decodeDate(QJsonValue(12.0)), JsonDecodeError);
    // An offset is accepted and converted: 11:30 at +02:00 is 09:30 UTC.
    EXPECT_EQ(json::decodeDate(QJsonValue(QStringLiteral("2024-05-01T11:30:00+02:00"))),
              QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc()));
}

TEST(JsonCoders, ReferenceSecondsRoundTrip)
{
    // This form counts seconds from the start of 2001 in UTC, so one minute past midnight is 60.
    const QDateTime date(QDate(2001, 1, 1), QTime(0, 1, 0), QTimeZone::utc());
    EXPECT_EQ(json::encodeDate(date, DateForm::referenceSeconds).toDouble(), 60.0);
    // Unlike the text form, this one keeps fractions: 60.5 is 500 ms after the date above.
    EXPECT_EQ(json::decodeDate(QJsonValue(60.5), DateForm::referenceSeconds).toMSecsSinceEpoch(),
              date.toMSecsSinceEpoch() + 500);
    EXPECT_THROW(json::decodeDate(QJsonValue(QStringLiteral("60")), DateForm::referenceSeconds), JsonDecodeError);
}

TEST(JsonCoders, TolerantReadersAcceptMissingAndNullButNotWrongTypes)
{
    const QJsonObject object = json::parse(R"({"s":"x","n":null,"i":3,"f":3.5,"b":true,"u":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})").object();
    EXPECT_EQ(json::optionalString(object, QStringLiteral("s")), QStringLiteral("x"));
    EXPECT_FALSE(json::optionalString(object, QStringLiteral("n")));
    EXPECT_FALSE(json::optionalString(object, QStringLiteral("missing")));
    EXPECT_THROW(json::optionalString(object, QStringLiteral("i")), JsonDecodeError);
    EXPECT_EQ(json::optionalInteger(object, QStringLiteral("i")), 3);
    // A fraction is an error here; 3.5 is not cut down to 3.
    EXPECT_THROW(json::optionalInteger(object, QStringLiteral("f")), JsonDecodeError);
    EXPECT_THROW(json::optionalBool(object, QStringLiteral("s")), JsonDecodeError);
    // A required field treats null as an error, where the optional reader returned nothing for the
    // same field.
    EXPECT_THROW(json::requiredString(object, QStringLiteral("n")), JsonDecodeError);
    // Lower case is accepted on input, while the text written out is upper case.
    EXPECT_EQ(json::uuidString(json::requiredUuid(object, QStringLiteral("u"))),
              QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_THROW(json::requiredUuid(object, QStringLiteral("s")), JsonDecodeError);
    EXPECT_THROW(json::parse("{"), JsonDecodeError);
}
