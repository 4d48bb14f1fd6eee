#pragma once

#include <QObject>
#include <QString>

namespace vorel {

// The selected terminal theme, font name and font size, kept in the user
// defaults ("selectedThemeId", "terminalFontName", "terminalFontSize") and
// read from there once, when the store is created at start-up.
class ThemeStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedThemeId READ selectedThemeId NOTIFY selectedThemeIdChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QString fontName READ fontName NOTIFY fontNameChanged)

public:
    explicit ThemeStore(QObject* parent = nullptr);

    QString selectedThemeId() const { return m_selectedThemeId; }
    double fontSize() const { return m_fontSize; }
    QString fontName() const { return m_fontName; }

    // Sets the size and writes it to "terminalFontSize".
    void setFontSize(double size);

Q_SIGNALS:
    void selectedThemeIdChanged();
    void fontSizeChanged();
    void fontNameChanged();

private:
    QString m_selectedThemeId;
    double m_fontSize = 13;
    QString m_fontName;
};

} // namespace vorel
