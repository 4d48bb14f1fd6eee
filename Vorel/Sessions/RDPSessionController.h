#pragma once

#include "Core/ConnectionSecrets.h"
#include "Core/SSHConnection.h"
#include "RemoteDesktop/RDPConnectRequest.h"
#include "SSH/SSHConnectionState.h"
#include "Sessions/Clock.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace vorel {

class RDPFrameStore;
class RDPSecretsSource;

// The RDP side of a terminal session: asks for credentials when needed,
// builds the connect request from the saved connection, starts the
// session's frame store, follows its outcome and reconnects after a drop
// (attempt n waits min(3n, 15) s, at most ten attempts). Main thread.
class RDPSessionController : public QObject {
    Q_OBJECT

public:
    RDPSessionController(SSHConnection connection, RDPFrameStore& store, RDPSecretsSource& secrets,
        Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~RDPSessionController() override;

    const SSHConnectionState& state() const { return state_; }
    bool needsCredentials() const { return needsCredentials_; }
    // The sign-in sheet writes false on Cancel.
    void setNeedsCredentials(bool needs);
    std::pair<int, int> lastSize() const { return lastSize_; }
    bool started() const { return started_; }
    // The password stored for the connection, read when credentials were
    // last asked for: the sign-in sheet starts with it.
    const QString& savedPassword() const { return savedPassword_; }
    int reconnectAttempts() const { return reconnectAttempts_; }
    // The scale passed to the engine: the main screen's backing factor x 100.
    void setDesktopScale(quint32 percent) { desktopScale_ = percent; }

    void startRDP(int width, int height);
    void submitCredentials(const QString& user, const QString& password, bool save);
    // The session ends (tab closed): stops the store, cancels a pending retry.
    void disconnect();

    // The store's outcomes.
    void handleConnected();
    void handleFailed(const QString& message);
    void handleDropped();
    void handleClosedByUser();
    void handleEndedByServer(const QString& sentence);

    // The application closes the session's tab (signed out).
    std::function<void()> onCloseRequested;

    // Pure rules, public for the tables that check them.
    struct UserAndDomain {
        QString user;
        std::optional<QString> domain;
        bool operator==(const UserAndDomain&) const = default;
    };
    static UserAndDomain splitDomain(const QString& user, const std::optional<QString>& domain);
    static std::pair<quint32, quint32> connectSize(int width, int height, const std::optional<RDPSettings>& settings);
    // The folders shared: only with sharing on, and never a read-only one
    // (FreeRDP's drives are always writable); those are returned apart.
    struct Folders {
        QList<RDPSharedFolder> shared;
        QStringList readOnlyNames;
    };
    static Folders sharedFolders(const std::optional<RDPSettings>& settings);
    static RDPConnectRequest buildRequest(const SSHConnection& connection, const ConnectionSecrets& secrets,
        const std::optional<QString>& pendingUser, const std::optional<QString>& pendingPassword, int width,
        int height, quint32 desktopScale);
    // Seconds before reconnect attempt n (1-based).
    static int reconnectDelaySeconds(int attempt);

Q_SIGNALS:
    void stateChanged();
    void needsCredentialsChanged();
    // A sentence for a toast.
    void notice(const QString& text);

private:
    void continueStart(const ConnectionSecrets& secrets);
    void setState(const SSHConnectionState& state);
    void retry();

    SSHConnection connection_;
    RDPFrameStore& store_;
    RDPSecretsSource& secrets_;
    Clock& clock_;
    SSHConnectionState state_;
    bool needsCredentials_ = false;
    std::pair<int, int> lastSize_{0, 0};
    bool started_ = false;
    bool resolving_ = false;
    int reconnectAttempts_ = 0;
    std::optional<QString> pendingUser_;
    std::optional<QString> pendingPassword_;
    quint32 desktopScale_ = 100;
    // Bumped whenever a scheduled retry must no longer run.
    quint64 generation_ = 0;
    QStringList readOnlyFolders_;
    QString savedPassword_;
};

} // namespace vorel
