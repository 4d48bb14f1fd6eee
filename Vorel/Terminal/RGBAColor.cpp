/*
 * Converts colours between packed hex, Qt, JSON and the engine's 16-bit palette form. Components
 * are stored unclamped, so the conversions to QColor and Rgb16 each clamp on their own, while JSON
 * carries the values as they are.
 */
#include "Terminal/RGBAColor.h"

#include "Core/JsonCoders.h"

#include <QHashFunctions>

#include <algorithm>

namespace vorel {

RGBAColor RGBAColor::fromHex(std::uint32_t rrggbb)
{
    // The top byte of the argument is ignored and alpha is 1: 0xFF8000 gives 1.0, 128/255 and 0.
    return {((rrggbb >> 16) & 0xFF) / 255.0, ((rrggbb >> 8) & 0xFF) / 255.0, (rrggbb & 0xFF) / 255.0, 1.0};
}

QColor RGBAColor::toQColor() const
{
    return QColor::fromRgbF(static_cast<float>(std::clamp(r, 0.0, 1.0)), static_cast<float>(std::clamp(g, 0.0, 1.0)),
        static_cast<float>(std::clamp(b, 0.0, 1.0)), static_cast<float>(std::clamp(a, 0.0, 1.0)));
}

QJsonObject RGBAColor::toJson() const
{
    return QJsonObject{{QStringLiteral("r"), r}, {QStringLiteral("g"), g}, {QStringLiteral("b"), b}, {QStringLiteral("a"), a}};
}

RGBAColor RGBAColor::fromJson(const QJsonObject& object)
{
    return {json::requiredDouble(object, QStringLiteral("r")), json::requiredDouble(object, QStringLiteral("g")),
        json::requiredDouble(object, QStringLiteral("b")), json::requiredDouble(object, QStringLiteral("a"))};
}

size_t qHash(const RGBAColor& color, size_t seed) noexcept
{
    return qHashMulti(seed, color.r, color.g, color.b, color.a);
}

Rgb16 toRgb16(const RGBAColor& color)
{
    // Clamping comes before the cast, which is undefined for values out of range; 0.5 gives 32767.
    auto channel = [](double v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0); };
    return {channel(color.r), channel(color.g), channel(color.b)};
}

} // namespace vorel
