#pragma once

#include "Vault/VaultItem.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace vorel {

class TerminalSession;
class VaultStore;

// The small keyboard-driven panel behind "Paste from Vault…": finds one
// password or API key and types its secret into the session it was opened
// for (Return), or copies it (Ctrl+Return, and Return when there is no
// session to type into). It closes itself before the reveal starts; the
// session is held weakly, so a tab closed while the user authenticates
// receives nothing.
class VaultQuickPickView : public QFrame {
    Q_OBJECT

public:
    static constexpr int recentLimit = 20;

    // The store outlives the view. `session` may be null; `hideHostsFlag`
    // hides subtitles as the sidebar's switch does.
    VaultQuickPickView(VaultStore& vault, const std::shared_ptr<TerminalSession>& session, bool hideHostsFlag,
                       QWidget* parent = nullptr);
    ~VaultQuickPickView() override;

    // The rows for a query: passwords and API keys only; with an empty query
    // (spaces and tabs trimmed) the 20 used most recently; otherwise every
    // entry whose name, user name or address holds the query, in store order.
    static QList<VaultItem> results(const QList<VaultItem>& items, const QString& query);
    QList<VaultItem> results() const;

    void typeSelection(int index);
    void copySelection(int index);
    void moveUp();
    void moveDown();

    int highlighted() const { return m_highlighted; }
    QLineEdit* searchField() const { return m_search; }
    // The row widgets as shown, for tests.
    QList<QWidget*> rowWidgets() const { return m_rows; }
    QLabel* emptyLabel() const { return m_empty; }

Q_SIGNALS:
    // The picker is done (Escape, a choice, or a click): the host closes it.
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildRows();
    void paintHighlight();
    bool subtitlesHidden() const;
    bool handleKey(QKeyEvent* event);

    VaultStore& m_vault;
    std::weak_ptr<TerminalSession> m_session;
    bool m_hideHostsFlag = false;
    int m_highlighted = 0;
    bool m_done = false;
    QLineEdit* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_empty = nullptr;
    QList<QWidget*> m_rows;
};

} // namespace vorel
