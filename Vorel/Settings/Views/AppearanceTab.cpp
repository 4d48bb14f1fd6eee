#include "Settings/Views/AppearanceTab.h"

#include "Settings/Views/SettingsForm.h"
#include "Settings/Views/SettingsView.h"
#include "Settings/Views/ThemeSwatch.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace vorel {

namespace {
QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}
} // namespace

QStringList AppearanceTab::fontChoices()
{
    QStringList choices{QStringLiteral("SF Mono")};
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family)) choices.append(family);
    }
    choices.removeDuplicates();
    return choices;
}

AppearanceTab::AppearanceTab(SettingsView& view) : m_view(view)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* page = nullptr;
    outer->addWidget(SettingsForm::scrollingPage(&page));
    page->setSpacing(16);
    ThemeStore* themes = m_view.stores().themes;

    page->addWidget(heading(tr("Theme")));
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    const int columns = 3;
    int index = 0;
    for (const TerminalTheme& theme : TerminalTheme::builtIn()) {
        auto* swatch = new ThemeSwatch(theme, themes && theme.id == themes->selectedThemeId());
        connect(swatch, &ThemeSwatch::clicked, this, &AppearanceTab::selectTheme);
        grid->addWidget(swatch, index / columns, index % columns);
        m_swatches.append(swatch);
        ++index;
    }
    page->addLayout(grid);

    page->addWidget(heading(tr("Font")));
    m_font = new QComboBox;
    m_font->setObjectName(QStringLiteral("terminalFontName"));
    m_font->addItems(fontChoices());
    page->addWidget(m_font);
    auto* sizeRow = new QHBoxLayout;
    m_sizeLabel = new QLabel;
    m_sizeLabel->setFixedWidth(80);
    m_size = new QSlider(Qt::Horizontal);
    m_size->setObjectName(QStringLiteral("terminalFontSize"));
    m_size->setRange(9, 22);
    m_size->setSingleStep(1);
    sizeRow->addWidget(m_sizeLabel);
    sizeRow->addWidget(m_size, 1);
    page->addLayout(sizeRow);
    m_preview = new TerminalPreview;
    page->addWidget(m_preview);
    page->addStretch(1);

    refresh();
    if (!themes) return;
    AppState* state = m_view.stores().appState;
    connect(m_font, &QComboBox::activated, this, [this, themes, state](int i) {
        themes->setFontName(m_font->itemText(i));
        if (state) state->applyThemeToSessions();
    });
    connect(m_size, &QSlider::valueChanged, this, [themes, state](int size) {
        if (int(themes->fontSize()) == size) return;
        themes->setFontSize(size);
        if (state) state->applyThemeToSessions();
    });
    connect(themes, &ThemeStore::selectedThemeIdChanged, this, &AppearanceTab::refresh);
    connect(themes, &ThemeStore::fontNameChanged, this, &AppearanceTab::refresh);
    connect(themes, &ThemeStore::fontSizeChanged, this, &AppearanceTab::refresh);
}

void AppearanceTab::selectTheme(const QString& themeId)
{
    ThemeStore* themes = m_view.stores().themes;
    if (!themes) return;
    themes->saveSelectedTheme(themeId);
    if (AppState* state = m_view.stores().appState) state->applyThemeToSessions();
    refresh();
}

void AppearanceTab::refresh()
{
    ThemeStore* themes = m_view.stores().themes;
    if (!themes) return;
    for (ThemeSwatch* swatch : std::as_const(m_swatches)) swatch->setSelected(swatch->theme().id == themes->selectedThemeId());
    const int fontIndex = m_font->findText(themes->fontName());
    m_font->setCurrentIndex(fontIndex);
    m_sizeLabel->setText(tr("Size: %1").arg(qint64(themes->fontSize())));
    {
        const QSignalBlocker quiet(m_size);
        m_size->setValue(int(themes->fontSize()));
    }
    m_preview->show(TerminalTheme::lookup(themes->selectedThemeId()), themes->fontName(), themes->fontSize());
}

} // namespace vorel
