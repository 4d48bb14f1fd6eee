/*
 * Builds the terminal settings page in one constructor, section by section, from the SettingsForm
 * helpers. Each control is given its settings key and the value to show at first. The cursor,
 * scrollback, mouse and keyboard controls also get a shared callback that tells the app state to
 * apply the terminal preferences, while the bell and history pickers pass none. The page ends with
 * a display-only list of shortcuts.
 */
#include "Settings/Views/TerminalTab.h"

#include "Core/UserDefaults.h"
#include "Settings/AppSettings.h"
#include "Settings/Views/SettingsForm.h"
#include "Settings/Views/SettingsView.h"
#include "State/AppState.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace vorel {

using namespace SettingsForm;

TerminalTab::TerminalTab(SettingsView& view)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* page = nullptr;
    // This must run before the first section() call, because it fills in page, the layout that the
    // sections are added to.
    outer->addWidget(scrollingPage(&page));
    // The QPointer turns null when the AppState is destroyed, so a callback that fires later does
    // nothing.
    QPointer<AppState> state(view.stores().appState);
    // Stores first (the form does), applies second: the state reads afresh.
    auto apply = [state](auto&&...) {
        if (state) state->applyTerminalPreferences();
    };

    QFormLayout* cursor = section(page, tr("Cursor"));
    // The labels are translated but the values are fixed strings, so a saved choice keeps its
    // meaning in another language. With nothing stored, the picker starts on "bar".
    addPicker(cursor, tr("Style"), QStringLiteral("vorel.cursorStyle"),
        {{tr("Bar"), QStringLiteral("bar")}, {tr("Block"), QStringLiteral("block")},
            {tr("Underline"), QStringLiteral("underline")}},
        UserDefaults::storedString(QStringLiteral("vorel.cursorStyle")).value_or(QStringLiteral("bar")), apply);
    addSwitch(cursor, tr("Blink"), QStringLiteral("vorel.cursorBlink"), AppSettings::cursorBlink(), apply);

    QFormLayout* scrollback = section(page, tr("Scrollback"));
    // The separator exists in the label only: choosing "5,000" gives the number 5000.
    addPicker(scrollback, tr("History lines"), QStringLiteral("vorel.scrollback"),
        {{QStringLiteral("1,000"), qint64(1000)}, {QStringLiteral("5,000"), qint64(5000)},
            {QStringLiteral("10,000"), qint64(10000)}, {QStringLiteral("50,000"), qint64(50000)},
            {QStringLiteral("100,000"), qint64(100000)}},
        AppSettings::scrollback(), apply);
    caption(scrollback, tr("How many lines of output each session keeps for scrolling back."));

    QFormLayout* mouse = section(page, tr("Mouse"));
    addSwitch(mouse, tr("Send mouse events to the remote app"), QStringLiteral("vorel.mouseReporting"),
        AppSettings::mouseReporting(), apply);
    caption(mouse, tr("On, clicks and drags go to the program you're running (Claude Code, htop, tmux) — hold Shift to "
                      "select text instead. Turn it off if you mostly use tmux: dragging then always selects text so "
                      "Ctrl+Shift+C works."));

    QFormLayout* keyboard = section(page, tr("Keyboard"));
    addSwitch(keyboard, tr("Use Alt as Meta"), QStringLiteral("vorel.optionAsMeta"), AppSettings::optionAsMeta(), apply);
    caption(keyboard, tr("On, Alt sends the shell's Meta prefix — Alt+B / Alt+F move by word, Alt+Delete deletes a "
                         "word. Off, Alt types special characters instead (on a Turkish layout Alt+Q is @)."));

    QFormLayout* bell = section(page, tr("Bell"));
    // Without the apply callback, a change here does not call applyTerminalPreferences(). With
    // nothing stored, the picker starts on "sound".
    addPicker(bell, tr("On bell"), QStringLiteral("vorel.bellMode"),
        {{tr("Sound"), QStringLiteral("sound")}, {tr("Visual flash"), QStringLiteral("visual")},
            {tr("Off"), QStringLiteral("off")}},
        UserDefaults::storedString(QStringLiteral("vorel.bellMode")).value_or(QStringLiteral("sound")));

    QFormLayout* history = section(page, tr("Command history"));
    addPicker(history, tr("Keep in live list"), QStringLiteral("vorel.historyLimit"),
        {{QStringLiteral("500"), qint64(500)}, {QStringLiteral("1,000"), qint64(1000)},
            {QStringLiteral("2,000"), qint64(2000)}, {QStringLiteral("5,000"), qint64(5000)},
            {QStringLiteral("10,000"), qint64(10000)}},
        AppSettings::historyLimit());
    caption(history, tr("Newest commands kept in the searchable list. Older ones aren't deleted — they're archived and "
                        "still show up when you search."));

    QFormLayout* shortcuts = section(page, tr("Keyboard shortcuts"));
    // These rows are plain text and bind no keys, so when a real shortcut changes, its entry here
    // must be changed by hand.
    const std::pair<const char*, const char*> rows[] = {{"New local terminal", "Ctrl+Shift+T"},
        {"Close tab", "Ctrl+Shift+W"}, {"Clear screen", "Ctrl+Shift+K"},
        {"Next / previous tab", "Ctrl+Tab / Ctrl+Shift+Tab"}};
    for (const auto& [action, keys] : rows) {
        auto* label = new QLabel(QString::fromUtf8(keys));
        label->setForegroundRole(QPalette::PlaceholderText);
        shortcuts->addRow(QString::fromUtf8(action), label);
    }
    // The stretch takes up the spare height, which keeps the sections together at the top of a
    // tall window.
    page->addStretch(1);
}

} // namespace vorel
