#pragma once

#include "Terminal/TerminalTheme.h"

#include <QWidget>

namespace vorel {

// The tile that stands for one theme: its background with its first eight
// palette colours as dots, its name below, and a 3-point accent outline when
// it is the selected theme (else a thin grey one).
class ThemeSwatch : public QWidget {
    Q_OBJECT

public:
    ThemeSwatch(const TerminalTheme& theme, bool selected, QWidget* parent = nullptr);

    const TerminalTheme& theme() const { return m_theme; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return {130, 88}; }

    static constexpr int tileHeight = 64;
    static constexpr int dotSize = 7;

Q_SIGNALS:
    void clicked(const QString& themeId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TerminalTheme m_theme;
    bool m_selected = false;
};

// Three lines of typical shell output in a theme and font.
class TerminalPreview : public QWidget {
    Q_OBJECT

public:
    explicit TerminalPreview(QWidget* parent = nullptr);
    void show(const TerminalTheme& theme, const QString& fontName, double fontSize);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TerminalTheme m_theme;
    QString m_fontName;
    double m_fontSize = 13;
};

} // namespace vorel
