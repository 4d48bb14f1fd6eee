/*
 * Colours, fonts and preferences are followed from where they are stored to where they take
 * effect. Themes are looked up by id and go through JSON, the store keeps the chosen id and font
 * in the user defaults, and the appearance and settings helpers push the values into a view. The
 * last stage is checked down to the pixels of a rendered widget. Tests that touch stored
 * preferences share the process-wide defaults, so they hold a guard object that clears the keys
 * before and after.
 */
#include "ViewFixture.h"

#include "Core/JsonCoders.h"
#include "Core/UserDefaults.h"
#include "Terminal/Views/TerminalAppearance.h"
#include "Terminal/Views/TerminalSettings.h"
#include "Terminal/TerminalTheme.h"
#include "Terminal/ThemeStore.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vorel;
using namespace vorel::test;

namespace {

// The preferences these tests write start and end unset, so each test sees
// the defaults whatever ran before it (also when the program repeats them).
class UnsetPreferences {
public:
    UnsetPreferences() { unset(); }
    ~UnsetPreferences() { unset(); }
    UnsetPreferences(const UnsetPreferences&) = delete;
    UnsetPreferences& operator=(const UnsetPreferences&) = delete;

private:
    static void unset()
    {
        // Any further preference that a test here writes must be added to this list, or its value
        // would carry over into later tests.
        for (const char* key : {"selectedThemeId", "terminalFontSize", "terminalFontName", "vorel.scrollback",
                 "vorel.mouseReporting", "vorel.optionAsMeta", "vorel.cursorStyle", "vorel.cursorBlink"})
            UserDefaults::remove(QString::fromLatin1(key));
    }
};

} // namespace

TEST(TerminalTheme, BuiltInThemesMatchTheirTableAndRoundTripThroughJson)
{
    const auto& themes = TerminalTheme::builtIn();
    ASSERT_EQ(themes.size(), 6u);
    // The order counts too: each id is compared with the theme at the same index.
    const char* ids[] = {"matrix", "classic-dark", "dracula", "solarized-dark", "snow-light", "amber"};
    for (size_t i = 0; i < themes.size(); ++i) {
        const TerminalTheme& t = themes[i];
        EXPECT_EQ(t.id, QString::fromLatin1(ids[i]));
        // This is an assertion because code further on indexes the palette up to entry 15.
        ASSERT_EQ(t.ansi.size(), 16u);
        EXPECT_EQ(t.cursor, t.foreground);
        std::vector<RGBAColor> all = t.ansi;
        all.insert(all.end(), {t.background, t.foreground, t.cursor, t.selection});
        for (const RGBAColor& c : all) {
            // Each channel must be a whole 8-bit step, such as 40 / 255, so that turning it into a
            // QColor and back loses nothing.
            for (double v : {c.r, c.g, c.b}) EXPECT_DOUBLE_EQ(std::round(v * 255) / 255, v);
            EXPECT_EQ(c.a, 1.0);
        }
        // The whole theme is compared, so a field left out of either direction of the JSON code
        // shows up here.
        EXPECT_EQ(TerminalTheme::fromJson(t.toJson()), t);
    }
    // Spot checks against the table.
    EXPECT_EQ(TerminalTheme::lookup(QStringLiteral("dracula")).background.toQColor().name(), QStringLiteral("#282a36"));
    EXPECT_EQ(TerminalTheme::lookup(QStringLiteral("amber")).ansi[15].toQColor().name(), QStringLiteral("#ffebbe"));
    EXPECT_EQ(TerminalTheme::lookup(QStringLiteral("snow-light")).selection.toQColor().name(), QStringLiteral("#b4cdff"));
    // Decoding requires every key.
    QJsonObject missing = themes[0].toJson();
    // One key is taken from an otherwise valid object, so the missing key is the only reason for
    // the exception.
    missing.remove(QStringLiteral("cursor"));
    EXPECT_THROW(TerminalTheme::fromJson(missing), JsonDecodeError);
}

TEST(TerminalTheme, LookupIsCaseSensitiveAndFallsBackToMatrix)
{
    // "solarized" is the start of a real id but must not match it: ids are compared whole.
    for (const char* id : {"Matrix", "", "solarized", "nonexistent"})
        EXPECT_EQ(TerminalTheme::lookup(QString::fromLatin1(id)).id, QStringLiteral("matrix")) << id;
    EXPECT_EQ(TerminalTheme::lookup(QStringLiteral("solarized-dark")).name, QStringLiteral("Solarized Dark"));
}

TEST(ThemeStore, DefaultsStoredValuesAndPersistence)
{
    // The guard comes first, so that the keys are cleared before any store reads them, and it
    // lives until the end of the test.
    const UnsetPreferences unset;
    {
        const ThemeStore store;
        EXPECT_EQ(store.selectedThemeId(), QStringLiteral("matrix"));
        EXPECT_EQ(store.fontSize(), 13.0);
        EXPECT_EQ(store.fontName(), QStringLiteral("SF Mono"));
    }
    // A stored size of zero counts as not set and gives the default of 13, while 10.5 below is
    // taken as it is.
    UserDefaults::setValue(QStringLiteral("terminalFontSize"), 0.0);
    EXPECT_EQ(ThemeStore().fontSize(), 13.0);
    UserDefaults::setValue(QStringLiteral("terminalFontSize"), 10.5);
    EXPECT_EQ(ThemeStore().fontSize(), 10.5);
    {
        ThemeStore store;
        QString published;
        // The signal is delivered during the save itself, so its value can be checked right after
        // the call without an event loop.
        QObject::connect(&store, &ThemeStore::selectedThemeIdChanged, [&](const QString& id) { published = id; });
        store.saveSelectedTheme(QStringLiteral("amber"));
        EXPECT_EQ(published, QStringLiteral("amber"));
        store.setFontName(QStringLiteral("DejaVu Sans Mono"));
        store.setFontSize(14);
    }
    // A new store has only the defaults to read from, so these values show that the earlier one
    // wrote them out.
    const ThemeStore again;
    EXPECT_EQ(again.selectedThemeId(), QStringLiteral("amber"));
    EXPECT_EQ(again.fontName(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(again.fontSize(), 14.0);
    // An id that names no theme survives a restart and shows the matrix colours.
    ThemeStore().saveSelectedTheme(QStringLiteral("no-such-theme"));
    // The store keeps the id as it was given; the fallback happens only at lookup.
    EXPECT_EQ(ThemeStore().selectedThemeId(), QStringLiteral("no-such-theme"));
    EXPECT_EQ(TerminalTheme::lookup(ThemeStore().selectedThemeId()).id, QStringLiteral("matrix"));
}

TEST(TerminalAppearance, SignatureAndReapplying)
{
    const TerminalTheme& matrix = TerminalTheme::lookup(QStringLiteral("matrix"));
    // The signature joins id, font name and size with bars, and the size has one decimal, so 13
    // becomes "13.0". An empty font name leaves its field empty but keeps both bars.
    EXPECT_EQ(TerminalAppearance::themeSignature(matrix, QStringLiteral("SF Mono"), 13), QStringLiteral("matrix|SF Mono|13.0"));
    EXPECT_EQ(TerminalAppearance::themeSignature(matrix, QString(), 10.5), QStringLiteral("matrix||10.5"));

    TerminalView view;
    // This holds the signature last applied. It starts empty, so the first call has to apply the
    // theme, and later calls compare against it.
    std::optional<QString> last;
    EXPECT_TRUE(TerminalAppearance::applyTheme(view, last, matrix, QStringLiteral("SF Mono"), 13));
    EXPECT_EQ(view.colors().background(), QColor(0, 0, 0));
    EXPECT_EQ(view.colors().paletteEntry(1), QColor(0x00, 0xAA, 0x28));
    // The same theme, font and size again changes nothing.
    view.setColors(Qt::white, Qt::white, Qt::white, Qt::white);
    EXPECT_FALSE(TerminalAppearance::applyTheme(view, last, matrix, QStringLiteral("SF Mono"), 13));
    EXPECT_EQ(view.colors().background(), QColor(Qt::white));
    // Only the size changing re-applies font, colours and palette.
    EXPECT_TRUE(TerminalAppearance::applyTheme(view, last, matrix, QStringLiteral("SF Mono"), 14));
    EXPECT_EQ(view.colors().background(), QColor(0, 0, 0));
    EXPECT_EQ(view.terminalFont().regular().pointSizeF(), 14.0);
}

TEST(TerminalAppearance, PaletteValuesAreClampedToTheSixteenBitRange)
{
    // Values are first clamped to 0 to 1, then scaled by 65535 and cut off, not rounded: 0.5 gives
    // 32767.5 and so 32767. The fourth value, alpha, has no place in the result.
    EXPECT_EQ(toRgb16({1.2, -0.1, 0.5, 0.3}), (Rgb16{65535, 0, 32767}));
    // One 8-bit step is 65535 / 255 = 257.
    EXPECT_EQ(toRgb16({1.0, 0.0, 1.0 / 255, 1}), (Rgb16{65535, 0, 257}));
}

TEST(TerminalAppearance, SystemMonospaceStandsInForMissingFonts)
{
    // The expected family is asked of the system rather than written down, because it differs
    // between machines.
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const char* name : {"SF Mono", "", "No Such Font Family 42"}) {
        const QFont font = TerminalFont::makeTerminalFont(QString::fromLatin1(name), 15);
        EXPECT_EQ(font.family(), system.family()) << name;
        EXPECT_EQ(font.pointSizeF(), 15.0);
        EXPECT_EQ(font.weight(), QFont::Normal);
    }
    // A family that exists is used under its own name. This needs that font on the machine that
    // runs the test.
    EXPECT_EQ(TerminalFont::makeTerminalFont(QStringLiteral("DejaVu Sans Mono"), 12).family(), QStringLiteral("DejaVu Sans Mono"));
}

TEST(TerminalSettings, AppliesScrollbackMouseMetaAndTheCursorStyle)
{
    TerminalView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    // The values are scrollback, mouse reporting, option as meta and cursor style. Style 5 is the
    // number the terminal's own cursor sequence uses for a blinking bar.
    TerminalSettings::apply(view, {1000, false, true, 5});
    EXPECT_EQ(view.engine().scrollbackLimit(), 1000);
    EXPECT_FALSE(view.mouseReporting());
    EXPECT_TRUE(view.optionAsMeta());
    EXPECT_EQ(view.engine().cursorShape(), TerminalEngine::CursorShape::bar);
    EXPECT_TRUE(view.engine().cursorBlink());
    EXPECT_TRUE(delegate.sent.empty()); // written into the terminal, not sent to the host
    // The host may change the cursor again later.
    view.feed("\x1b[2 q");
    // Style 2 is a steady block. The setting is only a starting value and does not lock the
    // cursor.
    EXPECT_EQ(view.engine().cursorShape(), TerminalEngine::CursorShape::block);
}

TEST(TerminalAppearance, EachThemesColoursLandInTheRightCells)
{
    for (const TerminalTheme& theme : TerminalTheme::builtIn()) {
        TerminalView view;
        view.show();
        QApplication::setActiveWindow(&view);
        view.setFocus();
        // This is declared inside the loop because every view is new; a signature kept from an
        // earlier view would describe something this one never had.
        std::optional<QString> last;
        TerminalAppearance::applyTheme(view, last, theme, QString(), 13);
        // Row 0: normal red background, bright red background, a full block in
        // green (its foreground), then the steady block cursor.
        // Row 1: a 256-colour and a direct-colour background, reverse video.
        view.feed("\x1b[41m  \x1b[0m \x1b[101m  \x1b[0m \x1b[32m\xe2\x96\x88\x1b[0m\r\n"
                  "\x1b[48;5;21m  \x1b[0m \x1b[48;2;1;2;3m  \x1b[0m \x1b[7m  \x1b[0m\r\n\x1b[2 q");
        // Row 2 selected by a drag that runs past the text: the blank cells
        // show the selection colour alone (in a cell with a glyph, the middle
        // may be the glyph's ink, as it is for "l" in some fonts).
        view.feed("selected\x1b[3;1H");
        ASSERT_TRUE(waitForOutput(view));
        sendMouse(view, QEvent::MouseButtonPress, cellCenter(view, 0, 2), Qt::LeftButton, Qt::LeftButton);
        sendMouse(view, QEvent::MouseMove, cellCenter(view, 12, 2), Qt::NoButton, Qt::LeftButton);
        sendMouse(view, QEvent::MouseButtonRelease, cellCenter(view, 12, 2), Qt::LeftButton, Qt::NoButton);
        // The drag ends at column 12 but the text ends at column 7, and the blank cells after it
        // add nothing to the selected text.
        ASSERT_EQ(view.selectedText(), QStringLiteral("selected"));
        // The cursor moves to cell (9, 4), away from the selection and the coloured rows, so that
        // it covers none of the pixels checked there.
        view.feed("\x1b[5;10H");
        ASSERT_TRUE(waitForOutput(view));
        ASSERT_EQ(view.selectedText(), QStringLiteral("selected"));
        const QImage image = view.grab().toImage();
        // The centre of a cell is sampled, away from its edges, and colours are compared as
        // "#rrggbb" names, which leave alpha out.
        auto pixel = [&](int col, int row) {
            return QColor(image.pixel(view.cellRect(col, row).center().toPoint())).name();
        };
        const QString id = theme.id;
        // In row 0, columns 0-1 are normal red, 3-4 bright red and 6 the green block, with default
        // cells between them. A full block fills its cell, so its centre shows the text colour.
        EXPECT_EQ(pixel(0, 0), theme.ansi[1].toQColor().name()) << id.toStdString();
        EXPECT_EQ(pixel(1, 0), theme.ansi[1].toQColor().name()) << id.toStdString();
        EXPECT_EQ(pixel(3, 0), theme.ansi[9].toQColor().name()) << id.toStdString();
        EXPECT_EQ(pixel(6, 0), theme.ansi[2].toQColor().name()) << id.toStdString();
        EXPECT_EQ(pixel(2, 0), theme.background.toQColor().name()) << id.toStdString();
        // Entry 21 of the 256-colour table is pure blue in every theme, as only the first 16
        // entries come from the theme.
        EXPECT_EQ(pixel(0, 1), QColor(0x00, 0x00, 0xFF).name()) << id.toStdString();
        EXPECT_EQ(pixel(3, 1), QColor(1, 2, 3).name()) << id.toStdString();
        EXPECT_EQ(pixel(6, 1), theme.foreground.toQColor().name()) << id.toStdString();
        // Column 10 is blank but inside the drag; column 13 is the first one past its end.
        EXPECT_EQ(pixel(10, 2), theme.selection.toQColor().name()) << id.toStdString();
        EXPECT_EQ(pixel(13, 2), theme.background.toQColor().name()) << id.toStdString();
        EXPECT_EQ(pixel(20, 3), theme.background.toQColor().name()) << id.toStdString();
        // The cursor's look may depend on focus, so its pixel is read only once focus is certain.
        ASSERT_TRUE(view.hasFocus());
        EXPECT_EQ(pixel(9, 4), theme.cursor.toQColor().name()) << id.toStdString();
    }
}

TEST(TerminalSettings, ScrollbackSettingIsKeptWithinOneLimit)
{
    const UnsetPreferences unset;
    // The stored value is 64 bits wide and has to be limited before it is narrowed. The low 32
    // bits of 1 << 40 are all zero, so narrowing first would give 0 instead of the maximum.
    // Negative values become 0.
    const std::pair<qint64, int> cases[] = {{-5, 0}, {0, 0}, {123, 123},
        {TerminalSettings::maximumScrollback, TerminalSettings::maximumScrollback},
        {qint64(TerminalSettings::maximumScrollback) + 1, TerminalSettings::maximumScrollback},
        {qint64(1) << 40, TerminalSettings::maximumScrollback}};
    for (const auto& [stored, kept] : cases) {
        UserDefaults::setValue(QStringLiteral("vorel.scrollback"), stored);
        EXPECT_EQ(TerminalSettings::fromAppSettings().scrollback, kept) << stored;
    }
}

TEST(TerminalSettings, ReadsTheUsersPreferences)
{
    const UnsetPreferences unset;
    // With no key stored, the defaults are 5000 lines and style 5, a blinking bar.
    EXPECT_EQ(TerminalSettings::fromAppSettings().scrollback, 5000);
    EXPECT_EQ(TerminalSettings::fromAppSettings().cursorStyle, 5);
    UserDefaults::setValue(QStringLiteral("vorel.scrollback"), 1000);
    UserDefaults::setValue(QStringLiteral("vorel.mouseReporting"), false);
    UserDefaults::setValue(QStringLiteral("vorel.optionAsMeta"), true);
    UserDefaults::setValue(QStringLiteral("vorel.cursorStyle"), QStringLiteral("underline"));
    UserDefaults::setValue(QStringLiteral("vorel.cursorBlink"), false);
    const TerminalSettings s = TerminalSettings::fromAppSettings();
    EXPECT_EQ(s.scrollback, 1000);
    EXPECT_FALSE(s.mouseReporting);
    EXPECT_TRUE(s.optionAsMeta);
    // Shape and blink are stored apart but combined into one number: underline is 3 when blinking
    // and 4 when steady, so blink off gives 4.
    EXPECT_EQ(s.cursorStyle, 4);
}
