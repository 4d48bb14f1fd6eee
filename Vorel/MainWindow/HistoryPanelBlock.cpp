/*
 * Builds the divider and history panel as one widget and points a panel at a terminal session.
 * Deleting the block also deletes its panel, so both returned pointers end together.
 */
#include "MainWindow/HistoryPanelBlock.h"

#include "Assistant/Views/HistoryPanelView.h"
#include "Sessions/TerminalSession.h"

#include <QFrame>
#include <QHBoxLayout>

namespace vorel {

HistoryPanelBlock makeHistoryPanelBlock(HistoryStore& history, int width, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* layout = new QHBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* divider = new QFrame(block);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);
    auto* panel = new HistoryPanelView(history, block);
    panel->setFixedWidth(width);
    layout->addWidget(panel);
    return {block, panel};
}

void showSessionInHistory(HistoryPanelView& panel, const std::shared_ptr<TerminalSession>& session)
{
    HistoryPanelView::CurrentSession current;
    // Shares ownership with `session`, which must not be null: it is dereferenced here without a
    // check. A local shell leaves connectionId at its default.
    current.session = std::shared_ptr<AssistantTarget>(session, static_cast<AssistantTarget*>(session.get()));
    if (session->kind() != TerminalSession::Kind::local) current.connectionId = session->connection().id;
    current.title = session->displayTitle();
    panel.setCurrentSession(current);
}

} // namespace vorel
