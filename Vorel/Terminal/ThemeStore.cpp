#include "Terminal/ThemeStore.h"

#include <QSettings>

namespace vorel {

namespace {
const QString themeKey = QStringLiteral("selectedThemeId");
const QString fontSizeKey = QStringLiteral("terminalFontSize");
const QString fontNameKey = QStringLiteral("terminalFontName");
} // namespace

ThemeStore::ThemeStore(QObject* parent)
    : QObject(parent)
{
    const QSettings settings;
    const QVariant id = settings.value(themeKey);
    selectedThemeId_ = id.isValid() ? id.toString() : QStringLiteral("matrix");
    // An absent key reads as 0, and 0 means the default size.
    const double size = settings.value(fontSizeKey).toDouble();
    fontSize_ = size == 0 ? defaultFontSize : size;
    const QVariant name = settings.value(fontNameKey);
    fontName_ = name.isValid() ? name.toString() : QStringLiteral("SF Mono");
}

void ThemeStore::saveSelectedTheme(const QString& id)
{
    selectedThemeId_ = id;
    QSettings().setValue(themeKey, id);
    Q_EMIT selectedThemeIdChanged(id);
}

void ThemeStore::setFontSize(double size)
{
    fontSize_ = size;
    QSettings().setValue(fontSizeKey, size);
    Q_EMIT fontSizeChanged(size);
}

void ThemeStore::setFontName(const QString& name)
{
    fontName_ = name;
    QSettings().setValue(fontNameKey, name);
    Q_EMIT fontNameChanged(name);
}

} // namespace vorel
