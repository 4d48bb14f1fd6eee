#pragma once

#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

namespace vorel {

class AppState;
class VaultQuickPickView;
class VaultStore;

// Shows the vault quick picker while AppState's vaultQuickPick asks for it:
// as a sheet of the main window for the selected session, or of the detached
// window of the session it names (for that session; none when it is gone).
// Closing the sheet, by any way, sets vaultQuickPick back to nothing.
class VaultQuickPickPresenter : public QObject {
    Q_OBJECT

public:
    VaultQuickPickPresenter(AppState& state, VaultStore* vault, QWidget* mainWindow);
    ~VaultQuickPickPresenter() override;

    // Opens or closes the sheet to match the state.
    void follow();
    VaultQuickPickView* picker() const;
    QDialog* sheet() const;

private:
    AppState& m_state;
    VaultStore* m_vault;
    QWidget* m_mainWindow;
    QPointer<QDialog> m_sheet;
    QPointer<VaultQuickPickView> m_view;
};

} // namespace vorel
