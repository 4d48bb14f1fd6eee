#pragma once

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;

namespace vorel {

class SettingsView;
class TerminalPreview;
class ThemeSwatch;

// The theme grid, the font and its size, and a live preview. Bound to the
// shared theme store, so a change made elsewhere shows at once.
class AppearanceTab : public QWidget {
    Q_OBJECT

public:
    explicit AppearanceTab(SettingsView& view);

    void selectTheme(const QString& themeId);
    const QList<ThemeSwatch*>& swatches() const { return m_swatches; }
    TerminalPreview* preview() const { return m_preview; }

    // The installed monospaced families, after the terminal's default name.
    static QStringList fontChoices();

private:
    void refresh();

    SettingsView& m_view;
    QList<ThemeSwatch*> m_swatches;
    QComboBox* m_font = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QSlider* m_size = nullptr;
    TerminalPreview* m_preview = nullptr;
};

} // namespace vorel
