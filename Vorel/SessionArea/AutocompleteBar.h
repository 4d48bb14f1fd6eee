#pragma once

#include <QFrame>
#include <QMetaObject>
#include <QStringList>

#include <memory>

class QHBoxLayout;
class QPushButton;

namespace vorel {

class HistoryStore;
class TerminalSession;

// The row of completions under the selected session's terminal while a
// command line is being typed: commands from the same connection's history,
// then common ones. Clicking one completes the line without running it.
// Absent, taking no room, when there is nothing to offer.
class AutocompleteBar : public QFrame {
    Q_OBJECT

public:
    explicit AutocompleteBar(HistoryStore* history, QWidget* parent = nullptr);

    // The session whose line is completed; null for none (and for remote desktops).
    void setSession(const std::shared_ptr<TerminalSession>& session);
    QStringList shownSuggestions() const { return m_shown; }
    QList<QPushButton*> buttons() const;

private:
    void refresh();

    HistoryStore* m_history;
    std::weak_ptr<TerminalSession> m_session;
    QMetaObject::Connection m_sessionConnection;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QStringList m_shown;
};

} // namespace vorel
