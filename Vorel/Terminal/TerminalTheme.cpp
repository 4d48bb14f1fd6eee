/*
 * Supplies the built-in colour themes and converts themes to and from JSON. The built-in list is
 * made on first use and then shared, so the references that builtIn and lookup return stay valid
 * until static objects are destroyed at exit. toJson and fromJson use the same keys and must
 * change together, or saved themes no longer load as they were written. The hash takes in the same
 * fields that are stored.
 */
#include "Terminal/TerminalTheme.h"

#include "Core/JsonCoders.h"

#include <QJsonArray>

#include <array>
#include <cstdint>

namespace vorel {

namespace {

// Builds one theme from packed hex colours. The palette keeps the order of the array, so entry n
// of `ansi` is ANSI colour n, and the array type fixes its size at 16.
TerminalTheme makeTheme(const char* id, const char* name, std::uint32_t background, std::uint32_t foreground,
    std::uint32_t selection, const std::array<std::uint32_t, 16>& ansi)
{
    TerminalTheme theme;
    theme.id = QString::fromLatin1(id);
    theme.name = QString::fromUtf8(name);
    theme.background = RGBAColor::fromHex(background);
    theme.foreground = RGBAColor::fromHex(foreground);
    theme.cursor = theme.foreground; // the caret always has the text colour
    theme.selection = RGBAColor::fromHex(selection);
    for (std::uint32_t hex : ansi) theme.ansi.push_back(RGBAColor::fromHex(hex));
    return theme;
}

// The order matters: the first theme is the one lookup falls back to. The ids are lookup keys, so
// changing one sends callers that still hold the old id to that fallback.
std::vector<TerminalTheme> makeBuiltIn()
{
    return {
        makeTheme("matrix", "Matrix (Black/Green)", 0x000000, 0x00FF41, 0x005A1E,
            {0x000000, 0x00AA28, 0x00FF41, 0x78FF78, 0x00781E, 0x00C850, 0x50FF8C, 0xC8FFC8, 0x005014, 0x00C832, 0x50FF64,
                0xA0FFA0, 0x009628, 0x00E65A, 0x78FFAA, 0xE6FFE6}),
        makeTheme("classic-dark", "Classic Dark", 0x1C1E22, 0xDCDFE4, 0x3C5078,
            {0x282A2E, 0xE55350, 0x8CC86E, 0xE5C07B, 0x6199D6, 0xBE82C8, 0x56B6C2, 0xC8CCD2, 0x5A5C60, 0xF06E69, 0xA0DC82,
                0xF0D296, 0x78AFE6, 0xD296DC, 0x6EC8D2, 0xE6EAF0}),
        makeTheme("dracula", "Dracula", 0x282A36, 0xF8F8F2, 0x44475A,
            {0x21222C, 0xFF5555, 0x50FA7B, 0xF1FA8C, 0xBD93F9, 0xFF79C6, 0x8BE9FD, 0xF8F8F2, 0x6272A4, 0xFF6E6E, 0x69FF96,
                0xFFFFA5, 0xD6ACFF, 0xFF92DF, 0xA4FFFF, 0xFFFFFF}),
        makeTheme("solarized-dark", "Solarized Dark", 0x002B36, 0x839496, 0x073642,
            {0x073642, 0xDC322F, 0x859900, 0xB58900, 0x268BD2, 0xD33682, 0x2AA198, 0xEEE8D5, 0x002B36, 0xCB4B16, 0x586E75,
                0x657B83, 0x839496, 0x6C71C4, 0x93A1A1, 0xFDF6E3}),
        makeTheme("snow-light", "Snow (Light)", 0xFAFAFA, 0x282A2E, 0xB4CDFF,
            {0x3C3C3C, 0xC82828, 0x28963C, 0xAA8200, 0x285AC8, 0x9632A0, 0x1E96A0, 0xB4B4B4, 0x6E6E6E, 0xDC3C3C, 0x3CB450,
                0xC8A014, 0x3C78E6, 0xB450BE, 0x32B4BE, 0x282A2E}),
        makeTheme("amber", "Amber (Retro)", 0x140C00, 0xFFB000, 0x5A3C00,
            {0x281900, 0xFF7800, 0xFFB000, 0xFFC83C, 0xC88200, 0xFF9628, 0xFFBE50, 0xFFDC96, 0x503200, 0xFF8C1E, 0xFFBE28,
                0xFFD75A, 0xDC9614, 0xFFAA3C, 0xFFCD6E, 0xFFEBBE}),
    };
}

} // namespace

const std::vector<TerminalTheme>& TerminalTheme::builtIn()
{
    static const std::vector<TerminalTheme> themes = makeBuiltIn(); // thread-safe once-only initialisation
    return themes;
}

// Compares ids exactly, including case, and returns the first theme when none matches: "dracula"
// finds Dracula, while "Dracula" or an empty id gives "matrix". The list must therefore never be
// empty.
const TerminalTheme& TerminalTheme::lookup(const QString& id)
{
    for (const TerminalTheme& theme : builtIn())
        if (theme.id == id) return theme;
    return builtIn().front();
}

QJsonObject TerminalTheme::toJson() const
{
    QJsonArray palette;
    // Palette entries are written without an index, so their place in the array is what tells the
    // colours apart.
    for (const RGBAColor& c : ansi) palette.append(c.toJson());
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
        {QStringLiteral("background"), background.toJson()}, {QStringLiteral("foreground"), foreground.toJson()},
        {QStringLiteral("cursor"), cursor.toJson()}, {QStringLiteral("selection"), selection.toJson()},
        {QStringLiteral("ansi"), palette}};
}

TerminalTheme TerminalTheme::fromJson(const QJsonObject& object)
{
    TerminalTheme theme;
    theme.id = json::requiredString(object, QStringLiteral("id"));
    theme.name = json::requiredString(object, QStringLiteral("name"));
    theme.background = RGBAColor::fromJson(json::requiredObject(object, QStringLiteral("background")));
    theme.foreground = RGBAColor::fromJson(json::requiredObject(object, QStringLiteral("foreground")));
    // The cursor colour is read on its own, not copied from the foreground as in makeTheme, so a
    // loaded theme may have a caret of another colour.
    theme.cursor = RGBAColor::fromJson(json::requiredObject(object, QStringLiteral("cursor")));
    theme.selection = RGBAColor::fromJson(json::requiredObject(object, QStringLiteral("selection")));
    for (const QJsonValue& value : json::requiredArray(object, QStringLiteral("ansi"))) {
        // toObject would turn a number or string into an empty object, so the type is checked
        // first and the error can name "ansi".
        if (!value.isObject()) throw JsonDecodeError(QStringLiteral("\"ansi\" holds a value that is not a colour"));
        theme.ansi.push_back(RGBAColor::fromJson(value.toObject()));
    }
    return theme;
}

size_t qHash(const TerminalTheme& theme, size_t seed) noexcept
{
    size_t h = qHashMulti(seed, theme.id, theme.name, theme.background, theme.foreground, theme.cursor, theme.selection);
    // Each hash seeds the next, so the order of the palette counts: swapping two different colours
    // normally changes the result.
    for (const RGBAColor& c : theme.ansi) h = qHash(c, h);
    return h;
}

} // namespace vorel
