/*
 * Ties named device presets to serial line settings, and converts those settings to a short
 * summary and to JSON. The named presets differ only in speed: all of them mean eight data bits,
 * no parity, one stop bit and no flow control. applyPreset writes that format and matchingPreset
 * recognises it, so the two must change together.
 */
#include "Core/SerialSettings.h"

namespace vorel {

namespace {

bool hasLineFormatOf(const SerialSettings& settings, SerialPreset preset)
{
    // Custom has no speed, so it matches no settings and the search in matchingPreset passes over
    // it.
    const auto baud = presetBaudRate(preset);
    return baud && settings.baudRate == *baud && settings.dataBits == 8 && settings.parity == SerialParity::none
        && settings.stopBits == 1 && settings.flowControl == SerialFlowControl::none;
}

} // namespace

std::optional<qint64> presetBaudRate(SerialPreset preset)
{
    switch (preset) {
    case SerialPreset::cisco:
    case SerialPreset::fortinet: return 9600;
    case SerialPreset::sophos: return 38400;
    case SerialPreset::mikrotik:
    case SerialPreset::aruba:
    case SerialPreset::ubiquiti: return 115200;
    case SerialPreset::custom: return std::nullopt;
    }
    return std::nullopt;
}

SerialPreset SerialSettings::matchingPreset() const
{
    // The stored choice counts only while the format still fits. At 115200 8N1 a stored "aruba"
    // wins over mikrotik and ubiquiti; once the speed is 9600 it is ignored and the loop below
    // picks a preset of that speed.
    if (presetID) {
        const auto stored = serialPresetValues.fromRawValue(*presetID);
        if (stored && *stored != SerialPreset::custom && hasLineFormatOf(*this, *stored)) return *stored;
    }
    for (SerialPreset preset : serialPresetValues.allCases())
        if (hasLineFormatOf(*this, preset)) return preset;
    return SerialPreset::custom;
}

void SerialSettings::applyPreset(SerialPreset preset)
{
    const auto baud = presetBaudRate(preset);
    // Custom forgets the stored choice and leaves the line format as it is.
    if (!baud) {
        presetID.reset();
        return;
    }
    baudRate = *baud;
    dataBits = 8;
    parity = SerialParity::none;
    stopBits = 1;
    flowControl = SerialFlowControl::none;
    presetID = serialPresetValues.rawValue(preset);
}

QString SerialSettings::lineSummary() const
{
    QChar letter = QLatin1Char('N');
    if (parity == SerialParity::even) letter = QLatin1Char('E');
    if (parity == SerialParity::odd) letter = QLatin1Char('O');
    // Numbers are printed as stored, without a range check: 115200, 7, even and 2 give "115200
    // 7E2".
    return QStringLiteral("%1 %2%3%4").arg(baudRate).arg(dataBits).arg(letter).arg(stopBits);
}

QJsonObject SerialSettings::toJson() const
{
    QJsonObject object{
        {QStringLiteral("device"), device},
        {QStringLiteral("baudRate"), baudRate},
        {QStringLiteral("dataBits"), dataBits},
        {QStringLiteral("parity"), serialParityValues.rawValue(parity)},
        {QStringLiteral("stopBits"), stopBits},
        {QStringLiteral("flowControl"), serialFlowControlValues.rawValue(flowControl)},
    };
    if (presetID) object.insert(QStringLiteral("presetID"), *presetID);
    return object;
}

SerialSettings SerialSettings::fromJson(const QJsonObject& object)
{
    SerialSettings settings;
    settings.device = json::optionalString(object, QStringLiteral("device")).value_or(QString());
    settings.presetID = json::optionalString(object, QStringLiteral("presetID"));
    // The fallbacks here repeat the member defaults in the struct and have to stay equal to them,
    // or a missing key would mean something other than a new record.
    settings.baudRate = json::optionalInteger(object, QStringLiteral("baudRate")).value_or(9600);
    settings.dataBits = json::optionalInteger(object, QStringLiteral("dataBits")).value_or(8);
    settings.parity = serialParityValues.read(object, QStringLiteral("parity")).value_or(SerialParity::none);
    settings.stopBits = json::optionalInteger(object, QStringLiteral("stopBits")).value_or(1);
    settings.flowControl =
        serialFlowControlValues.read(object, QStringLiteral("flowControl")).value_or(SerialFlowControl::none);
    return settings;
}

} // namespace vorel
