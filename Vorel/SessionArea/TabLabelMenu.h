#pragma once

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace vorel {

class ConnectionStore;
class TerminalSession;

// The label menu of a tab chip or grid cell header: rename, colour and reset.
// It writes only the session's own label, except "Set as Default for This
// Connection", which stores the connection's colour.
namespace TabLabelMenu {

// Adds the entries to `menu`; `onRename` opens the owner's rename dialog.
void populate(QMenu& menu, const std::shared_ptr<TerminalSession>& session, ConnectionStore* connections,
    std::function<void()> onRename);

} // namespace TabLabelMenu
} // namespace vorel
