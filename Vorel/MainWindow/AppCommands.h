#pragma once

#include "MainWindow/MenuCommand.h"
#include "MainWindow/MenuFeatures.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorel {

class AppState;
class TerminalSession;
class VaultStore;

// What a window's menus act on.
struct CommandContext {
    AppState* state = nullptr;
    VaultStore* vault = nullptr;
    // The session the window's session commands act on: the main window's
    // selected session, or a detached window's own.
    std::function<std::shared_ptr<TerminalSession>()> session;
    // Set in a detached session's window: its session.
    std::optional<QUuid> detachedSessionId;
    // Opens a single window by its identifier ("shortcuts").
    std::function<void(const QString& identifier)> openWindow;
    MenuFeatures features;
};

// The application's menu commands, as one table: every menu item and every
// window-wide key the menus do not show (tabs by number, Alt as Meta).
// Each command only changes the central state or calls one of its
// operations; the windows react to those changes.
namespace AppCommands {

QList<MenuCommand> table(const CommandContext& context);

// Hands an edit command ("cut", "copy", "paste", "selectAll") to the widget
// that has the keyboard, when it has one of that name; Qt has no responder
// chain, so the focused widget is asked directly.
void sendToFocus(const char* method);

// The text size "Actual Size" restores.
inline constexpr double actualFontSize = 13;

} // namespace AppCommands
} // namespace vorel
