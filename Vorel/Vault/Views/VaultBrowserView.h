#pragma once

#include "State/AppState.h"
#include "Vault/VaultItem.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vorel {

class ConnectionStore;
class VaultCardView;
class VaultInspectorView;
class VaultSelection;
class VaultStore;
class VaultUsageSummary;

// The main window's content while the sidebar shows the vault: the entries
// of the current scope that match the search, as cards, under a header with
// the scope's title and count, the search field, the usage summary and the
// buttons that start new entries; the selected entry's inspector on the
// right. Scope, single selection and search live in the central state, so
// the vault sidebar and the cards steer the browser through it; the browser
// owns only the multiple selection, empty whenever it is made.
class VaultBrowserView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const VaultItem&)> onEdit; // open the editor for the entry
        std::function<void(const QString&)> onNew;    // open the editor for a new entry in the group
    };
    static constexpr int inspectorWidth = 340;
    // Cards are made as the list is scrolled, this many at a time.
    static constexpr int cardBatch = 150;

    // The stores and the state outlive the browser.
    VaultBrowserView(VaultStore& vault, AppState& state, ConnectionStore& connections, Actions actions,
                     QWidget* parent = nullptr);
    ~VaultBrowserView() override;

    QList<VaultItem> filteredItems() const;
    QString scopeTitle() const;
    QString targetGroup() const;
    void newEntryInCurrentGroup();
    void newEntry(VaultKind kind);
    void showScope(const AppState::VaultScope& scope);
    // The menu of the list's empty space. The caller owns it.
    std::unique_ptr<QMenu> backgroundMenu();

    VaultSelection& selection() const { return *m_selection; }
    // The cards made so far, in list order: the first cardBatch entries,
    // and more as the list is scrolled to its end.
    QList<VaultCardView*> cards() const;
    // Makes the next batch of cards, as scrolling to the end does.
    void showMoreCards();
    VaultCardView* card(const QUuid& id) const { return m_cards.value(id); }
    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QToolButton* extensionButton() const { return m_extension; }
    QToolButton* newEntryButton() const { return m_newEntry; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* clearSearchButton() const { return m_clearSearch; }
    VaultUsageSummary* usageSummary() const { return m_summary; }
    // The "Nothing here yet" page while it is shown, else null.
    QWidget* emptyState() const;
    QWidget* listArea() const;
    // The selected entry's inspector while it is shown, else null.
    VaultInspectorView* inspector() const;

private:
    QWidget* buildHeader();
    QWidget* buildEmptyState();
    void refreshList();
    void refreshSummary();
    void refreshInspector();
    void followSearch();

    VaultStore& m_vault;
    AppState& m_state;
    ConnectionStore& m_connections;
    Actions m_actions;
    VaultSelection* m_selection = nullptr;

    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_extension = nullptr;
    QToolButton* m_newEntry = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clearSearch = nullptr;
    VaultUsageSummary* m_summary = nullptr;
    QStackedWidget* m_pages = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_listContent = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_inspectorColumn = nullptr;
    QPointer<VaultInspectorView> m_inspector;
    QHash<QUuid, VaultCardView*> m_cards;
    qsizetype m_cardLimit = cardBatch;
    qsizetype m_listed = 0;
};

} // namespace vorel
