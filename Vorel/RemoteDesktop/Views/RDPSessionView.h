#pragma once

#include "RemoteDesktop/Views/RDPCertificateAsker.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace vorel {

class AppState;
class RDPCanvas;
class RDPCredentialDialog;
class RDPFullScreenController;
class RDPStatusScreen;
class TerminalSession;

// What a tab, a grid cell or a detached window shows for a remote-desktop
// session: it starts the session at its own size, asks for credentials and
// certificate answers, and shows the live desktop with its full-screen
// button, or a status screen (with Reconnect after a failure).
class RDPSessionView : public QWidget {
    Q_OBJECT

public:
    // onInteract runs on every primary-button press in the desktop.
    RDPSessionView(AppState& state, std::shared_ptr<TerminalSession> session, std::function<void()> onInteract = {},
        QWidget* parent = nullptr);
    ~RDPSessionView() override;

    const std::shared_ptr<TerminalSession>& session() const { return session_; }
    RDPCanvas* canvas() const { return canvas_; }
    RDPStatusScreen* statusScreen() const { return status_; }
    bool showsDesktop() const;
    QToolButton* fullScreenButton() const { return fullScreen_; }
    QLabel* statsBadge() const { return stats_; }
    RDPCredentialDialog* credentialDialog() const;
    RDPFullScreenController* fullScreen() const { return fullScreenController_.get(); }
    const RDPCertificateAsker& certificateAsker() const { return certificates_; }

    void toggleFullScreen();
    // The size the session is started at for a view of `points` on a
    // screen of `scale`: device pixels, a side of 200 or less as 0 (the
    // connection's own resolution then decides it).
    static QSize startSize(const QSizeF& points, double scale);
    // "user@host:port", each of user and host as *** while hosts are hidden.
    static QString endpointLine(const QString& user, const QString& host, qint64 port, bool hidden);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startAtViewSize();
    void refresh();
    void credentialsNeeded();
    void reconnect();
    void placeOverlays();
    bool swapMouse() const;

    AppState& state_;
    std::shared_ptr<TerminalSession> session_;
    QStackedLayout* pages_;
    RDPStatusScreen* status_;
    QWidget* desktop_;
    RDPCanvas* canvas_;
    QToolButton* fullScreen_;
    QLabel* stats_ = nullptr;
    QPointer<RDPCredentialDialog> credentials_;
    RDPCertificateAsker certificates_{this};
    std::unique_ptr<RDPFullScreenController> fullScreenController_;
    // What was typed in the sign-in sheet, shown again if it asks again.
    QString typedUser_;
    QString typedPassword_;
    bool typedSave_ = true;
};

} // namespace vorel
