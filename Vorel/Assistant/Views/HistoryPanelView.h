#pragma once

#include "Assistant/AssistantTarget.h"
#include "Assistant/HistoryEntry.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vorel {

class ArchiveSearch;
class HistoryRowView;
class HistoryStore;

// The history side panel: live commands of the current session or of all,
// a search over the live list and the archive, and each command's actions.
class HistoryPanelView : public QWidget {
    Q_OBJECT

public:
    // The session whose commands the scope shows and where "Run again" types.
    struct CurrentSession {
        std::weak_ptr<AssistantTarget> session;
        std::optional<QUuid> connectionId;
        QString title;
    };

    explicit HistoryPanelView(HistoryStore& store, QWidget* parent = nullptr);
    ~HistoryPanelView() override;

    void setCurrentSession(const std::optional<CurrentSession>& current);

    // For tests and hosts: what is shown.
    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* thisScopeButton() const { return m_thisScope; }
    QToolButton* allScopeButton() const { return m_allScope; }
    QList<HistoryRowView*> liveRows() const { return m_liveRows; }
    // The scrolling list the rows are in.
    QScrollArea* listArea() const { return m_scroll; }
    QList<HistoryRowView*> archiveRows() const { return m_archiveRows; }
    QString emptyText() const;
    bool archiveHeadingShown() const;

private:
    void rebuild();
    void restartArchiveSearch();
    QList<HistoryEntry> visibleEntries() const;
    bool canRun() const;
    void runAgain(const QString& command);

    HistoryStore& m_store;
    std::optional<CurrentSession> m_current;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QToolButton* m_thisScope = nullptr;
    QToolButton* m_allScope = nullptr;
    QButtonGroup* m_scope = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_archiveHeading = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<HistoryRowView*> m_liveRows;
    QList<HistoryRowView*> m_archiveRows;
    QList<HistoryEntry> m_archiveMatches;
    QPointer<ArchiveSearch> m_archiveSearch;
};

} // namespace vorel
