/*
 * Takes one RDP session from reading its secrets through connecting to its end or its reconnects.
 * startRDP() resolves the secrets, and continueStart() then either asks for credentials and stops,
 * or hands a request to the frame store, whose callbacks drive the state from there.
 * submitCredentials() and retry() both enter again through startRDP() with the last size. started_
 * and resolving_ keep a second start from overlapping the first, and generation_ tells a waiting
 * retry whether it is still wanted.
 */
#include "Sessions/RDPSessionController.h"

#include "Core/TrimmedSpacesAndTabs.h"
#include "RemoteDesktop/RDPFrameStore.h"
#include "Sessions/RDPSecretsSource.h"

#include <algorithm>

namespace vorel {

RDPSessionController::RDPSessionController(SSHConnection connection, RDPFrameStore& store,
    RDPSecretsSource& secrets, Clock& clock, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), store_(store), secrets_(secrets), clock_(clock)
{
}

RDPSessionController::~RDPSessionController()
{
    // The store is only referenced and may live on, so it must not keep callbacks into this
    // object.
    store_.onConnected = nullptr;
    store_.onFailed = nullptr;
    store_.onDropped = nullptr;
    store_.onClosedByUser = nullptr;
    store_.onEndedByServer = nullptr;
}

void RDPSessionController::setState(const SSHConnectionState& state)
{
    if (state_ == state) return;
    state_ = state;
    Q_EMIT stateChanged();
}

void RDPSessionController::setNeedsCredentials(bool needs)
{
    if (needsCredentials_ == needs) return;
    needsCredentials_ = needs;
    Q_EMIT needsCredentialsChanged();
}

// A domain that is filled in wins, and the user name then stays as typed, backslash included.
// Otherwise "CORP\admin" gives the user "admin" and the domain "CORP", and a plain "admin" gives
// no domain.
RDPSessionController::UserAndDomain RDPSessionController::splitDomain(const QString& user,
    const std::optional<QString>& domain)
{
    const QString trimmed = domain ? trimmedSpacesAndTabs(*domain) : QString();
    if (!trimmed.isEmpty()) return {user, trimmed};
    const qsizetype slash = user.indexOf(u'\\');
    if (slash >= 0) return {user.mid(slash + 1), user.left(slash)};
    return {user, std::nullopt};
}

std::pair<quint32, quint32> RDPSessionController::connectSize(int width, int height,
    const std::optional<RDPSettings>& settings)
{
    const QSize fallback = pixelSize(settings ? settings->resolution : RDPResolution::defaultDisplay);
    // Each side falls back on its own: 0 by 900 takes the width of the configured resolution and
    // keeps the height of 900.
    return {quint32(width >= 1 ? width : fallback.width()), quint32(height >= 1 ? height : fallback.height())};
}

RDPSessionController::Folders RDPSessionController::sharedFolders(const std::optional<RDPSettings>& settings)
{
    Folders folders;
    if (!settings || !settings->redirectFolders) return folders;
    for (const RDPFolder& folder : settings->folders) {
        // A read-only folder is left out of the request, since sharing it would make it writable;
        // its name is kept for the notice after connecting.
        if (folder.readOnly)
            folders.readOnlyNames << folder.name;
        else
            folders.shared << RDPSharedFolder{folder.name, folder.path};
    }
    return folders;
}

// Waits 3, 6, 9, 12 and then 15 seconds for each further attempt: two minutes of waiting over the
// ten attempts allowed.
int RDPSessionController::reconnectDelaySeconds(int attempt) { return std::min(3 * attempt, 15); }

RDPConnectRequest RDPSessionController::buildRequest(const SSHConnection& connection,
    const ConnectionSecrets& secrets, const std::optional<QString>& pendingUser,
    const std::optional<QString>& pendingPassword, int width, int height, quint32 desktopScale)
{
    const std::optional<RDPSettings>& settings = connection.rdp;
    RDPConnectRequest r;
    r.host = connection.host;
    // Clamped before narrowing, as 70000 would otherwise wrap round to port 4464.
    r.port = quint16(std::clamp<qint64>(connection.port, 0, 65535));
    const UserAndDomain who = splitDomain(pendingUser.value_or(connection.username), connection.domain);
    r.user = who.user;
    r.domain = who.domain;
    // An entered password wins even when it is empty, because the optional then still holds a
    // value.
    r.password = pendingPassword.value_or(secrets.password);
    std::tie(r.width, r.height) = connectSize(width, height, settings);
    r.sharedFolders = sharedFolders(settings).shared;
    r.colorDepth = settings ? quint32(settings->colorDepth) : 32;
    r.consoleSession = settings && settings->adminSession;
    r.clipboardMode = settings ? settings->clipboardMode : RDPClipboardMode::bidirectional;
    r.redirectClipboard = r.clipboardMode != RDPClipboardMode::disabled;
    if (settings) {
        const QString gateway = trimmedSpacesAndTabs(settings->gateway);
        if (!gateway.isEmpty()) r.gatewayHost = gateway;
    }
    r.gatewayBypassLocal = !settings || settings->gatewayBypassLocal;
    r.desktopScale = desktopScale;
    if (settings && settings->startProgram && !settings->programPath.isEmpty()) {
        r.startProgram = settings->programPath;
        r.workingDirectory = settings->programWorkingDir;
    }
    if (settings && settings->runAfterLogin) r.afterLoginCommand = settings->afterLoginCommand;
    r.afterLoginDelayMs = settings ? settings->afterLoginDelayMs : 500;
    r.settings = settings;
    r.gatewayPassword = secrets.gatewayPassword;
    return r;
}

void RDPSessionController::startRDP(int width, int height)
{
    if (started_ || resolving_) return;
    lastSize_ = {width, height};
    // Set before the call, because the answer may come before resolve() returns; set afterwards,
    // it would stay true and block every later start.
    resolving_ = true;
    secrets_.resolve(connection_, this, [this](const ConnectionSecrets& secrets) {
        resolving_ = false;
        continueStart(secrets);
    });
}

void RDPSessionController::continueStart(const ConnectionSecrets& secrets)
{
    if (started_) return;
    const bool ask = (connection_.rdp && connection_.rdp->askCredentials) || secrets.password.isEmpty();
    // Once credentials were entered they serve later starts too, so a reconnect does not ask
    // again, even when the connection is set to ask. While asking, started_ stays false, which
    // lets submitCredentials() start anew.
    if (ask && !pendingPassword_) {
        savedPassword_ = secrets.password;
        setNeedsCredentials(true);
        setState(SSHConnectionState::idle());
        return;
    }
    started_ = true;
    setState(SSHConnectionState::connecting());
    QPointer<RDPSessionController> self(this);
    store_.onConnected = [self] { if (self) self->handleConnected(); };
    store_.onFailed = [self](const QString& message) { if (self) self->handleFailed(message); };
    store_.onDropped = [self] { if (self) self->handleDropped(); };
    store_.onClosedByUser = [self] { if (self) self->handleClosedByUser(); };
    store_.onEndedByServer = [self](const QString& sentence) { if (self) self->handleEndedByServer(sentence); };
    readOnlyFolders_ = sharedFolders(connection_.rdp).readOnlyNames;
    store_.connect(buildRequest(connection_, secrets, pendingUser_, pendingPassword_, lastSize_.first,
        lastSize_.second, desktopScale_));
}

void RDPSessionController::submitCredentials(const QString& user, const QString& password, bool save)
{
    // An empty name means none was entered, so buildRequest() falls back to the connection's user
    // name.
    pendingUser_ = user.isEmpty() ? std::nullopt : std::optional<QString>(user);
    pendingPassword_ = password;
    setNeedsCredentials(false);
    if (save) secrets_.savePassword(connection_.id, password);
    // The secrets are read again, but the connect does not depend on the save having finished: the
    // pending password takes precedence.
    startRDP(lastSize_.first, lastSize_.second);
}

void RDPSessionController::disconnect()
{
    // Makes a retry that is already scheduled do nothing when its time comes.
    ++generation_;
    store_.stop();
}

void RDPSessionController::handleConnected()
{
    setState(SSHConnectionState::connected());
    // A later drop counts from attempt 1 again, with the shortest wait.
    reconnectAttempts_ = 0;
    for (const QString& name : readOnlyFolders_)
        Q_EMIT notice(tr("The folder \u201c%1\u201d is not shared: read-only sharing is not available.").arg(name));
}

void RDPSessionController::handleFailed(const QString& message)
{
    // A failure of the first connect is final, while one during a reconnect counts as another drop
    // and leads to the next attempt.
    if (reconnectAttempts_ <= 0)
        setState(SSHConnectionState::failed(message));
    else
        handleDropped();
}

void RDPSessionController::handleDropped()
{
    if (!connection_.rdp || !connection_.rdp->reconnectIfDropped) {
        setState(SSHConnectionState::disconnected(QStringLiteral("session closed")));
        reconnectAttempts_ = 0;
        return;
    }
    const int attempt = reconnectAttempts_ + 1;
    // The tenth attempt still runs; when it fails too, the count would be 11 and the session gives
    // up.
    if (attempt > 10) {
        setState(SSHConnectionState::failed(tr("Reconnect failed after several attempts")));
        reconnectAttempts_ = 0;
        return;
    }
    reconnectAttempts_ = attempt;
    setState(SSHConnectionState::connecting());
    store_.setStatusText(tr("Reconnecting\u2026"));
    // The scheduled call keeps this number and runs only while it is still current, so a newer
    // drop or a disconnect() outdates it.
    const quint64 generation = ++generation_;
    QPointer<RDPSessionController> self(this);
    clock_.schedule(std::chrono::seconds(reconnectDelaySeconds(attempt)), this, [self, generation] {
        if (self && self->generation_ == generation) self->retry();
    });
}

void RDPSessionController::retry()
{
    // Still set from the connection that dropped; without clearing it, startRDP() would return at
    // once.
    started_ = false;
    startRDP(lastSize_.first, lastSize_.second);
}

void RDPSessionController::handleClosedByUser()
{
    setState(SSHConnectionState::disconnected(QStringLiteral("signed out")));
    // Called last, so the handler finds the session already disconnected and nothing here touches
    // the object afterwards.
    if (onCloseRequested) onCloseRequested();
}

void RDPSessionController::handleEndedByServer(const QString& sentence)
{
    // An end announced by the server is not a drop: no reconnect is scheduled, even when the
    // connection asks for one after drops.
    reconnectAttempts_ = 0;
    setState(SSHConnectionState::disconnected(sentence));
}

} // namespace vorel
