#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace vorel {

class AIChatModel;
class AIPanelView;

// The assistant panel's place as the main window and a detached window both
// show it: a resize handle on its left edge (dragging it left widens the
// panel), then the panel at the width asked for, kept within
// minimumWidth..maximumWidth.
class AssistantPanelSlot : public QWidget {
    Q_OBJECT

public:
    static constexpr double minimumWidth = 320;
    static constexpr double maximumWidth = 760;

    explicit AssistantPanelSlot(double width, QWidget* parent = nullptr);

    double panelWidth() const { return m_width; }
    void setPanelWidth(double width);
    // A new panel over `model` at the width, right of the handle; it becomes
    // `panel()`. An earlier panel is left to its owner.
    AIPanelView* addPanel(AIChatModel& model);
    // The panel added last while it exists, else null.
    AIPanelView* panel() const;

private:
    QHBoxLayout* m_layout = nullptr;
    QPointer<AIPanelView> m_panel;
    double m_width;
};

} // namespace vorel
