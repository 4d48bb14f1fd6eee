/*
 * Checks the table that ties keys to commands, without building a window. The first two tests read
 * the rows and compare keys as single numbers in sets; the third asks the lookup functions the way
 * a key press would. Application and session keys are both live in the window, so together they
 * count as window keys: they may not clash with each other, with the file table, or with the
 * control keys a shell needs.
 */
#include "MainWindow/AppShortcuts.h"

#include <QSet>

#include <gtest/gtest.h>

#include <map>

namespace vorel::test {
namespace {

using AppShortcuts::Id;
using AppShortcuts::Scope;

// Used in failure messages, so a clash is reported as "Ctrl+Shift+C" and not as a number.
std::string name(QKeyCombination key) { return QKeySequence(key).toString(QKeySequence::PortableText).toStdString(); }

// Takes the first combination of each sequence and drops the rest. That loses nothing as long as
// every sequence is a single key press, which the first test checks.
std::map<Scope, QList<QKeyCombination>> keysByScope()
{
    std::map<Scope, QList<QKeyCombination>> keys;
    for (const AppShortcuts::Row& row : AppShortcuts::table())
        for (const QKeySequence& sequence : row.keys) keys[row.scope].push_back(sequence[0]);
    return keys;
}

TEST(AppShortcuts, EveryCommandHasOneRowAndNoKeyIsTakenTwiceWithinAScope)
{
    QSet<int> ids;
    for (const AppShortcuts::Row& row : AppShortcuts::table()) {
        // Has to be checked before the insert: a set keeps one copy, so a second row for a command
        // would otherwise go unseen.
        EXPECT_FALSE(ids.contains(int(row.id))) << "two rows for command " << int(row.id);
        ids.insert(int(row.id));
        ASSERT_FALSE(row.keys.isEmpty()) << int(row.id);
        for (const QKeySequence& sequence : row.keys) EXPECT_EQ(sequence.count(), 1) << int(row.id);
    }
    // Counts on the commands being numbered from 0 with send as the last. A command without a row
    // leaves the set one short; a command added after send means changing this line.
    EXPECT_EQ(ids.size(), int(Id::send) + 1);

    for (const auto& [scope, keys] : keysByScope()) {
        QSet<int> seen;
        for (const QKeyCombination key : keys) {
            // toCombined() packs the key and its modifiers into one number, so Ctrl+C and
            // Ctrl+Shift+C count as different keys.
            EXPECT_FALSE(seen.contains(key.toCombined())) << name(key) << " twice in scope " << int(scope);
            seen.insert(key.toCombined());
        }
    }
}

TEST(AppShortcuts, TheWindowScopesAndTheFileTableNeverShareAKeyAndLeaveTheShellItsControlKeys)
{
    // Not const, because operator[] on a map adds an empty list for a scope that has no rows.
    auto keys = keysByScope();
    QSet<int> window;
    for (const QKeyCombination key : keys[Scope::application]) window.insert(key.toCombined());
    // Each session key is compared before it joins the set, so a clash is found whichever row
    // holds it, and the set ends up with all the window keys.
    for (const QKeyCombination key : keys[Scope::session]) {
        EXPECT_FALSE(window.contains(key.toCombined())) << name(key) << " is both an application and a session key";
        window.insert(key.toCombined());
    }
    // These keys are compared but not added, since the shell rules below concern window keys
    // alone.
    for (const QKeyCombination key : keys[Scope::fileTable])
        EXPECT_FALSE(window.contains(key.toCombined())) << name(key) << " of the file table is also a window key";
    // A file-table key that takes any modifiers (Return, Enter) is no window key with any of them.
    for (const AppShortcuts::Row& row : AppShortcuts::table()) {
        if (row.scope != Scope::fileTable || !row.anyModifiers) continue;
        for (const QKeySequence& sequence : row.keys) {
            if (sequence[0].keyboardModifiers() != Qt::NoModifier) continue;
            // Compares the key without its modifiers: a bare Return in such a row rules out
            // Ctrl+Return and Shift+Return as window keys as well.
            for (const int combined : window)
                EXPECT_NE(QKeyCombination::fromCombined(combined).key(), sequence[0].key())
                    << name(QKeyCombination::fromCombined(combined)) << " is a window key the file table opens with";
        }
    }

    // The shell owns Ctrl with a letter or digit: a window key never takes
    // one. Ctrl+0 makes no byte in a Linux terminal and is Actual Size there.
    for (const int combined : window) {
        const QKeyCombination key = QKeyCombination::fromCombined(combined);
        // An exact match, so Ctrl+Shift+C and Ctrl+Alt+S pass. The digits below start at 1, which
        // is what lets Ctrl+0 through.
        const bool plainControl = key.keyboardModifiers() == Qt::ControlModifier;
        const bool letterOrDigit = (key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z)
            || (key.key() >= Qt::Key_1 && key.key() <= Qt::Key_9);
        EXPECT_FALSE(plainControl && letterOrDigit) << name(key) << " would take a key from the shell";
    }
    // Nor a control byte typed with Shift on a US keyboard: Ctrl+_ (0x1F,
    // undo in bash and emacs), Ctrl+@ (NUL, set mark), Ctrl+^ and Ctrl+?,
    // whichever way the keyboard reports them.
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // On a US keyboard _ is Shift and -, so one press may arrive as Ctrl+Shift+- or as
    // Ctrl+Shift+_. Both forms are listed for each character.
    for (const QKeyCombination key : {QKeyCombination(ctrlShift, Qt::Key_Minus), QKeyCombination(ctrlShift, Qt::Key_Underscore),
             QKeyCombination(Qt::ControlModifier, Qt::Key_Underscore), QKeyCombination(ctrlShift, Qt::Key_2),
             QKeyCombination(ctrlShift, Qt::Key_At), QKeyCombination(ctrlShift, Qt::Key_6),
             QKeyCombination(ctrlShift, Qt::Key_AsciiCircum), QKeyCombination(ctrlShift, Qt::Key_Slash),
             QKeyCombination(ctrlShift, Qt::Key_Question)})
        EXPECT_FALSE(window.contains(key.toCombined())) << name(key) << " is a control byte a program needs";
}

TEST(AppShortcuts, KeysAsTheKeyboardReportsThemFindTheirCommands)
{
    // No command means that the window leaves the key alone.
    struct Case {
        QKeyCombination key;
        std::optional<Id> command;
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Plus on the keypad carries an extra modifier and still has to match. Qt reports Tab with
    // Shift as Backtab, so Previous Tab must be found under that key too.
    const Case cases[] = {
        {QKeyCombination(Qt::ControlModifier, Qt::Key_Plus), Id::makeTextBigger},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_Equal), Id::makeTextBigger},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_Minus), Id::makeTextSmaller},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_0), Id::actualSize},
        {QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus), Id::makeTextBigger},
        {QKeyCombination(ctrlShift, Qt::Key_Underscore), std::nullopt},
        {QKeyCombination(ctrlShift, Qt::Key_Minus), std::nullopt},
        {QKeyCombination(ctrlShift, Qt::Key_Backtab), Id::previousTab},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_Tab), Id::nextTab},
        {QKeyCombination(Qt::AltModifier, Qt::Key_2), Id::tab2},
        {QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_S), Id::toggleSidebar},
        {QKeyCombination(ctrlShift | Qt::AltModifier, Qt::Key_O), Id::optionAsMeta},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_C), std::nullopt},
        {QKeyCombination(Qt::ControlModifier, Qt::Key_D), std::nullopt},
        {QKeyCombination(Qt::AltModifier, Qt::Key_B), std::nullopt},
        {QKeyCombination(Qt::NoModifier, Qt::Key_Up), std::nullopt},
    };
    for (const Case& c : cases) {
        // The order of the two lookups does not matter, as the test above keeps the scopes from
        // sharing a key. isWindowKey has to agree with the pair of them.
        std::optional<Id> found = AppShortcuts::command(Scope::application, c.key);
        if (!found) found = AppShortcuts::command(Scope::session, c.key);
        EXPECT_EQ(found, c.command) << name(c.key);
        EXPECT_EQ(AppShortcuts::isWindowKey(c.key), c.command.has_value()) << name(c.key);
    }
    // The bare Up key above finds no command, so the shell keeps its own history key; only with
    // Ctrl and Shift does it step between commands.
    EXPECT_EQ(AppShortcuts::command(Scope::session, QKeyCombination(ctrlShift, Qt::Key_Up)), Id::previousCommand);
    // Tab numbers count from 1, which leaves 0 to say that a command names no single tab.
    EXPECT_EQ(AppShortcuts::tabNumber(Id::tab9), 9);
    EXPECT_EQ(AppShortcuts::tabNumber(Id::nextTab), 0);
}

} // namespace
} // namespace vorel::test
