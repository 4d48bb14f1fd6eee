#pragma once

#include "Assistant/AIChatModel.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vorel {

class LazyColumn;
class PlanRows;
class ReplyLines;

// One turn of the conversation: the request, then its error, its planned
// commands with their Run buttons, or its reply. Long plans and replies are
// lazy columns, so only what is in view or near it has widgets. Showing the
// turn again redoes only what changed: a streamed reply adds its new lines.
class TurnBlockView : public QWidget {
    Q_OBJECT

public:
    struct Context {
        bool remoteDesktop = false;
        bool canRun = false;
        bool operator==(const Context&) const = default;
    };

    TurnBlockView(const AIChatModel::Turn& turn, QScrollArea& scrollArea, QWidget* parent = nullptr);
    ~TurnBlockView() override;

    const QUuid& turnId() const { return m_id; }
    // Shows the turn as it is now; true when what it shows changed.
    bool showTurn(const AIChatModel::Turn& turn, const Context& context);

Q_SIGNALS:
    void runRequested(const PlannedCommand& command, const QString& prompt);
    void runAllRequested(const QUuid& turnId);

private:
    enum class Content { nothing, error, plan, reply, markdown };
    static Content contentOf(const AIChatModel::Turn& turn, const Context& context);
    void clearContent();
    void showPlan(const AIChatModel::Turn& turn);
    void showReply(const QString& rawReply);
    void showMarkdown(const QString& rawReply);
    void setCanRun(bool canRun);

    QUuid m_id;
    QScrollArea& m_scrollArea;
    QVBoxLayout* m_column = nullptr;
    Content m_content = Content::nothing;
    Context m_context;
    QWidget* m_body = nullptr;       // the content's widget, when there is one
    QLabel* m_error = nullptr;
    QLabel* m_markdown = nullptr;
    QPushButton* m_runAll = nullptr;
    LazyColumn* m_lazy = nullptr;
    qsizetype m_shownReply = 0;
    std::unique_ptr<PlanRows> m_plan;
    std::unique_ptr<ReplyLines> m_reply;
};

} // namespace vorel
