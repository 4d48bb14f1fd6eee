#pragma once

#include <QObject>
#include <QString>

namespace vorel {

// The user's choice of terminal theme and font, kept in the settings under
// "selectedThemeId", "terminalFontSize" and "terminalFontName". One instance
// for the application, on the main thread. It does not validate: an unknown
// id stays selected (and shows the first built-in theme), any size and font
// name are accepted.
class ThemeStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedThemeId READ selectedThemeId WRITE saveSelectedTheme NOTIFY selectedThemeIdChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QString fontName READ fontName WRITE setFontName NOTIFY fontNameChanged)

public:
    static constexpr double defaultFontSize = 13;

    explicit ThemeStore(QObject* parent = nullptr);

    QString selectedThemeId() const { return selectedThemeId_; }
    double fontSize() const { return fontSize_; }
    QString fontName() const { return fontName_; }

    // Each setter publishes the change and writes the value at once.
    void saveSelectedTheme(const QString& id);
    void setFontSize(double size);
    void setFontName(const QString& name);

Q_SIGNALS:
    void selectedThemeIdChanged(const QString& id);
    void fontSizeChanged(double size);
    void fontNameChanged(const QString& name);

private:
    QString selectedThemeId_;
    double fontSize_;
    QString fontName_;
};

} // namespace vorel
