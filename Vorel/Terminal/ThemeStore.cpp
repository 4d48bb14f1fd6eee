/*
 * Fills in a default for each look setting missing from the user defaults; a size change then goes
 * to memory, to the defaults and last to the listeners.
 */
#include "Terminal/ThemeStore.h"

#include "Core/UserDefaults.h"

namespace vorel {

namespace {
const QString themeKey = QStringLiteral("selectedThemeId");
const QString fontSizeKey = QStringLiteral("terminalFontSize");
const QString fontNameKey = QStringLiteral("terminalFontName");
constexpr double defaultFontSize = 13;
} // namespace

ThemeStore::ThemeStore(QObject* parent)
    : QObject(parent)
    , m_selectedThemeId(UserDefaults::storedString(themeKey).value_or(QStringLiteral("matrix")))
    , m_fontSize(UserDefaults::storedDouble(fontSizeKey).value_or(0))
    , m_fontName(UserDefaults::storedString(fontNameKey).value_or(QStringLiteral("DejaVu Sans Mono")))
{
    if (m_fontSize == 0) m_fontSize = defaultFontSize; // a stored size of 0 reads as the default too
}

void ThemeStore::setFontSize(double size)
{
    // Memory and the stored value are both updated before the signal, so a slot that reads either
    // one sees the new size.
    m_fontSize = size;
    UserDefaults::setValue(fontSizeKey, size);
    Q_EMIT fontSizeChanged();
}

} // namespace vorel
