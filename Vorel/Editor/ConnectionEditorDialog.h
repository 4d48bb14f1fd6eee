#pragma once

#include "Core/SSHConnection.h"
#include "Editor/ConnectionEditorError.h"
#include "Editor/EditorTab.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <utility>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTimer;

namespace vorel {

class ConnectionEditorModel;
class KeyringWorker;
class EditorPage;
class ConnectionStore;
class VaultStore;

// The sheet in which one saved connection of any kind is created or edited,
// with one page widget per tab (Editor/Pages/) over ConnectionEditorModel.
// Open it with open() (it is window-modal to its parent). Save stores the
// record with its secrets and icon, emits saved() and accepts;
// Cancel or Escape rejects and stores nothing. When the keyring refuses a
// secret the dialog stays open and says so. Create it with new and set
// Qt::WA_DeleteOnClose, or keep it as long as it is shown.
class ConnectionEditorDialog : public QDialog {
    Q_OBJECT
public:
    // Without a record it creates a new connection, in `group` when given
    // (a group given with a record is ignored). With a keyring worker (which
    // outlives the dialog) the editor's keyring calls run off the main thread.
    ConnectionEditorDialog(ConnectionStore& connections, VaultStore& vault, std::optional<SSHConnection> existing,
                           QWidget* parent = nullptr, std::optional<QString> group = std::nullopt,
                           KeyringWorker* keyring = nullptr);
    ~ConnectionEditorDialog() override;

    // The working state the widgets show, for the code that opens the dialog.
    ConnectionEditorModel& model() const { return *m_model; }
    EditorTab currentTab() const;
    void selectTab(EditorTab tab);

Q_SIGNALS:
    // The record as stored, after a successful save.
    void saved(const SSHConnection& connection);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void saveFinished(const std::optional<ConnectionEditorError>& error, const SSHConnection& record);
    KeyringWorker* m_keyring = nullptr;
    void rebuildTabs();
    void redraw();
    void save();

    ConnectionEditorModel* m_model;
    // The tabs' pages, in the order of the tabs' values.
    std::vector<EditorPage*> m_pageWidgets;
    QLabel* m_title = nullptr;
    QTabBar* m_tabBar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_saveError = nullptr;
    QPushButton* m_saveButton = nullptr;
    QTimer* m_deviceScan = nullptr;
    QList<EditorTab> m_shownTabs;
    bool m_redrawing = false;
};

} // namespace vorel
