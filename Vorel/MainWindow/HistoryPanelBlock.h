#pragma once

class QWidget;

namespace vorel {

class HistoryPanelView;
class HistoryStore;

// The history panel as the main window and a detached window both show it:
// a thin vertical divider, then the panel at its fixed width.
struct HistoryPanelBlock {
    QWidget* block;
    HistoryPanelView* panel;
};
HistoryPanelBlock makeHistoryPanelBlock(HistoryStore& history, int width, QWidget* parent);

} // namespace vorel
