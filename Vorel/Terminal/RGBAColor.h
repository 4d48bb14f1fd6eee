#pragma once

#include <QColor>
#include <QJsonObject>

#include <cstdint>

namespace vorel {

// A device-independent sRGB colour with components 0...1.
struct RGBAColor {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    static RGBAColor fromHex(std::uint32_t rrggbb);

    QColor toQColor() const;
    QJsonObject toJson() const;
    // All four keys are required; throws JsonDecodeError otherwise.
    static RGBAColor fromJson(const QJsonObject& object);

    bool operator==(const RGBAColor&) const = default;
};

size_t qHash(const RGBAColor& color, size_t seed = 0) noexcept;

// The engine's palette entry for a colour: each of red, green and blue
// clamped to 0...1, times 65535, truncated; alpha dropped.
struct Rgb16 {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    bool operator==(const Rgb16&) const = default;
};
Rgb16 toRgb16(const RGBAColor& color);

} // namespace vorel
