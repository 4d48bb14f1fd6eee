/*
 * Reduces theme, font and size to a text signature and touches the view only when that text
 * differs from the last one. The caller holds the signature, so each view needs its own.
 */
#include "Terminal/Views/TerminalAppearance.h"

#include "Terminal/TerminalFont.h"
#include "Terminal/Views/TerminalView.h"

#include <charconv>

namespace vorel {

namespace {
QString decimalText(double value)
{
    char buffer[64];
    // The shortest form of a double needs at most 24 characters, so the buffer cannot run out.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value); // shortest round-trip form
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Exponent forms contain "e", and "inf" and "nan" contain "n"; these stay as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}
} // namespace

QString TerminalAppearance::themeSignature(const TerminalTheme& theme, const QString& fontName, double fontSize)
{
    return theme.id + QLatin1Char('|') + fontName + QLatin1Char('|') + decimalText(fontSize);
}

bool TerminalAppearance::applyTheme(TerminalView& view, std::optional<QString>& lastSignature, const TerminalTheme& theme,
    const QString& fontName, double fontSize)
{
    const QString signature = themeSignature(theme, fontName, fontSize);
    // An empty optional equals no string. Resetting it forces the next call to apply everything
    // again.
    if (lastSignature == signature) return false;
    lastSignature = signature;
    view.setTerminalFont(TerminalFont::makeTerminalFont(fontName, fontSize));
    view.setColors(theme.background.toQColor(), theme.foreground.toQColor(), theme.cursor.toQColor(), theme.selection.toQColor());
    std::vector<Rgb16> palette;
    palette.reserve(theme.ansi.size());
    for (const RGBAColor& c : theme.ansi) palette.push_back(toRgb16(c));
    view.setAnsiPalette(palette);
    return true;
}

} // namespace vorel
