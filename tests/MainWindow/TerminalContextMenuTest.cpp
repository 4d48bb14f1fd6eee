/*
 * Drives the terminal's context menu against a real main window, checking both the entries it
 * shows and what triggering them does to the session. Menus are mostly built directly for a given
 * session, then read as a list of titles or searched for one action to trigger; the last test
 * sends context-menu events to the view instead. Effects are observed from outside: on the
 * terminal's screen text, the clipboard, the assistant input or the far end of a serial pair.
 * Because shells and devices answer asynchronously, results are polled with waitFor, and short
 * fixed waits cover cases where there is no event to wait for.
 */
#include "MainWindowFixture.h"

#include "SessionArea/TerminalContextMenu.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "support/SocatPtyPair.h"
#include "support/VaultWaits.h"

#include <QClipboard>
#include <QKeySequence>
#include <QMenu>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// The entries as shown: title, "-" for a divider, a trailing "(off)" when disabled.
QStringList entries(QMenu& menu)
{
    QStringList shown;
    for (QAction* action : menu.actions()) {
        QString text = action->isSeparator() ? QStringLiteral("-") : action->text();
        if (!action->isSeparator() && !action->isEnabled()) text += QStringLiteral(" (off)");
        shown << text;
    }
    return shown;
}

// Compares the raw action text, so a title containing "&" has to be looked up in its escaped form.
// Gives null when no title matches, and the first match when several do.
QAction* entry(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// Output the view has received but not yet processed is fed to the engine first, so polling this
// inside waitFor makes progress by itself. The range runs from the first line to the last one, not
// just the visible part, and the end column is the last valid index, columns() - 1. The session
// must already have a view in the registry.
QString screenText(const TerminalSession& session)
{
    TerminalView* view = TerminalViewRegistry::view(session.id());
    view->processPendingOutput();
    const TerminalEngine& engine = view->engine();
    return engine.textBetween({0, 0}, {engine.columns() - 1, engine.lineCount() - 1});
}

// A fresh id on each call makes every upsert add a separate entry instead of replacing an earlier
// one.
VaultItem vaultItem(const QString& name, VaultKind kind)
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.kind = kind;
    return item;
}

TEST(TerminalContextMenu, EntriesFollowTheSessionKindTheVaultAndTheLastError)
{
    MainWindowFixture f;
    f.state.setVault(&f.vault);
    const auto local = f.openLocal();
    f.state.openRDP(savedRecord(QStringLiteral("desk"), ConnectionProtocol::rdp));
    // The newest session is taken from the back of the list, so it has to be read before another
    // one is opened.
    const auto rdp = f.state.sessions().back();
    // An SSH connection that fails to start leaves its error behind.
    f.state.open(savedRecord(QStringLiteral("web")));
    const auto ssh = f.state.sessions().back();
    // The failure arrives asynchronously. Building the menu before the error is recorded would
    // give the ordinary report entry and not the connection one.
    ASSERT_TRUE(waitFor([&] { return ssh->lastErrorMessage().has_value(); }));

    const QStringList tail{QStringLiteral("Select All"), QStringLiteral("-"),
                           QStringLiteral("Ask Vorel about selection"),
                           QStringLiteral("Fix this error with AI")};
    // For example, expected(true, problem) gives Copy, Paste, Type Password from Vault, Select
    // All, a divider, the two assistant entries, Report a Problem…, a divider and Clear. No title
    // carries "(off)", so a disabled entry fails the comparison too.
    auto expected = [&](bool passwords, const QString& report) {
        QStringList list{QStringLiteral("Copy"), QStringLiteral("Paste")};
        if (passwords) list << QStringLiteral("Type Password from Vault");
        return list + tail + QStringList{report, QStringLiteral("-"), QStringLiteral("Clear")};
    };
    const QString problem = QStringLiteral("Report a Problem…");
    const QString failed = QStringLiteral("Report Connection Error…");

    // Keys and notes only: no password submenu.
    waitUntilLoaded(f.vault);
    ASSERT_TRUE(upsertAndWait(f.vault, vaultItem(QStringLiteral("deploy key"), VaultKind::sshKey), QString()).done);
    ASSERT_TRUE(upsertAndWait(f.vault, vaultItem(QStringLiteral("notes"), VaultKind::note), QString()).done);
    EXPECT_EQ(entries(*TerminalContextMenu::build(f.state, local, nullptr)).join(u'|').toStdString(),
              expected(false, problem).join(u'|').toStdString());

    // The first password entry is what makes the submenu appear for the local and SSH sessions;
    // the RDP session still goes without it.
    ASSERT_TRUE(upsertAndWait(f.vault, vaultItem(QStringLiteral("db admin"), VaultKind::password), QString()).done);
    struct Case {
        const char* what;
        std::shared_ptr<TerminalSession> session;
        QStringList shown;
    };
    const Case cases[] = {
        {"local", local, expected(true, problem)},
        {"rdp", rdp, expected(false, problem)},
        {"ssh that failed", ssh, expected(true, failed)},
    };
    for (const Case& c : cases) {
        auto menu = TerminalContextMenu::build(f.state, c.session, nullptr);
        EXPECT_EQ(entries(*menu).join(u'|').toStdString(), c.shown.join(u'|').toStdString()) << c.what;
    }
    // The submenu lists the password entries only.
    auto menu = TerminalContextMenu::build(f.state, local, nullptr);
    QAction* submenu = entry(*menu, QStringLiteral("Type Password from Vault"));
    ASSERT_NE(submenu, nullptr);
    QMenu* passwords = submenu->menu();
    ASSERT_NE(passwords, nullptr);
    EXPECT_EQ(entries(*passwords), QStringList{QStringLiteral("db admin")});

    // An entry's name shows as typed: its "&" is not taken for a mnemonic.
    ASSERT_TRUE(upsertAndWait(f.vault, vaultItem(QStringLiteral("A&B"), VaultKind::password), QString()).done);
    menu = TerminalContextMenu::build(f.state, local, nullptr);
    // The earlier pointer belonged to the menu just replaced, so the submenu has to be fetched
    // again.
    passwords = entry(*menu, QStringLiteral("Type Password from Vault"))->menu();
    ASSERT_NE(passwords, nullptr);
    // In Qt menu text "&&" displays one literal ampersand, while a single one in "A&B" would turn
    // B into a shortcut letter.
    const QAction* ampersand = entry(*passwords, QStringLiteral("A&&B"));
    ASSERT_NE(ampersand, nullptr) << entries(*passwords).join(u'|').toStdString();
    EXPECT_TRUE(QKeySequence::mnemonic(ampersand->text()).isEmpty());
}

TEST(TerminalContextMenu, ClipboardSelectionAndClearReachTheShell)
{
    MainWindowFixture f;
    const auto local = f.openLocal();
    TerminalView* view = TerminalViewRegistry::view(local->id());
    // The shell does the sum, so the echoed command line shows "marker-$((1+1))" and only real
    // output can contain "marker-2" followed by a line end. The pasted command further down uses
    // the same trick with 40+2.
    local->runCommand(QStringLiteral("echo marker-$((1+1))"));
    ASSERT_TRUE(waitFor([&] { return screenText(*local).contains(QStringLiteral("marker-2\n")); }));

    // Select All and Copy put the terminal's text on the clipboard.
    auto menu = TerminalContextMenu::build(f.state, local, nullptr);
    // Has to come before Copy, which needs a selection to take text from.
    entry(*menu, QStringLiteral("Select All"))->trigger();
    entry(*menu, QStringLiteral("Copy"))->trigger();
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text().contains(QStringLiteral("marker-2")); }));

    // Asking about the selection reads the terminal's selection, never the
    // clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("clipboard-only"));
    QAction* ask = entry(*menu, QStringLiteral("Ask Vorel about selection"));
    ask->trigger();
    EXPECT_TRUE(local->assistantInput().contains(QStringLiteral("marker-2")));
    EXPECT_FALSE(local->assistantInput().contains(QStringLiteral("clipboard-only")));

    // Paste types the clipboard into the shell.
    QGuiApplication::clipboard()->setText(QStringLiteral("echo pasted-$((40+2))"));
    entry(*menu, QStringLiteral("Paste"))->trigger();
    // The pasted text has no line end, so the command runs only once this carriage return is sent.
    view->send("\r", SendOrigin::user);
    EXPECT_TRUE(waitFor([&] { return screenText(*local).contains(QStringLiteral("pasted-42\n")); }));

    // Clear sends Ctrl-L: a program reading the terminal receives it.
    local->runCommand(QStringLiteral("cat -v"));
    // Gives cat time to start. If the shell were still reading the keyboard, its own line editing
    // could consume the Ctrl-L and no "^L" would be printed.
    QTest::qWait(100);
    entry(*menu, QStringLiteral("Clear"))->trigger();
    // The terminal hands cat its input by whole lines, so the control character reaches it only
    // after Return.
    view->send("\r", SendOrigin::user);
    EXPECT_TRUE(waitFor([&] { return screenText(*local).contains(QStringLiteral("^L")); }));
    // Ctrl-C ends cat, which would otherwise go on waiting for input.
    view->send("\x03", SendOrigin::user);
}

TEST(TerminalContextMenu, ClearOnASerialSessionWritesOneFormFeed)
{
    SocatPtyPair pair;
    // Non-blocking, so each read in the polling loop returns at once when nothing has arrived.
    // O_NOCTTY keeps the device from becoming the test process's controlling terminal.
    const int far = ::open(pair.secondPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(far, 0);
    MainWindowFixture f;
    SSHConnection console = savedRecord(QStringLiteral("console"), ConnectionProtocol::serial);
    SerialSettings settings;
    settings.device = QString::fromStdString(pair.firstPath());
    console.serial = settings;
    f.state.openSerial(console);
    const auto serial = f.state.sessions().back();
    ASSERT_TRUE(serial->state().is(SSHConnectionState::Case::connected));

    // Clear is the last action. The temporary menu lives until the end of this statement, long
    // enough for the trigger.
    TerminalContextMenu::build(f.state, serial, nullptr)->actions().constLast()->trigger();
    QByteArray received;
    EXPECT_TRUE(waitFor([&] {
        char buffer[64];
        const ssize_t n = ::read(far, buffer, sizeof buffer);
        if (n > 0) received.append(buffer, n);
        return !received.isEmpty();
    }));
    // The loop stops at the first bytes received. This pause and the second read catch a late
    // extra byte, so the comparison proves that exactly one form feed was sent.
    QTest::qWait(50);
    char buffer[64];
    const ssize_t more = ::read(far, buffer, sizeof buffer);
    if (more > 0) received.append(buffer, more);
    EXPECT_EQ(received, QByteArray("\x0c"));
    ::close(far);
}

TEST(TerminalContextMenu, SecondaryClickOpensItUnlessTheProgramTakesTheMouse)
{
    MainWindowFixture f;
    const auto local = f.openLocal();
    TerminalView* view = TerminalViewRegistry::view(local->id());
    auto openMenus = [] {
        int count = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            count += top->objectName() == QStringLiteral("TerminalContextMenu") && top->isVisible();
        return count;
    };
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), view->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(view, &click);
    EXPECT_TRUE(waitFor([&] { return openMenus() == 1; }));
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(top)) menu->close();
    }
    // Runs pending deleteLater() calls now, so a closed menu awaiting deletion is gone before the
    // next click.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A program that asked for the mouse gets the click; Shift brings the menu back.
    local->runCommand(QStringLiteral("printf '\\033[?1000h'"));
    // The mode changes only once the engine has parsed the program's output, so a click sent
    // earlier would still open the menu.
    ASSERT_TRUE(waitFor([&] {
        view->processPendingOutput();
        return view->engine().mouseMode() != TerminalEngine::MouseMode::off;
    }));
    QContextMenuEvent taken(QContextMenuEvent::Mouse, QPoint(20, 20), view->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(view, &taken);
    // Absence cannot be waited for, so a menu that opened by mistake gets a moment to appear
    // before the count.
    QTest::qWait(20);
    EXPECT_EQ(openMenus(), 0);
    QContextMenuEvent shifted(QContextMenuEvent::Mouse, QPoint(20, 20), view->mapToGlobal(QPoint(20, 20)),
                              Qt::ShiftModifier);
    QApplication::sendEvent(view, &shifted);
    EXPECT_TRUE(waitFor([&] { return openMenus() == 1; }));
}

} // namespace
} // namespace vorel::test
