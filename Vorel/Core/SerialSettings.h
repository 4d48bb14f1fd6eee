#pragma once

#include "Core/RawValueEnum.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorel {

enum class SerialParity { none, even, odd };
enum class SerialFlowControl { none, hardware, software };
// Network devices whose console line format is known; custom stands for none.
enum class SerialPreset { cisco, fortinet, sophos, mikrotik, aruba, ubiquiti, custom };

inline constexpr RawValueTable<SerialParity, 3> serialParityValues{{{
    {SerialParity::none, "none"}, {SerialParity::even, "even"}, {SerialParity::odd, "odd"}}}};
inline constexpr RawValueTable<SerialFlowControl, 3> serialFlowControlValues{{{
    {SerialFlowControl::none, "none"}, {SerialFlowControl::hardware, "hardware"},
    {SerialFlowControl::software, "software"}}}};
inline constexpr RawValueTable<SerialPreset, 7> serialPresetValues{{{
    {SerialPreset::cisco, "cisco"}, {SerialPreset::fortinet, "fortinet"}, {SerialPreset::sophos, "sophos"},
    {SerialPreset::mikrotik, "mikrotik"}, {SerialPreset::aruba, "aruba"}, {SerialPreset::ubiquiti, "ubiquiti"},
    {SerialPreset::custom, "custom"}}}};

// One serial console line: the device node and how the line is framed.
struct SerialSettings {
    QString device;
    // Raw value of the preset that last filled the line format; any text is kept.
    std::optional<QString> presetID;
    qint64 baudRate = 9600;
    qint64 dataBits = 8;         // 7 selects seven-bit characters, anything else eight
    SerialParity parity = SerialParity::none;
    qint64 stopBits = 1;         // 2 selects two stop bits, anything else one
    SerialFlowControl flowControl = SerialFlowControl::none;

    bool operator==(const SerialSettings&) const = default;

    // The preset the line format corresponds to; a stored choice wins among
    // presets that share one format. The device is never compared.
    SerialPreset matchingPreset() const;
    void applyPreset(SerialPreset preset);
    // "9600 8N1": speed, data bits, parity letter, stop bits.
    QString lineSummary() const;

    QJsonObject toJson() const;
    // Missing keys and nulls take the defaults; wrong types fail.
    static SerialSettings fromJson(const QJsonObject& object);
};

// The line speed of a named preset; custom has none.
std::optional<qint64> presetBaudRate(SerialPreset preset);

} // namespace vorel
