#pragma once

#include "Core/SSHConnection.h"
#include "Editor/EditorTab.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <utility>
#include <optional>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QTimer;
class QVBoxLayout;

namespace vorel {

class ConnectionEditorModel;
class ConnectionStore;
class VaultStore;

// The sheet in which one saved connection of any kind is created or edited,
// tab by tab. Open it with open() (it is window-modal to its parent). Save
// stores the record with its secrets and icon, emits saved() and accepts;
// Cancel or Escape rejects and stores nothing. When the keyring refuses a
// secret the dialog stays open and says so. Create it with new and set
// Qt::WA_DeleteOnClose, or keep it as long as it is shown.
class ConnectionEditorDialog : public QDialog {
    Q_OBJECT
public:
    // Without a record it creates a new connection, in `group` when given
    // (a group given with a record is ignored).
    ConnectionEditorDialog(ConnectionStore& connections, VaultStore& vault, std::optional<SSHConnection> existing,
                           QWidget* parent = nullptr, std::optional<QString> group = std::nullopt);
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
    QWidget* buildGeneralPage();
    QWidget* buildCredentialsPage();
    QWidget* buildDisplayPage();
    QWidget* buildResourcesPage();
    QWidget* buildProgramsPage();
    QWidget* buildGatewayPage();
    QWidget* buildAdvancedPage();
    QWidget* buildOnConnectPage();
    QWidget* buildNetworkPage();
    QWidget* buildPortPage();

    // Small builders that bind a control to the model and register how it is redrawn.
    QLineEdit* addText(QFormLayout* form, const QString& objectName, const QString& label, QString& field,
                       const QString& placeholder = {});
    QCheckBox* addCheck(QBoxLayout* layout, const QString& objectName, const QString& label, bool& field);
    QLabel* addCaption(QBoxLayout* layout, const QString& text, bool error = false);
    template <typename E>
    QComboBox* addChoice(QFormLayout* form, const QString& objectName, const QString& label, E& field,
                         const std::vector<std::pair<E, QString>>& options);
    // A choice of a linked record (or none); `options` is the model's list of the current choices.
    template <typename Options>
    QComboBox* addLink(QFormLayout* form, const QString& objectName, const QString& label,
                       std::optional<QUuid>& field, Options options);
    void onRedraw(std::function<void()> redraw) { m_redraws.push_back(std::move(redraw)); }

    void rebuildTabs();
    void rebuildTunnelRows();
    void rebuildFolderRows();
    void openNewGroupAlert();
    void openKeyPanel();
    void openFolderPanel();
    void openIconPanel();
    void redraw();
    void save();

    ConnectionEditorModel* m_model;
    std::vector<std::function<void()>> m_redraws;
    QLabel* m_title = nullptr;
    QTabBar* m_tabBar = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_saveError = nullptr;
    QPushButton* m_saveButton = nullptr;
    QTimer* m_deviceScan = nullptr;
    QVBoxLayout* m_tunnelRows = nullptr;
    QList<QUuid> m_tunnelRowIds;
    QVBoxLayout* m_folderRows = nullptr;
    QList<QUuid> m_folderRowIds;
    QList<EditorTab> m_shownTabs;
    bool m_redrawing = false;
};

} // namespace vorel
