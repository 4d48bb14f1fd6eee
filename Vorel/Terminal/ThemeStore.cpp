#include "Terminal/ThemeStore.h"

#include "Core/UserDefaults.h"

namespace vorel {

namespace {
const QString themeKey = QStringLiteral("selectedThemeId");
const QString fontSizeKey = QStringLiteral("terminalFontSize");
const QString fontNameKey = QStringLiteral("terminalFontName");
} // namespace

ThemeStore::ThemeStore(QObject* parent)
    : QObject(parent)
{
    selectedThemeId_ = UserDefaults::storedString(themeKey).value_or(QStringLiteral("matrix"));
    // An absent key reads as 0, and 0 means the default size.
    const double size = UserDefaults::storedDouble(fontSizeKey).value_or(0);
    fontSize_ = size == 0 ? defaultFontSize : size;
    // "SF Mono" is not installed here: it stands for the system's monospaced font.
    fontName_ = UserDefaults::storedString(fontNameKey).value_or(QStringLiteral("SF Mono"));
}

void ThemeStore::saveSelectedTheme(const QString& id)
{
    selectedThemeId_ = id;
    UserDefaults::setValue(themeKey, id);
    Q_EMIT selectedThemeIdChanged(id);
}

void ThemeStore::setFontSize(double size)
{
    fontSize_ = size;
    UserDefaults::setValue(fontSizeKey, size);
    Q_EMIT fontSizeChanged(size);
}

void ThemeStore::setFontName(const QString& name)
{
    fontName_ = name;
    UserDefaults::setValue(fontNameKey, name);
    Q_EMIT fontNameChanged(name);
}

} // namespace vorel
