#pragma once

#include "Terminal/TerminalTheme.h"

#include <QString>

#include <optional>

namespace vorel {

class TerminalView;

// Applies a theme and font to a terminal view, skipping the work when the
// same theme, font name and size were applied last. The session keeps the
// last signature; a new session has none, so its first application always
// takes effect.
class TerminalAppearance {
public:
    // id + "|" + font name + "|" + size as a decimal that always shows a
    // fraction (13 gives "13.0", 10.5 gives "10.5").
    static QString themeSignature(const TerminalTheme& theme, const QString& fontName, double fontSize);

    // True when something was applied. A theme is recognised by its id only.
    static bool applyTheme(TerminalView& view, std::optional<QString>& lastSignature, const TerminalTheme& theme,
        const QString& fontName, double fontSize);
};

} // namespace vorel
