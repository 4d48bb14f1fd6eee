#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

namespace vorel {

// Every keyboard shortcut of the application, in one table. The shell owns
// the Control keys, so application commands use Ctrl+Shift with the key;
// where that lands on another command (Ctrl+Shift+V is Paste) they use
// Ctrl+Alt. Menus, help texts and the terminal's key filter all read this
// table, so a key is decided here and nowhere else.
//
// Adding a shortcut: add its id to the section of its scope in `Id`, then one
// row to the same scope's section in AppShortcuts.cpp. The first key of a row
// is the one menus show; further keys are what some keyboards report for the
// same keys (Ctrl+= for Ctrl+plus, which needs Shift on a US layout). A key may
// appear only once within a scope, and the window-wide scopes (application
// and session) never share a key with each other or with the file table
// (the table test checks both).
namespace AppShortcuts {

enum class Scope {
    application,  // anywhere in a Vorel window, also while a terminal has the keys
    session,      // acts on the window's selected session, also from its terminal
    fileTable,    // the file manager's tables, while one has the keys
    remoteCanvas, // the remote desktop's canvas, while it has the keys
    panelField,   // the text field of a side panel or picker (sending)
};

enum class Id {
    // ---- application
    newConnection, newLocalTerminal, quit, settings,
    cut, copy, paste, selectAll,
    toggleSidebar, toggleAssistant, toggleHistory, hideAddresses, quickSwitcher,
    makeTextBigger, actualSize, makeTextSmaller,
    broadcastInput, pasteFromVault, optionAsMeta,
    nextTab, previousTab,
    tab1, tab2, tab3, tab4, tab5, tab6, tab7, tab8, tab9,
    // ---- session
    closeTab, clearScreen, previousCommand, nextCommand,
    // ---- file table (the file manager's own keys go here)
    fileGoTo, fileRefresh, fileOpen, filePreview, fileDelete, fileGoUp,
    // ---- remote canvas (the remote desktop's own keys go here)
    remoteFullScreen,
    // ---- panel fields
    send,
};

struct Row {
    Id id;
    Scope scope;
    QList<QKeySequence> keys; // the first is shown; never empty
    // A key of this row given without modifiers acts whatever modifiers are
    // held with it (the file table's Return and Enter); keys given with
    // modifiers still need exactly those.
    bool anyModifiers = false;
};

// The whole table, in the order of `Id`.
const QList<Row>& table();
const Row& row(Id id);
// The key menus and help texts show.
QKeySequence keys(Id id);
// Every key of the row, alternates included (for QAction::setShortcuts).
QList<QKeySequence> allKeys(Id id);
// Whether a key pressed in a window belongs to an application or session
// command: the terminal lets exactly these through to the window.
bool isWindowKey(QKeyCombination key);
// Whether a key pressed with Ctrl+Shift reports a symbol Shift gave the key
// (Ctrl+Shift+comma arrives as Ctrl+Shift+< on a US keyboard, as
// Ctrl+Shift+; on a German one). Only the platform's shortcut matching knows
// the key under the symbol, so such a press is the window's to try first; if
// no shortcut takes it, it comes back to the widget as an ordinary key.
bool isShiftedSymbol(QKeyCombination key);
// The command of a scope a key stands for, if any. The remote canvas's
// commands are its own rows and the few application commands it keeps.
std::optional<Id> command(Scope scope, QKeyCombination key);
// The tab number (1-9) of a tab shortcut, else 0.
int tabNumber(Id id);

// How a shortcut is named in menus and help texts.
inline QString text(const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); }
inline QString text(Id id) { return text(keys(id)); }

// Older names, kept for the callers that use them.
inline const QKeySequence newConnection{Qt::CTRL | Qt::SHIFT | Qt::Key_N};
inline const QKeySequence newLocalTerminal{Qt::CTRL | Qt::SHIFT | Qt::Key_T};
inline const QKeySequence broadcastInput{Qt::CTRL | Qt::SHIFT | Qt::Key_B};
inline const QKeySequence historyPanel{Qt::CTRL | Qt::SHIFT | Qt::Key_Y};

} // namespace AppShortcuts
} // namespace vorel
