/*
 * Keeps one width for the panel and its resize handle: the handle reads and writes it through
 * closures, and setPanelWidth() clamps it and applies it to the current panel.
 */
#include "MainWindow/AssistantPanelSlot.h"

#include "Assistant/Views/AIPanelView.h"
#include "MainWindow/PanelResizeHandle.h"

#include <QHBoxLayout>

#include <algorithm>

namespace vorel {

AssistantPanelSlot::AssistantPanelSlot(double width, QWidget* parent)
    : QWidget(parent)
    , m_width(std::clamp(width, minimumWidth, maximumWidth))
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(new PanelResizeHandle([this] { return m_width; },
        [this](double width) { setPanelWidth(width); }, minimumWidth, maximumWidth, this));
}

void AssistantPanelSlot::setPanelWidth(double width)
{
    // With limits of 320 and 760, a request for 900 is stored as 760. Without a panel the width is
    // just remembered for addPanel().
    m_width = std::clamp(width, minimumWidth, maximumWidth);
    if (m_panel) m_panel->setFixedWidth(int(m_width));
}

AIPanelView* AssistantPanelSlot::panel() const
{
    return m_panel;
}

AIPanelView* AssistantPanelSlot::addPanel(AIChatModel& model)
{
    m_panel = new AIPanelView(model, this);
    m_panel->setFixedWidth(int(m_width));
    m_layout->addWidget(m_panel);
    return m_panel;
}

} // namespace vorel
