#pragma once

#include "Assistant/HistoryEntry.h"

#include <QWidget>

#include <functional>

class QPlainTextEdit;
class QVBoxLayout;
class QToolButton;

namespace vorel {

class ClampedLabel;

// One command of the history panel: the command, its connection and time,
// a red dot when it failed, copy and run-again buttons, its output on
// demand, and a context menu. Commands and output are shown as plain text.
class HistoryRowView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> run;
        std::function<void()> remove; // none: the menu offers no "Delete"
    };

    HistoryRowView(const HistoryEntry& entry, bool canRun, Actions actions, QWidget* parent = nullptr);

    const HistoryEntry& entry() const { return m_entry; }
    QToolButton* runButton() const { return m_runButton; }
    QToolButton* copyButton() const { return m_copyButton; }
    const ClampedLabel* commandLabel() const { return m_command; }
    // The context menu's actions, by their texts, in order.
    QStringList menuTexts() const;
    void triggerMenu(const QString& text);
    void setShowingOutput(bool showing);
    bool showingOutput() const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static void copy(const QString& text);
    void setHovering(bool hovering);
    void buildOutputArea();

    HistoryEntry m_entry;
    Actions m_actions;
    ClampedLabel* m_command = nullptr;
    QToolButton* m_runButton = nullptr;
    QToolButton* m_copyButton = nullptr;
    QToolButton* m_outputToggle = nullptr;
    QWidget* m_outputArea = nullptr; // made when the output is first shown
    QVBoxLayout* m_column = nullptr;
    bool m_hovering = false;
};

} // namespace vorel
