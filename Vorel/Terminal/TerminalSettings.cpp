/*
 * Hands settings to a view through its setters, except the cursor style, which is fed as terminal
 * output: style 4 becomes ESC [ 4 SP q.
 */
#include "Terminal/TerminalSettings.h"

#include "Terminal/TerminalView.h"

namespace vorel {

void TerminalSettings::apply(TerminalView& view, const TerminalSettings& settings)
{
    view.setScrollback(settings.scrollback);
    view.setMouseReporting(settings.mouseReporting);
    view.setOptionAsMeta(settings.optionAsMeta);
    view.feed(QByteArray("\x1b[") + QByteArray::number(settings.cursorStyle) + " q");
}

} // namespace vorel
