#include "MainWindowFixture.h"

#include "Assistant/HistoryStore.h"
#include "Assistant/Views/HistoryPanelView.h"
#include "Assistant/Views/HistoryRowView.h"
#include "Editor/EditorTab.h"
#include "MainWindow/QuickSwitcherView.h"
#include "SessionArea/SymbolImages.h"
#include "Vault/Views/VaultSymbols.h"
#include "SessionArea/AutocompleteBar.h"
#include "Terminal/TerminalEngine.h"

#include "SessionArea/GridCell.h"
#include "SessionArea/ModeSwitch.h"
#include "SessionArea/RenameTabDialog.h"
#include "SessionArea/SessionLook.h"
#include "SessionArea/TabChip.h"
#include "SessionArea/WelcomeView.h"
#include "Sessions/TerminalSession.h"
#include "Sidebar/SidebarView.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QIcon>
#include <QTextLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <cstdlib>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

QColor dotColor(const QLabel* dot) { return dot->property("fillColor").value<QColor>(); }

QStringList chipTitles(TerminalContainerView& area)
{
    QStringList titles;
    for (TabChip* chip : area.chips()) titles << chip->titleLabel()->text();
    return titles;
}

QAction* menuEntry(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

TEST(SessionArea, TabsFollowTheOpenSessionsAndTheSameTerminalMovesBetweenTabsAndGrid)
{
    MainWindowFixture f;
    EXPECT_TRUE(f.area().showsWelcome());
    EXPECT_FALSE(f.toolbar().layoutControlsShown());

    const auto first = f.openLocal();
    ASSERT_TRUE(first->state().is(SSHConnectionState::Case::connected));
    ASSERT_EQ(f.area().chips().size(), 1);
    TabChip* chip = f.area().chips().front();
    EXPECT_EQ(chip->titleLabel()->text(), QStringLiteral("Local"));
    EXPECT_EQ(dotColor(chip->stateDot()), SessionLook::stateColor(SSHConnectionState::connected()));
    EXPECT_TRUE(chip->isSelected());
    EXPECT_FALSE(f.area().showsWelcome());
    EXPECT_TRUE(f.toolbar().layoutControlsShown());
    EXPECT_FALSE(f.toolbar().broadcastShown());

    const auto second = f.openLocal();
    EXPECT_EQ(chipTitles(f.area()), (QStringList{"Local", "Local 2"}));
    EXPECT_FALSE(f.area().chips()[0]->isSelected());
    EXPECT_TRUE(f.area().chips()[1]->isSelected());
    EXPECT_TRUE(f.toolbar().broadcastShown());
    const QPointer<TerminalView> firstView = TerminalViewRegistry::view(first->id());
    const QPointer<TerminalView> secondView = TerminalViewRegistry::view(second->id());
    EXPECT_TRUE(secondView->isVisible());
    EXPECT_FALSE(firstView->isVisible());

    // A click on the first chip switches the strip back; nothing is rebuilt.
    QTest::mouseClick(f.area().chips()[0], Qt::LeftButton);
    EXPECT_EQ(f.state.selectedSessionId(), first->id());
    EXPECT_TRUE(f.area().chips()[0]->isSelected());
    EXPECT_TRUE(firstView->isVisible());
    EXPECT_FALSE(secondView->isVisible());

    // The layout picker shows both as grid cells, with the same widgets.
    f.toolbar().gridLayout()->trigger();
    EXPECT_EQ(f.state.layoutMode(), LayoutMode::grid);
    EXPECT_TRUE(f.toolbar().columnStepperShown());
    const auto cells = f.area().gridCells();
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(f.area().shownGridColumns(), 2);
    EXPECT_EQ(firstView.data(), TerminalViewRegistry::view(first->id()));
    EXPECT_EQ(firstView->parentWidget(), cells[0]);
    EXPECT_EQ(secondView->parentWidget(), cells[1]);
    EXPECT_TRUE(firstView->isVisible() && secondView->isVisible());
    EXPECT_TRUE(cells[0]->isSelected());
    EXPECT_EQ(cells[1]->titleLabel()->text(), QStringLiteral("Local 2"));

    // A click into the other cell's header focuses its session.
    QTest::mouseClick(cells[1]->header(), Qt::LeftButton);
    EXPECT_EQ(f.state.selectedSessionId(), second->id());
    EXPECT_TRUE(cells[1]->isSelected());
    EXPECT_FALSE(cells[0]->isSelected());

    f.toolbar().columnStepper()->setValue(1);
    EXPECT_EQ(f.area().shownGridColumns(), 1);
    EXPECT_EQ(firstView.data(), TerminalViewRegistry::view(first->id()));

    f.toolbar().tabsLayout()->trigger();
    EXPECT_TRUE(f.area().gridCells().isEmpty());
    ASSERT_TRUE(firstView && secondView);
    EXPECT_EQ(firstView.data(), TerminalViewRegistry::view(first->id()));
    EXPECT_EQ(secondView.data(), TerminalViewRegistry::view(second->id()));
    EXPECT_TRUE(secondView->isVisible());
    EXPECT_FALSE(firstView->isVisible());
    // The shells kept running through every move.
    EXPECT_TRUE(first->state().is(SSHConnectionState::Case::connected));
    EXPECT_TRUE(second->state().is(SSHConnectionState::Case::connected));
}

TEST(SessionArea, ClosingAConnectedTabAsksFirstAndCloseOthersDoesNot)
{
    MainWindowFixture f;
    const auto first = f.openLocal();
    const auto second = f.openLocal();

    // The close button of a connected session only asks.
    f.area().chips()[1]->closeButton()->click();
    QMessageBox* box = f.window.closeConfirmation();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Close “Local 2”?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("The connection is still active. Closing the tab ends the session."));
    EXPECT_EQ(f.state.sessions().size(), 2u);
    // Escape cancels: the session stays and nothing is pending.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !f.window.closeConfirmation(); }));
    EXPECT_FALSE(f.state.closeConfirmSession());
    EXPECT_EQ(f.state.sessions().size(), 2u);

    f.area().chips()[1]->closeButton()->click();
    box = f.window.closeConfirmation();
    ASSERT_TRUE(box);
    QPushButton* closeSession = nullptr;
    for (auto* button : box->buttons()) {
        if (button->text() == QStringLiteral("Close Session")) closeSession = qobject_cast<QPushButton*>(button);
    }
    ASSERT_TRUE(closeSession);
    EXPECT_EQ(box->defaultButton(), closeSession);
    closeSession->click();
    EXPECT_EQ(chipTitles(f.area()), QStringList{"Local"});
    EXPECT_FALSE(f.state.closeConfirmSession());

    // With one tab "Close Others" is disabled; with two it closes the other
    // connected tab at once.
    auto menu = f.area().tabMenu(first);
    EXPECT_FALSE(menuEntry(*menu, "Close Others")->isEnabled());
    EXPECT_TRUE(menuEntry(*menu, "Move to New Window")->isEnabled());
    f.openLocal();
    menu = f.area().tabMenu(first);
    ASSERT_TRUE(menuEntry(*menu, "Close Others")->isEnabled());
    menuEntry(*menu, "Close Others")->trigger();
    EXPECT_EQ(chipTitles(f.area()), QStringList{"Local"});
    EXPECT_FALSE(f.window.closeConfirmation());

    // A session that is no longer connected closes without asking; the last
    // one leaves the welcome view.
    first->disconnect();
    ASSERT_TRUE(waitFor([&] { return !first->state().is(SSHConnectionState::Case::connected); }));
    f.area().chips()[0]->closeButton()->click();
    EXPECT_FALSE(f.window.closeConfirmation());
    EXPECT_TRUE(f.state.sessions().empty());
    EXPECT_TRUE(f.area().showsWelcome());
}

TEST(SessionArea, TabLabelMenuRenamesAndColoursTheTabOnly)
{
    SSHConnection saved = savedRecord(QStringLiteral("web"), ConnectionProtocol::serial);
    saved.colorLabel = TabColor::blue;
    MainWindowFixture f({saved});
    f.state.openSerial(f.connections.connections().front());
    const auto session = f.state.sessions().back();
    TabChip* chip = f.area().chips().front();
    EXPECT_EQ(chip->colorBar()->property("fillColor").value<QColor>(), SessionLook::color(TabColor::blue));
    EXPECT_TRUE(chip->colorBar()->isVisible());

    // "No color" hides the connection's colour; the default brings it back.
    auto menu = f.area().tabMenu(session);
    EXPECT_FALSE(menuEntry(*menu, "Reset Tab Label"));
    QMenu* colors = menuEntry(*menu, "Color")->menu();
    menuEntry(*colors, "No color")->trigger();
    EXPECT_EQ(session->customColor(), TabColor::none);
    EXPECT_FALSE(chip->colorBar()->isVisible());
    EXPECT_EQ(chip->backgroundColor(), SessionLook::withAlpha(chip->palette().color(QPalette::Highlight), 0.18));
    menuEntry(*colors, "Use Connection Default")->trigger();
    EXPECT_FALSE(session->customColor());
    EXPECT_TRUE(chip->colorBar()->isVisible());

    // Renaming trims spaces and tabs and leaves the saved name alone.
    RenameTabDialog* rename = f.area().openRename(session);
    EXPECT_EQ(rename->field()->text(), session->title());
    rename->field()->setText(QStringLiteral(" \tdb primary  "));
    rename->accept();
    EXPECT_EQ(session->customTitle(), QStringLiteral("db primary"));
    EXPECT_EQ(chip->titleLabel()->text(), QStringLiteral("db primary"));
    EXPECT_EQ(f.connections.connections().front().name, QStringLiteral("web"));

    menu = f.area().tabMenu(session);
    ASSERT_TRUE(menuEntry(*menu, "Reset Tab Label"));
    menuEntry(*menu, "Reset Tab Label")->trigger();
    EXPECT_FALSE(session->customTitle());
    EXPECT_EQ(chip->titleLabel()->text(), QStringLiteral("web"));

    // Setting a tab colour as the default stores it on the record.
    menu = f.area().tabMenu(session);
    menuEntry(*menuEntry(*menu, "Color")->menu(), "Green")->trigger();
    menuEntry(*menuEntry(*menu, "Color")->menu(), "Set as Default for This Connection")->trigger();
    EXPECT_EQ(f.connections.connections().front().colorLabel, TabColor::green);
}

TEST(SessionArea, WelcomeHintFollowsTheSidebarListAndTheBadgeStopsBroadcasting)
{
    MainWindowFixture f;
    QLabel* hint = f.area().welcomeView()->hintLabel();
    EXPECT_EQ(hint->text(), QStringLiteral("Double-click a connection in the sidebar to start a session."));
    f.state.setSidebarTab(AppState::SidebarTab::vault);
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Click an entry in the sidebar to view it.")));
    f.state.setSidebarTab(AppState::SidebarTab::connections);
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Double-click")));

    f.openLocal();
    f.openLocal();
    EXPECT_FALSE(f.area().broadcastBadge()->isVisible());
    f.toolbar().broadcastSwitch()->trigger();
    EXPECT_TRUE(f.state.broadcastInput());
    EXPECT_TRUE(f.area().broadcastBadge()->isVisible());
    QTest::mouseClick(f.area().broadcastBadge(), Qt::LeftButton);
    EXPECT_FALSE(f.state.broadcastInput());
    EXPECT_FALSE(f.area().broadcastBadge()->isVisible());
    // A local session has no terminal / files switch.
    EXPECT_FALSE(f.area().modeSwitch()->isVisible());
}

// Pixels of the sidebar's own plus image (an opaque mid grey) inside `area`.
int plusPixels(const QImage& shot, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.valid(x, y) && shot.pixel(x, y) == qRgb(0x80, 0x80, 0x80)) ++count;
    return count;
}

TEST(SessionArea, AtTheSmallestWindowTheWelcomeHintAndTheSidebarsPlusAreWhole)
{
    MainWindowFixture f;
    f.window.resize(900, 560);
    QApplication::processEvents();
    const QImage shot = f.window.grab().toImage();
    ASSERT_EQ(shot.size() / shot.devicePixelRatio(), QSize(900, 560));

    // Vorel's icon above its name, 72 square.
    const auto* icon = f.area().welcomeView()->findChild<QLabel*>(QStringLiteral("welcomeIcon"));
    ASSERT_TRUE(icon && icon->isVisible());
    EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(72, 72));
    const QRect iconArea(icon->mapTo(&f.window, QPoint(0, 0)) * shot.devicePixelRatio(), icon->size() * shot.devicePixelRatio());
    EXPECT_NE(shot.pixelColor(iconArea.center()), shot.pixelColor(iconArea.topLeft()));

    // The word-wrapped hint has the height of all its lines at the width it got.
    QLabel* hint = f.area().welcomeView()->hintLabel();
    ASSERT_TRUE(hint->isVisible());
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << hint->width();
    const QRect text = hint->fontMetrics().boundingRect(QRect(0, 0, hint->width(), 10000),
                                                        Qt::AlignHCenter | Qt::TextWordWrap, hint->text());
    EXPECT_GE(hint->contentsRect().height(), text.height());

    // The plus sign is the application's own image, not a glyph no font has.
    auto* sidebarHint = f.window.sidebar()->findChild<QLabel*>(QStringLiteral("emptyHintText"));
    ASSERT_TRUE(sidebarHint);
    ASSERT_TRUE(sidebarHint->isVisible());
    EXPECT_EQ(sidebarHint->accessibleName(), QStringLiteral("Right-click here or use ＋ below to add or import."));
    EXPECT_FALSE(sidebarHint->text().contains(QStringLiteral("＋")));
    EXPECT_FALSE(QImage(QStringLiteral(":/sidebar/plus.png")).isNull());
    const QRect where(sidebarHint->mapTo(&f.window, QPoint(0, 0)), sidebarHint->size());
    EXPECT_GE(plusPixels(shot, QRect(where.topLeft() * shot.devicePixelRatio(), where.size() * shot.devicePixelRatio())), 4);
}

// The characters of `text` that `font`, with the fonts the system falls
// back to, has no glyph for: those are drawn as empty boxes.
QString missingGlyphs(const QFont& font, const QString& text)
{
    QString missing;
    for (const char32_t point : text.toUcs4()) {
        // A variation selector only picks a form of the character before it.
        if (point >= 0xFE00 && point <= 0xFE0F) continue;
        const QString one = QString::fromUcs4(&point, 1);
        QTextLayout layout(one, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool whole = true;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes()) whole = whole && glyph != 0;
        if (!whole) missing += one;
    }
    return missing;
}

// Pixels of `image` inked in `colour` (which may be translucent, as
// placeholder text is), and how many of them are fully covered.
struct Ink {
    int inked = 0;
    int covered = 0;
};
Ink inkIn(const QImage& image, const QColor& colour)
{
    auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) continue;
            // Anything drawn is the colour; only its coverage varies.
            EXPECT_TRUE(near(pixel.red(), colour.red()) && near(pixel.green(), colour.green())
                        && near(pixel.blue(), colour.blue())) << x << "," << y;
            ++ink.inked;
            if (near(pixel.alpha(), colour.alpha())) ++ink.covered;
        }
    }
    return ink;
}

// A drawn symbol: an image of our own, square as a line of its label's font,
// in its label's colour, and no text that could come out as a box.
void expectDrawnSymbol(const QLabel* label, const QString& name)
{
    ASSERT_TRUE(label) << name.toStdString();
    EXPECT_TRUE(label->text().isEmpty()) << name.toStdString();
    EXPECT_EQ(label->accessibleName(), name);
    const QImage drawn = label->pixmap().toImage();
    ASSERT_FALSE(drawn.isNull()) << name.toStdString();
    const int side = QFontMetrics(label->font()).height();
    EXPECT_EQ(label->pixmap().deviceIndependentSize().toSize(), QSize(side, side)) << name.toStdString();
    const Ink ink = inkIn(drawn, label->palette().color(label->foregroundRole()));
    EXPECT_GE(ink.inked, drawn.width() * drawn.height() / 8) << name.toStdString();
    EXPECT_GT(ink.covered, 0) << name.toStdString();
    EXPECT_EQ(drawn.pixelColor(0, drawn.height() - 1).alpha(), 0) << name.toStdString();
}

TEST(SessionArea, EverySymbolTheViewsDrawIsAGlyphOfAnInstalledFontOrAnImageOfOurOwn)
{
    // The symbols the views draw as text, each in the font it is drawn in.
    const QFont text = QApplication::font();
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    struct Drawn {
        const char* where;
        QString symbols;
        QFont font;
    } const drawnAsText[] = {
        {"close buttons of tabs, grid cells, searches, transfers and the inspector", QStringLiteral("✕"), text},
        {"a tab's tunnel mark", QStringLiteral("⇄"), text},
        {"the tear-off hint's key caps", QStringLiteral("⇢⇠"), text},
        {"what's new and the password generator", QStringLiteral("✦"), text},
        {"remove buttons", QStringLiteral("−"), text},
        {"the network page's forwarding arrow", QStringLiteral("→"), text},
        {"menu paths in captions", QStringLiteral("▸"), text},
        {"the shortcuts window's drag arrow", QStringLiteral("↘"), text},
        {"the assistant's command markers", QStringLiteral("⚠›"), text},
        {"the quick switcher's Return mark and serial symbol", QStringLiteral("↩⌁"), text},
        {"changed host keys and certificates", QStringLiteral("\u26A0\uFE0E"), text},
        {"the vault's masked secret", QStringLiteral("•"), mono},
        {"the vault's drawn symbols", QStringLiteral("\u25A3\u26B7{\u2261\u25C8\u2750\u2315\u2297+\u221E\u26A0?\u21BA\u2726\u25AD\u203A\u2304"), text},
        {"the terminal's state lines", QStringLiteral("✓✗—"), mono},
        {"waiting texts", QStringLiteral("…"), text},
    };
    for (const Drawn& d : drawnAsText)
        EXPECT_EQ(missingGlyphs(d.font, d.symbols), QString()) << d.where;
    // The check itself: a character no installed font has is found.
    EXPECT_EQ(missingGlyphs(text, QStringLiteral("a\U0001F5A5")), QStringLiteral("\U0001F5A5"));

    // The symbols no installed font has are drawn from images of our own.
    MainWindowFixture f({savedRecord(QStringLiteral("desk"), ConnectionProtocol::rdp)});
    f.state.setShowQuickSwitcher(true);
    ASSERT_TRUE(f.window.quickSwitcher());
    expectDrawnSymbol(f.window.quickSwitcher()->findChild<QLabel*>(QStringLiteral("QuickSwitcherGlass")),
                      QStringLiteral("magnifyingglass"));
    QTest::keyClicks(f.window.quickSwitcher()->searchField(), QStringLiteral("desk"));
    // The saved remote desktop's row (the rows of earlier keys are gone).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<QLabel*> screens;
    for (QLabel* icon : f.window.quickSwitcher()->findChildren<QLabel*>(QStringLiteral("QuickSwitcherRowIcon")))
        if (icon->text().isEmpty()) screens << icon;
    ASSERT_EQ(screens.size(), 1);
    expectDrawnSymbol(screens.front(), QStringLiteral("display"));
    f.state.setShowQuickSwitcher(false);

    const auto local = f.openLocal();
    TerminalView* view = TerminalViewRegistry::view(local->id());
    ASSERT_TRUE(waitFor([&] {
        view->processPendingOutput();
        return !view->engine().screenText().trimmed().isEmpty();
    }));
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("gi"));
    ASSERT_TRUE(waitFor([&] { return f.area().autocompleteBar()->isVisible(); }));
    expectDrawnSymbol(f.area().autocompleteBar()->findChild<QLabel*>(QStringLiteral("AutocompleteSparkles")),
                      QStringLiteral("sparkles"));
}

// Pixels of an icon drawn at `side` points in `mode`, all in `colour` (the
// faintest edge pixels aside, whose colour rounding blurs), and the opacity
// of the strongest: a thin line at a small size may fall across two pixels,
// but is still drawn at least that solid.
struct IconInk {
    int inked = 0;
    int strongest = 0;
};
IconInk iconInk(const QIcon& icon, int side, QIcon::Mode mode, const QColor& colour)
{
    const QImage image = icon.pixmap(QSize(side, side), 1.0, mode).toImage();
    EXPECT_EQ(image.size(), QSize(side, side));
    auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    IconInk ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) continue;
            ++ink.inked;
            ink.strongest = std::max(ink.strongest, pixel.alpha());
            if (pixel.alpha() < 96) continue;
            EXPECT_TRUE(near(pixel.red(), colour.red()) && near(pixel.green(), colour.green())
                        && near(pixel.blue(), colour.blue())) << x << "," << y;
        }
    }
    return ink;
}

// An icon theme that does not exist stands for a desktop with none (openbox,
// or no desktop at all); restored afterwards.
struct NoIconTheme {
    QString saved = QIcon::themeName();
    NoIconTheme() { QIcon::setThemeName(QStringLiteral("no-such-theme")); }
    ~NoIconTheme() { QIcon::setThemeName(saved); }
};

TEST(SessionArea, EveryIconTheViewsShowIsAnImageOfOurOwnWithoutAnIconTheme)
{
    NoIconTheme noTheme;
    // Each of our symbols, at the sizes buttons, tabs and fields ask for, in
    // the text colour, and in the disabled text colour on a disabled button.
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(20, 40, 200));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    const QStringList names = SymbolImages::names();
    for (const char* name : {"magnifyingglass", "trash", "clock", "doc.on.doc", "arrow.clockwise", "plus", "minus",
                             "xmark", "folder", "link", "eye", "eye.slash", "lock.shield", "star"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    for (const QString& name : names) {
        const QIcon icon = SymbolImages::icon(name, palette);
        ASSERT_FALSE(icon.isNull()) << name.toStdString();
        for (const int side : {12, 16, 32}) {
            const IconInk normal = iconInk(icon, side, QIcon::Normal, palette.color(QPalette::Active, QPalette::WindowText));
            EXPECT_GE(normal.inked, side / 2) << name.toStdString() << " at " << side;
            EXPECT_GE(normal.strongest, 128) << name.toStdString() << " at " << side;
            EXPECT_GE(iconInk(icon, side, QIcon::Disabled, palette.color(QPalette::Disabled, QPalette::WindowText)).inked,
                      side / 2) << name.toStdString();
        }
    }
    EXPECT_TRUE(SymbolImages::icon(QStringLiteral("no.such.symbol"), palette).isNull());

    // The symbols the views name are all among them.
    for (const EditorTab tab : {EditorTab::general, EditorTab::credentials, EditorTab::display, EditorTab::resources,
                                EditorTab::programs, EditorTab::gateway, EditorTab::advanced, EditorTab::onConnect,
                                EditorTab::network, EditorTab::port})
        EXPECT_FALSE(SymbolImages::resource(iconName(tab)).isEmpty()) << iconName(tab).toStdString();
    for (const char* name : {"lock.shield", "doc.on.doc", "magnifyingglass", "plus", "link", "folder"}) {
        const QIcon vault = VaultSymbols::icon(QLatin1String(name));
        EXPECT_FALSE(vault.isNull()) << name;
        EXPECT_GE(iconInk(vault, 16, QIcon::Normal, QApplication::palette().color(QPalette::WindowText)).strongest, 128)
            << name;
    }

    // The history panel: the magnifying glass beside its search, the clock
    // of its empty state, and the buttons of the panel and its rows.
    HistoryStore store;
    store.clear(); // the empty state first
    HistoryPanelView panel(store);
    panel.resize(320, 400);
    panel.show();
    expectDrawnSymbol(panel.findChild<QLabel*>(QStringLiteral("searchGlass")), QStringLiteral("magnifyingglass"));
    expectDrawnSymbol(panel.findChild<QLabel*>(QStringLiteral("emptyClock")), QStringLiteral("clock"));
    store.record(QStringLiteral("uptime"), std::nullopt, QString());
    ASSERT_TRUE(waitFor([&] { return panel.liveRows().size() == 1; }));
    const HistoryRowView* row = panel.liveRows().front();
    for (const QToolButton* button : {panel.clearButton(), row->copyButton(), row->runButton()}) {
        const QColor text = button->palette().color(button->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                    QPalette::WindowText);
        EXPECT_GE(iconInk(button->icon(), 16, button->isEnabled() ? QIcon::Normal : QIcon::Disabled, text).strongest, 128)
            << button->toolTip().toStdString();
    }
}

TEST(SessionArea, TheSidebarsEyeMasksOpenTabsAndGridCellsAtOnce)
{
    // A nameless server: its title is the address the eye hides.
    SSHConnection nameless = savedRecord(QString());
    nameless.host = QStringLiteral("db.invalid");
    MainWindowFixture f({nameless});
    f.state.open(f.connections.connections().front());
    ASSERT_EQ(chipTitles(f.area()).size(), 1);
    const QString shown = chipTitles(f.area()).front();
    EXPECT_EQ(shown, QStringLiteral("root@db.invalid"));
    QToolButton* eye = f.window.sidebar()->hideHostsButton();

    // No session publishes anything meanwhile: the strip follows the switch itself.
    eye->click();
    EXPECT_TRUE(f.state.hideHosts());
    EXPECT_EQ(chipTitles(f.area()).front(), QStringLiteral("***"));
    f.state.setLayoutMode(LayoutMode::grid);
    ASSERT_EQ(f.area().gridCells().size(), 1);
    EXPECT_EQ(f.area().gridCells().front()->titleLabel()->text(), QStringLiteral("***"));
    eye->click();
    EXPECT_FALSE(f.state.hideHosts());
    EXPECT_EQ(f.area().gridCells().front()->titleLabel()->text(), shown);
    f.state.setLayoutMode(LayoutMode::tabs);
    EXPECT_EQ(chipTitles(f.area()).front(), shown);

    // Hiding set through the central state reaches the sidebar's switch too.
    f.state.setHideHosts(true);
    EXPECT_TRUE(eye->isChecked());
    EXPECT_EQ(chipTitles(f.area()).front(), QStringLiteral("***"));
}

TEST(SessionLook, GridColumnsLatencyAndStateColours)
{
    struct Columns {
        int requested, sessions, expected;
    };
    for (const Columns& c : {Columns{0, 3, 1}, {-2, 3, 1}, {4, 2, 2}, {2, 5, 2}, {3, 3, 3}, {1, 4, 1}, {2, 0, 1}}) {
        EXPECT_EQ(SessionLook::gridColumns(c.requested, c.sessions), c.expected)
            << c.requested << " requested for " << c.sessions;
    }
    struct Latency {
        int ms;
        TabColor expected;
    };
    for (const Latency& l : {Latency{0, TabColor::green}, {79, TabColor::green}, {80, TabColor::yellow},
             {199, TabColor::yellow}, {200, TabColor::orange}, {5000, TabColor::orange}}) {
        EXPECT_EQ(SessionLook::latencyColor(l.ms), SessionLook::color(l.expected)) << l.ms << " ms";
    }
    EXPECT_EQ(SessionLook::stateColor(SSHConnectionState::failed("x")), SessionLook::color(TabColor::red));
    EXPECT_EQ(SessionLook::stateColor(SSHConnectionState::connecting()), SessionLook::color(TabColor::yellow));
    EXPECT_EQ(SessionLook::stateColor(SSHConnectionState::connected()), SessionLook::color(TabColor::green));
    EXPECT_EQ(SessionLook::stateColor(SSHConnectionState::idle()), SessionLook::color(TabColor::gray));
    EXPECT_EQ(SessionLook::stateColor(SSHConnectionState::disconnected()), SessionLook::color(TabColor::gray));

    EXPECT_FALSE(TerminalContainerView::showsScrollArrows(301, 300));
    EXPECT_TRUE(TerminalContainerView::showsScrollArrows(301.5, 300));
    EXPECT_EQ(RenameTabDialog::trimmed(QStringLiteral(" \t a b \t")), QStringLiteral("a b"));
    EXPECT_EQ(RenameTabDialog::trimmed(QStringLiteral("\nx\n")), QStringLiteral("\nx\n"));
}

TEST(SessionArea, GridOfFiveInTwoColumnsPadsTheLastRow)
{
    MainWindowFixture f;
    for (int i = 0; i < 5; ++i) f.openLocal();
    f.state.setLayoutMode(LayoutMode::grid);
    const auto cells = f.area().gridCells();
    ASSERT_EQ(cells.size(), 5);
    EXPECT_EQ(f.area().shownGridColumns(), 2);
    // The grid lays the cells out when the event loop next runs, however
    // long that takes on a busy machine.
    ASSERT_TRUE(waitFor([&] { return cells[4]->y() > cells[2]->y() && cells[0]->width() > 200; }));
    // Every cell, the lone one of the last row included, has the same width.
    for (GridCell* cell : cells) EXPECT_NEAR(cell->width(), cells[0]->width(), 1) << cell->titleLabel()->text().toStdString();
}

} // namespace
} // namespace vorel::test

namespace vorel::test {

TEST(SessionArea, ToolbarActionsGiveTheKeyboardBackToTheSessionOnScreen)
{
    MainWindowFixture f;
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    f.openLocal();
    const auto session = f.openLocal();
    // Something else has the keyboard: a focusable widget of the sidebar.
    QWidget* inSidebar = nullptr;
    for (QWidget* child : f.window.sidebar()->findChildren<QWidget*>())
        if (child->focusPolicy() != Qt::NoFocus && child->isVisible()) { inSidebar = child; break; }
    ASSERT_NE(inSidebar, nullptr);

    const std::vector<std::pair<const char*, std::function<void()>>> actions = {
        {"grid", [&] { inSidebar->setFocus(); f.toolbar().gridLayout()->trigger(); }},
        {"columns", [&] {
             QSpinBox* stepper = f.toolbar().columnStepper();
             stepper->setFocus();
             stepper->setValue(stepper->value() == 1 ? 2 : 1);
         }},
        {"tabs", [&] { inSidebar->setFocus(); f.toolbar().tabsLayout()->trigger(); }},
        {"hide sidebar", [&] { inSidebar->setFocus(); f.toolbar().sidebarToggle()->trigger(); }},
    };
    for (const auto& [name, action] : actions) {
        action();
        EXPECT_TRUE(QTest::qWaitFor([&] { return session->hasTerminalFocus(); }, 5000)) << name;
    }
    EXPECT_FALSE(f.window.sidebar()->isVisible());
}

} // namespace vorel::test
