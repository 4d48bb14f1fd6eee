#pragma once

#include "Vault/Views/VaultBrowserView.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

class QDialog;
class QStackedWidget;
class QWidget;

namespace vorel {

class AppState;
class ConnectionStore;
class VaultStore;

// The main window's vault screens. While the sidebar shows the vault, the
// vault browser covers the detail area (the sessions keep running below it);
// it is made anew each time the vault tab is shown. While the central state
// holds an editor request, the entry editor is open as a sheet, one per
// request; closing it clears the request.
class VaultScreens : public QObject {
    Q_OBJECT

public:
    // `content` shows `detail` as its first page; the screens add theirs.
    VaultScreens(QWidget& window, AppState& state, VaultStore& vault, ConnectionStore& connections,
                 QStackedWidget& content);
    ~VaultScreens() override;

    VaultBrowserView* browser() const { return m_browser; }
    QDialog* editorSheet() const { return m_editor; }

    // Called for every change of the central state that the window may show.
    void stateChanged(int field);

private:
    void presentBrowser();
    void presentEditor();

    QWidget& m_window;
    AppState& m_state;
    VaultStore& m_vault;
    ConnectionStore& m_connections;
    QStackedWidget& m_content;
    QPointer<VaultBrowserView> m_browser;
    QPointer<QDialog> m_editor;
    QUuid m_editorRequestId;
};

} // namespace vorel
