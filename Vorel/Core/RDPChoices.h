/*
 * Ties the choices of the remote-desktop settings to what is stored for them and what a picker
 * shows. Each enumeration has one constexpr table whose rows pair a case with its raw value and
 * label. Encoding and reading go through the same rows, so a value written by one is accepted by
 * the other. The table's numeric flag decides whether the number or the text column counts. A new
 * case needs its enumerator, a table row and a larger N, and a new resolution also needs a branch
 * in pixelSize.
 */
#pragma once

#include "Core/JsonCoders.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QSize>
#include <QString>

#include <array>
#include <optional>

namespace vorel {

// The enumerations of the RDP settings. Each is stored by its raw value (a
// name, or a number for the colour depth, keyboard layout and network
// profile) and shows a label; the tables list the cases in picker order.

enum class RDPResolution { defaultDisplay, r2560x1600, r1920x1080, r1600x900, r1440x900, r1366x768, r1280x800, r1024x768 };
enum class RDPColorDepth { low15 = 15, medium16 = 16, true24 = 24, high32 = 32 };
enum class RDPClipboardMode { disabled, toRemote, toLocal, bidirectional };
enum class RDPAudioMode { local, remote, none };
// The underlying type must hold more than 16 bits: turkishF is 0x1041F (66591) and differs from
// turkishQ (0x41F) only above the low 16 bits.
enum class RDPKeyboardLayout : quint32 {
    automatic = 0, usEnglish = 0x409, ukEnglish = 0x809, turkishQ = 0x41F, turkishF = 0x1041F,
    german = 0x407, spanish = 0x40A, french = 0x40C
};
// The numbers have a gap: 3, 4 and 5 belong to no case, so read refuses them.
enum class RDPNetworkProfile : quint32 { automatic = 0, modem = 1, broadband = 2, lan = 6 };

// One case: its raw value (text or number) and its English label, which is
// also the translation key.
template <typename E>
struct RDPChoice {
    E value;
    const char* name;   // text raw value, or nullptr for numeric enumerations
    qint64 number;      // numeric raw value
    const char* label;
};

// N is spelled out at each table. Too many rows fail to compile, while too few leave zeroed
// entries at the end, with a null label.
template <typename E, std::size_t N>
struct RDPChoiceTable {
    std::array<RDPChoice<E>, N> entries;
    bool numeric;

    std::array<E, N> allCases() const
    {
        std::array<E, N> cases{};
        for (std::size_t i = 0; i < N; ++i) cases[i] = entries[i].value;
        return cases;
    }

    // Translated on every call, so the text follows the translator installed at that moment. A
    // value without a row gives a null string.
    QString label(E value) const
    {
        for (const auto& entry : entries)
            if (entry.value == value) return QCoreApplication::translate("RDPSettings", entry.label);
        return {};
    }

    // RDPColorDepth::true24 becomes the number 24, RDPClipboardMode::toLocal the text "toLocal". A
    // value without a row becomes JSON null, which read takes for a missing key.
    QJsonValue encode(E value) const
    {
        for (const auto& entry : entries)
            if (entry.value == value) return numeric ? QJsonValue(entry.number) : QJsonValue(QLatin1String(entry.name));
        return {};
    }

    // Missing or null gives nothing; a wrong type or a value outside the table fails.
    std::optional<E> read(const QJsonObject& object, const QString& key) const
    {
        // With rdpColorDepths a stored 24 gives true24, while 17 matches no row and throws with
        // the key and the number in the message.
        if (numeric) {
            const auto number = json::optionalInteger(object, key);
            if (!number) return std::nullopt;
            for (const auto& entry : entries)
                if (entry.number == *number) return entry.value;
            throw JsonDecodeError(QStringLiteral("\"%1\": unknown value %2").arg(key).arg(*number));
        }
        const auto text = json::optionalString(object, key);
        if (!text) return std::nullopt;
        for (const auto& entry : entries)
            if (*text == QLatin1String(entry.name)) return entry.value;
        // The two-argument arg fills both places in one pass, so a "%1" inside the stored text is
        // not replaced in turn.
        throw JsonDecodeError(QStringLiteral("\"%1\": unknown value \"%2\"").arg(key, *text));
    }
};

inline constexpr RDPChoiceTable<RDPResolution, 8> rdpResolutions{{{
    {RDPResolution::defaultDisplay, "defaultDisplay", 0, "Default for this display"},
    {RDPResolution::r2560x1600, "r2560x1600", 0, "2560 \u00d7 1600"},
    {RDPResolution::r1920x1080, "r1920x1080", 0, "1920 \u00d7 1080"},
    {RDPResolution::r1600x900, "r1600x900", 0, "1600 \u00d7 900"},
    {RDPResolution::r1440x900, "r1440x900", 0, "1440 \u00d7 900"},
    {RDPResolution::r1366x768, "r1366x768", 0, "1366 \u00d7 768"},
    {RDPResolution::r1280x800, "r1280x800", 0, "1280 \u00d7 800"},
    {RDPResolution::r1024x768, "r1024x768", 0, "1024 \u00d7 768"},
}}, false};

// The name column is null in a numeric table, so the flag at its end must stay true for encode and
// read to use the number.
inline constexpr RDPChoiceTable<RDPColorDepth, 4> rdpColorDepths{{{
    {RDPColorDepth::low15, nullptr, 15, "Low (15 bit)"},
    {RDPColorDepth::medium16, nullptr, 16, "Medium (16 bit)"},
    {RDPColorDepth::true24, nullptr, 24, "True (24 bit)"},
    {RDPColorDepth::high32, nullptr, 32, "High (32 bit)"},
}}, true};

inline constexpr RDPChoiceTable<RDPClipboardMode, 4> rdpClipboardModes{{{
    {RDPClipboardMode::disabled, "disabled", 0, "Disabled"},
    {RDPClipboardMode::toRemote, "toRemote", 0, "To the remote PC only"},
    {RDPClipboardMode::toLocal, "toLocal", 0, "To this computer only"},
    {RDPClipboardMode::bidirectional, "bidirectional", 0, "Bidirectional"},
}}, false};

inline constexpr RDPChoiceTable<RDPAudioMode, 3> rdpAudioModes{{{
    {RDPAudioMode::local, "local", 0, "On this computer"},
    {RDPAudioMode::remote, "remote", 0, "On the remote PC"},
    {RDPAudioMode::none, "none", 0, "Do not play"},
}}, false};

// Stored as plain JSON numbers: US English is written as 1033, which is 0x409.
inline constexpr RDPChoiceTable<RDPKeyboardLayout, 8> rdpKeyboardLayouts{{{
    {RDPKeyboardLayout::automatic, nullptr, 0, "Automatic"},
    {RDPKeyboardLayout::usEnglish, nullptr, 0x409, "US English"},
    {RDPKeyboardLayout::ukEnglish, nullptr, 0x809, "UK English"},
    {RDPKeyboardLayout::turkishQ, nullptr, 0x41F, "Turkish Q"},
    {RDPKeyboardLayout::turkishF, nullptr, 0x1041F, "Turkish F"},
    {RDPKeyboardLayout::german, nullptr, 0x407, "German"},
    {RDPKeyboardLayout::spanish, nullptr, 0x40A, "Spanish"},
    {RDPKeyboardLayout::french, nullptr, 0x40C, "French"},
}}, true};

inline constexpr RDPChoiceTable<RDPNetworkProfile, 4> rdpNetworkProfiles{{{
    {RDPNetworkProfile::automatic, nullptr, 0, "Detect automatically"},
    {RDPNetworkProfile::modem, nullptr, 1, "Slow (modem)"},
    {RDPNetworkProfile::broadband, nullptr, 2, "Broadband"},
    {RDPNetworkProfile::lan, nullptr, 6, "LAN"},
}}, true};

// The size a resolution stands for; the default display has none of its own
// and uses 1280 x 800 where a fixed size is needed.
inline QSize pixelSize(RDPResolution resolution)
{
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a forgotten resolution.
    switch (resolution) {
    case RDPResolution::defaultDisplay: return {1280, 800};
    case RDPResolution::r2560x1600: return {2560, 1600};
    case RDPResolution::r1920x1080: return {1920, 1080};
    case RDPResolution::r1600x900: return {1600, 900};
    case RDPResolution::r1440x900: return {1440, 900};
    case RDPResolution::r1366x768: return {1366, 768};
    case RDPResolution::r1280x800: return {1280, 800};
    case RDPResolution::r1024x768: return {1024, 768};
    }
    // Reached only by a value that is no enumerator, such as one made by a cast.
    return {1280, 800};
}

} // namespace vorel
