/*
 * Checks how serial and RDP settings are read from JSON, written back and compared. Both follow
 * the same rules: a missing or null key takes its default, an unknown key is ignored, and a value
 * of the wrong type or outside the known choices throws JsonDecodeError. The serial tests also
 * cover the link between a line format and its preset, which is worked out from the format and a
 * stored preset id together.
 */
#include "Core/JsonCoders.h"
#include "Core/RDPSettings.h"
#include "Core/SerialSettings.h"

#include <gtest/gtest.h>

using namespace vorel;

namespace {

QJsonObject object(const char* text)
{
    return json::parse(QByteArray(text)).object();
}

// The device is left at its default, so the results built here differ only in line format, flow
// control and stored preset.
SerialSettings line(qint64 baud, qint64 bits, SerialParity parity, qint64 stop, SerialFlowControl flow,
                    std::optional<QString> preset = std::nullopt)
{
    SerialSettings s;
    s.baudRate = baud;
    s.dataBits = bits;
    s.parity = parity;
    s.stopBits = stop;
    s.flowControl = flow;
    s.presetID = preset;
    return s;
}

} // namespace

TEST(SerialSettings, DecodingFallsBackPerKeyAndRejectsWrongTypes)
{
    // Only the device is given, so the summary below comes wholly from defaults: 9600 baud, 8 data
    // bits, no parity, 1 stop bit. The unknown key "extra" does no harm.
    const SerialSettings defaults = SerialSettings::fromJson(object(R"({"device": "/dev/ttyUSB0", "extra": 1})"));
    EXPECT_EQ(defaults.device, QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(defaults.lineSummary(), QStringLiteral("9600 8N1"));
    EXPECT_EQ(defaults.flowControl, SerialFlowControl::none);
    EXPECT_FALSE(defaults.presetID);
    EXPECT_EQ(SerialSettings::fromJson(object(R"({"baudRate": null, "parity": null})")), SerialSettings{});

    // A key that is present but unusable must throw. Falling back to the default here would
    // silently change the user's line.
    for (const char* bad : {R"({"parity": "mark"})", R"({"baudRate": "fast"})", R"({"flowControl": "xon"})",
                            R"({"device": 3})", R"({"presetID": false})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SerialSettings::fromJson(object(bad)), JsonDecodeError);
    }

    // The preset id names no known preset and still survives the round trip, so reading does not
    // check it.
    SerialSettings s = line(19200, 7, SerialParity::even, 2, SerialFlowControl::software, QStringLiteral("anything"));
    EXPECT_EQ(SerialSettings::fromJson(s.toJson()), s);
    EXPECT_EQ(s.lineSummary(), QStringLiteral("19200 7E2"));
}

TEST(SerialSettings, MatchingPresetPrefersTheStoredChoiceAmongEqualFormats)
{
    using P = SerialParity;
    using F = SerialFlowControl;
    struct Case {
        SerialSettings settings;
        SerialPreset expected;
    };
    // Several presets share one format. 9600 8N1 without flow control gives cisco unless the
    // stored id is fortinet, which has that format too. The stored id sophos loses because its
    // format is 38400 8N1, and "custom" does not override a match. The last four rows change flow
    // control, data bits, parity or stop bits in turn, and each change alone is enough to end the
    // match.
    const Case cases[] = {
        {line(9600, 8, P::none, 1, F::none), SerialPreset::cisco},
        {line(9600, 8, P::none, 1, F::none, QStringLiteral("fortinet")), SerialPreset::fortinet},
        {line(9600, 8, P::none, 1, F::none, QStringLiteral("sophos")), SerialPreset::cisco},
        {line(9600, 8, P::none, 1, F::none, QStringLiteral("custom")), SerialPreset::cisco},
        {line(115200, 8, P::none, 1, F::none, QStringLiteral("ubiquiti")), SerialPreset::ubiquiti},
        {line(115200, 8, P::none, 1, F::none), SerialPreset::mikrotik},
        {line(9600, 8, P::none, 1, F::hardware), SerialPreset::custom},
        {line(9600, 7, P::none, 1, F::none), SerialPreset::custom},
        {line(9600, 8, P::even, 1, F::none), SerialPreset::custom},
        {line(9600, 8, P::none, 2, F::none), SerialPreset::custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.lineSummary().toStdString() + " " + c.settings.presetID.value_or("-").toStdString());
        EXPECT_EQ(c.settings.matchingPreset(), c.expected);
    }

    SerialSettings s = line(9600, 7, P::odd, 2, F::hardware);
    s.device = QStringLiteral("/dev/ttyACM0");
    // Applying a preset replaces the whole line, here 9600 7O2 with hardware flow control, and
    // stores its id, but leaves the device alone.
    s.applyPreset(SerialPreset::sophos);
    EXPECT_EQ(s.lineSummary(), QStringLiteral("38400 8N1"));
    EXPECT_EQ(s.flowControl, F::none);
    EXPECT_EQ(s.device, QStringLiteral("/dev/ttyACM0"));
    EXPECT_EQ(s.toJson().value("presetID").toString(), QStringLiteral("sophos"));
    // Choosing custom keeps the current line and only drops the stored id. The line is still 38400
    // 8N1, so matching finds sophos again from the format.
    s.applyPreset(SerialPreset::custom);
    EXPECT_EQ(s.lineSummary(), QStringLiteral("38400 8N1"));
    EXPECT_FALSE(s.toJson().contains("presetID"));
    EXPECT_EQ(s.matchingPreset(), SerialPreset::sophos);
}

TEST(RDPSettings, DefaultsPartialRecordsAndRejectedValues)
{
    const RDPSettings defaults;
    EXPECT_EQ(RDPSettings::fromJson(QJsonObject()), defaults);
    const QJsonObject written = defaults.toJson();
    // Every default is written out, so a field that is added to or dropped from the JSON changes
    // this count.
    EXPECT_EQ(written.size(), 35);
    EXPECT_EQ(RDPSettings::fromJson(written), defaults);
    // Colour depth and keyboard layout are written as numbers, the resolution as a name.
    EXPECT_EQ(written.value("colorDepth"), QJsonValue(32));
    EXPECT_EQ(written.value("keyboardLayout"), QJsonValue(0));
    EXPECT_EQ(written.value("resolution"), QJsonValue("defaultDisplay"));

    const RDPSettings partial = RDPSettings::fromJson(object(R"({"colorDepth": 24, "keyboardLayout": 1055, "afterLoginDelayMs": null})"));
    EXPECT_EQ(partial.colorDepth, RDPColorDepth::true24);
    EXPECT_EQ(partial.keyboardLayout, RDPKeyboardLayout::turkishQ);
    EXPECT_EQ(partial.afterLoginDelayMs, 500);
    RDPSettings expected;
    expected.colorDepth = RDPColorDepth::true24;
    expected.keyboardLayout = RDPKeyboardLayout::turkishQ;
    // Comparing whole records shows that the two given keys changed nothing else, and that the
    // null delay kept its default of 500.
    EXPECT_EQ(partial, expected);

    // The number 32 is a valid colour depth but the text "32" is not. The last entry shows that an
    // error inside a folder fails the whole settings object.
    for (const char* bad : {R"({"keyboardLayout": 1049})", R"({"resolution": "r800x600"})", R"({"colorDepth": "32"})",
                            R"({"networkProfile": 3})", R"({"clipboardMode": "both"})", R"({"gateway": false})",
                            R"({"folders": {}})", R"({"folders": [{"readOnly": "yes"}]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(RDPSettings::fromJson(object(bad)), JsonDecodeError);
    }

    const RDPSettings withFolder = RDPSettings::fromJson(object(R"({"folders": [{"name": "Docs", "path": "/srv/docs"}]})"));
    ASSERT_EQ(withFolder.folders.size(), 1);
    // A folder read without an id is given one, and readOnly defaults to false. Writing then gives
    // four keys for the two that were read, and because the id is among them the next read
    // compares equal.
    EXPECT_FALSE(withFolder.folders.first().id.isNull());
    EXPECT_FALSE(withFolder.folders.first().readOnly);
    EXPECT_EQ(withFolder.toJson().value("folders").toArray().first().toObject().size(), 4);
    EXPECT_EQ(RDPSettings::fromJson(withFolder.toJson()), withFolder);
    EXPECT_EQ(rdpResolutions.label(RDPResolution::r1920x1080), QStringLiteral("1920 \u00d7 1080"));
}
