#pragma once

#include <memory>

class QWidget;

namespace vorel {

class HistoryPanelView;
class HistoryStore;
class TerminalSession;

// The history panel as the main window and a detached window both show it:
// a thin vertical divider, then the panel at its fixed width.
struct HistoryPanelBlock {
    QWidget* block;
    HistoryPanelView* panel;
};
HistoryPanelBlock makeHistoryPanelBlock(HistoryStore& history, int width, QWidget* parent);

// Points the panel at `session`: its commands, under its title.
void showSessionInHistory(HistoryPanelView& panel, const std::shared_ptr<TerminalSession>& session);

} // namespace vorel
