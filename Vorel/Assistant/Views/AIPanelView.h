#pragma once

#include "Assistant/AIChatModel.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;

class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vorel {

class TurnBlockView;

// The assistant's side panel for one conversation: the header with the
// owning session, the turns with their planned commands and Run buttons, the
// auto-run switch and the input. Everything it runs goes into the
// conversation's own session. Commands, outputs and replies are plain text;
// a remote-desktop reply is Markdown shown without HTML, with http and
// https links only.
class AIPanelView : public QWidget {
    Q_OBJECT

public:
    explicit AIPanelView(AIChatModel& model, QWidget* parent = nullptr);

    // For hosts and tests.
    QPlainTextEdit* inputField() const { return m_input; }
    QToolButton* sendButton() const { return m_send; }
    QToolButton* clearButton() const { return m_clear; }
    QCheckBox* autoRunSwitch() const { return m_autoRun; }
    QLabel* subtitle() const { return m_subtitle; }
    QLabel* autoRunNote() const { return m_note; }
    QWidget* autoRunBar() const { return m_autoRunBar; }
    QWidget* conversation() const { return m_conversation; }
    // The confirmation of a dangerous command while it is open.
    QMessageBox* confirmation() const { return m_confirmation; }

    // Keeps only http and https links of rendered Markdown.
    static QString markdownReplyHtml(const QString& markdown);

Q_SIGNALS:
    void closeRequested();

private:
    void refresh();
    void syncConversation();
    void runOrConfirm(const PlannedCommand& command, const QString& prompt);
    void scheduleSync();
    void scrollToBottom();

    AIChatModel& m_model;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_clear = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_conversation = nullptr;
    QVBoxLayout* m_turns = nullptr;
    QWidget* m_autoRunBar = nullptr;
    QCheckBox* m_autoRun = nullptr;
    QLabel* m_autoRunOn = nullptr;
    QLabel* m_note = nullptr;
    QPlainTextEdit* m_input = nullptr;
    QToolButton* m_send = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_thinking = nullptr;
    std::vector<TurnBlockView*> m_blocks; // in the order of the turns
    QPointer<QMessageBox> m_confirmation;
    QTimer m_syncTimer;
    QElapsedTimer m_lastSync;
    bool m_atBottom = true;
};

} // namespace vorel
