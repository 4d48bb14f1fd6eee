/*
 * Builds a plain value from the stored preferences and pushes such a value into a view, the cursor
 * style as terminal output and the rest through setters.
 */
#include "Terminal/Views/TerminalSettings.h"

#include "Settings/AppSettings.h"
#include "Terminal/Views/TerminalView.h"

#include <algorithm>

namespace vorel {

TerminalSettings TerminalSettings::fromAppSettings()
{
    TerminalSettings settings;
    // Clamped while still 64 bits wide, so 20,000,000 becomes 10,000,000 before the narrowing.
    settings.scrollback = static_cast<int>(std::clamp<qint64>(AppSettings::scrollback(), 0, maximumScrollback));
    settings.mouseReporting = AppSettings::mouseReporting();
    settings.optionAsMeta = AppSettings::optionAsMeta();
    settings.cursorStyle = AppSettings::cursorStyle();
    return settings;
}

void TerminalSettings::apply(TerminalView& view, const TerminalSettings& settings)
{
    view.setScrollback(settings.scrollback);
    view.setMouseReporting(settings.mouseReporting);
    view.setOptionAsMeta(settings.optionAsMeta);
    // Style 5 becomes ESC [ 5 space q, parsed after any output already queued.
    view.feed(QByteArray("\x1b[") + QByteArray::number(settings.cursorStyle) + " q");
}

} // namespace vorel
