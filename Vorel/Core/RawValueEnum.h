#pragma once

#include "Core/JsonCoders.h"

#include <QJsonObject>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace vorel {

// The text raw values of an enumeration, in declaration order. Each
// enumeration that is stored by its raw value defines one table; the table
// also serves as the list of all cases for pickers and menus.
template <typename E, std::size_t N>
struct RawValueTable {
    std::array<std::pair<E, const char*>, N> entries;

    QString rawValue(E value) const
    {
        for (const auto& [c, raw] : entries)
            if (c == value) return QString::fromLatin1(raw);
        return {};
    }

    // A text that names no case gives nothing.
    std::optional<E> fromRawValue(const QString& text) const
    {
        for (const auto& [c, raw] : entries)
            if (text == QLatin1String(raw)) return c;
        return std::nullopt;
    }

    std::array<E, N> allCases() const
    {
        std::array<E, N> cases{};
        for (std::size_t i = 0; i < N; ++i) cases[i] = entries[i].first;
        return cases;
    }

    // Missing or null gives nothing; a value that is not a text, or a text
    // that names no case, fails the record.
    std::optional<E> read(const QJsonObject& object, const QString& key) const
    {
        const auto text = json::optionalString(object, key);
        if (!text) return std::nullopt;
        const auto value = fromRawValue(*text);
        if (!value) throw JsonDecodeError(QStringLiteral("\"%1\": unknown value \"%2\"").arg(key, *text));
        return value;
    }
};

// Runs a nested decode and puts the key path in front of its error, so a
// failure says where in the document it happened.
template <typename F>
auto decodingAt(const QString& path, F&& decode) -> decltype(decode())
{
    try {
        return decode();
    } catch (const JsonDecodeError& error) {
        throw JsonDecodeError(path + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
}

} // namespace vorel
