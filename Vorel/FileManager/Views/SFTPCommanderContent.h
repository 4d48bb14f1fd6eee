#pragma once

#include "FileManager/LocalItem.h"
#include "FileManager/Views/CommanderEntry.h"
#include "SFTP/SFTPItem.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vorel {

class CommanderPane;
class CommanderPrompt;
class ConflictSheet;
class PermissionsSheet;
class SFTPCommanderModel;
class TransfersPanel;

// The file manager over one model: connecting, failed or the two panes,
// the transfers, the status line, and every prompt of the file manager.
// Names and texts from the server are shown as plain text.
class SFTPCommanderContent : public QWidget {
    Q_OBJECT
public:
    explicit SFTPCommanderContent(SFTPCommanderModel& model, QWidget* parent = nullptr);
    ~SFTPCommanderContent() override;

    SFTPCommanderModel& model() const { return model_; }

    // The model's rows as the panes show and look them up.
    std::optional<LocalItem> selectedLocal() const;
    std::optional<SFTPItem> selectedRemote() const;
    QList<LocalItem> filteredLocal() const;
    std::vector<SFTPItem> filteredRemote() const;
    QList<CommanderEntry> localEntries() const;
    QList<CommanderEntry> remoteEntries() const;
    std::optional<LocalItem> localItemForID(const QString& id) const;
    std::optional<SFTPItem> remoteItemForID(const QString& id) const;
    QSet<QString> remoteSelectedIDs() const;

    // The table callbacks and row menus of each side.
    CommanderTableActions localTableActions();
    CommanderTableActions remoteTableActions();
    std::unique_ptr<QMenu> localRowMenu(const QString& id);
    std::unique_ptr<QMenu> remoteRowMenu(const QString& id);

    // Prompts; each opens window-modal and returns at once.
    void openGoToLocal();
    void openGoToRemote();
    void openNewFolder(bool remote);
    void openNewFile(bool remote);
    void openRename(const LocalItem& item);
    void openRename(const SFTPItem& item);
    void openPermissions(const LocalItem& item);
    void openPermissions(const SFTPItem& item);
    void openInfo(const LocalItem& item);
    void openInfo(const SFTPItem& item);
    // A save dialog, then the download without a name question.
    void downloadAs(const SFTPItem& item);

    // What is open now, for those who drive the window.
    CommanderPrompt* prompt() const;
    PermissionsSheet* permissionsSheet() const;
    ConflictSheet* conflictSheet() const;
    QWidget* saveDialog() const { return saveDialog_; }

    CommanderPane* localPane() const { return localPane_; }
    CommanderPane* remotePane() const { return remotePane_; }
    TransfersPanel* transfersPanel() const { return transfers_; }
    QLabel* statusLabel() const { return status_; }
    QWidget* statusSpinner() const { return spinner_; }
    QWidget* connectingView() const { return connecting_; }
    QWidget* failedView() const { return failed_; }
    QWidget* readyView() const { return ready_; }
    QWidget* shownStateView() const;
    QLabel* connectingLabel() const { return connectingText_; }
    QLabel* failureMessage() const { return failureText_; }
    QPushButton* retryButton() const { return retry_; }
    QToolButton* uploadButton() const { return upload_; }
    QToolButton* downloadButton() const { return download_; }
    const QString& searchLocal() const { return searchLocal_; }
    const QString& searchRemote() const { return searchRemote_; }

private:
    QWidget* buildConnecting();
    QWidget* buildFailed();
    QWidget* buildReady();
    void wirePanes();
    void refreshPhase();
    void refreshLocal();
    void refreshRemote();
    void refreshStatus();
    void refreshTransfers();
    void refreshConflict();
    void goUpLocal();
    void goUpRemote();
    CommanderPrompt* showPrompt(CommanderPrompt* prompt);
    void copyToPasteboard(const QString& text) const;
    void addSeparatorAndCreate(QMenu& menu, bool remote);

    SFTPCommanderModel& model_;
    QString searchLocal_;
    QString searchRemote_;
    // The shared name text of the four create prompts.
    QString folderName_;

    QStackedWidget* states_;
    QWidget* connecting_;
    QLabel* connectingText_;
    QWidget* failed_;
    QLabel* failureText_;
    QPushButton* retry_;
    QWidget* ready_;
    CommanderPane* localPane_ = nullptr;
    CommanderPane* remotePane_ = nullptr;
    QToolButton* upload_ = nullptr;
    QToolButton* download_ = nullptr;
    QWidget* transfersBox_;
    TransfersPanel* transfers_;
    QWidget* spinner_;
    QLabel* status_;

    QPointer<CommanderPrompt> prompt_;
    QPointer<PermissionsSheet> permissions_;
    QPointer<ConflictSheet> conflict_;
    QPointer<QWidget> saveDialog_;
};

} // namespace vorel
