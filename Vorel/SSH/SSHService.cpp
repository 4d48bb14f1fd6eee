/*
 * Runs a terminal's SSH session on one event-loop thread and reports it to a delegate on the main
 * thread. connect() creates an attempt, whose steps lead from loading keys through a direct or
 * jump-host connection to the shell channel. Calls from the main thread reach the attempt as work
 * queued on its loop; states and output come back through a report queue, tagged with the
 * attempt's id so that those of a replaced attempt are dropped. Retiring an attempt detaches it
 * from the service at once and cancels it later on the loop, which is why the asynchronous steps
 * check live() before going on.
 */
#include "SSH/SSHService.h"

#include <atomic>

#include "Core/PasswordAttemptToken.h"
#include "Net/Channel.h"
#include "Net/ChannelHandler.h"
#include "Net/ChannelHandlerContext.h"
#include "Net/ChannelOption.h"
#include "Net/ClientBootstrap.h"
#include "Net/EventLoop.h"
#include "Net/EventLoopGroup.h"
#include "Net/ScheduledTask.h"
#include "SSH/AESCTRTransportProtection.h"
#include "SSH/ConnectionFailureMessages.h"
#include "SSH/HandshakeErrorBox.h"
#include "SSH/HandshakeErrorRecorder.h"
#include "SSH/LocalPortForwarder.h"
#include "Core/MainThread.h"
#include "Core/QueuedCall.h"
#include "SSH/PasswordCache.h"
#include "SSH/PasswordQuestions.h"
#include "SSH/SSHAuthError.h"
#include "SSH/SSHChannelDataUnwrapper.h"
#include "SSH/SSHReportQueue.h"
#include "SSH/SSHCredentialSources.h"
#include "SSH/SSHKeyError.h"
#include "SSH/SSHShellHandler.h"
#include "SSH/UserAuthDelegate.h"
#include "SSH/SSHConnectionSetup.h"
#include "SSH/SignInWatcher.h"
#include "SSH/HostKeyStore.h"
#include "WireSSH/Channels/GlobalRequest.h"
#include "WireSSH/Channels/SSHChannelRequestEvent.h"
#include "WireSSH/Channels/SSHChannelType.h"
#include "WireSSH/Channels/SSHConnectionRole.h"
#include "WireSSH/Channels/WireSSHHandler.h"
#include "WireSSH/Wire/SSHConnectionEvents.h"
#include "WireSSH/Wire/SSHSocketAddress.h"

#include <QMetaObject>
#include <QPointer>

#include <mutex>
#include <vector>

namespace vorel {

namespace {

// Used when the timer fires and the error box holds no better reason.
const char* const timedOutMessage = "The server didn't finish setting up the session in time.";

// Rethrows the stored exception to find its type: a key error brings its own sentence for the
// user, and other errors go to the general description.
std::string serviceErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SSHKeyError& e) {
        return e.localizedDescription();
    } catch (...) {
        return describeError(error);
    }
}

} // namespace

// One connection attempt. Everything in it is used on the service's loop
// only, apart from the fields set before it is first handed there.
struct SSHService::Attempt : std::enable_shared_from_this<SSHService::Attempt> {
    using Reporter = std::function<void(SSHConnectionState)>;

    // Set before the attempt reaches the loop, never changed.
    std::uint64_t id = 0;
    SSHConnectParams params;
    InteractivePasswordHandler passwordHandler; // the registry's, as it was at connect
    // Names this attempt's password question, so that the service can withdraw it when the attempt
    // ends or is replaced.
    std::uint64_t passwordToken = 0;
    std::shared_ptr<net::EventLoop> loop;
    // Both reporters are called on the loop; connect() makes them hand their data over to the main
    // thread.
    Reporter reportState;
    std::function<void(std::vector<std::uint8_t>)> reportOutput;

    // Loop-confined.
    bool cancelled = false;
    SSHConnectionState::Case state = SSHConnectionState::Case::connecting;
    // Collects the cause of a failed handshake or sign-in from the handlers and authentication
    // callbacks. The jump host and the target write to the same box.
    std::shared_ptr<HandshakeErrorBox> errorBox = std::make_shared<HandshakeErrorBox>();
    // The stream to the target: a TCP channel when connecting directly, or the tunnel channel
    // inside the jump host's connection.
    std::shared_ptr<net::Channel> channel;
    // Stays null without a jump host. It carries the tunnel, so it has to stay open as long as the
    // target connection is used.
    std::shared_ptr<net::Channel> jumpChannel;
    // The session channel with the shell. While it is null, sends and resizes are dropped.
    std::shared_ptr<net::Channel> childChannel;
    // The SSH handler talking to the target. It opens the session channel and serves the local
    // port tunnels.
    std::shared_ptr<wiressh::WireSSHHandler> handler;
    std::shared_ptr<wiressh::WireSSHHandler> jumpHandler;
    std::shared_ptr<SSHShellHandler> shell;
    std::shared_ptr<UserAuthDelegate> userAuth;
    std::optional<net::ScheduledTask> keepalive;
    std::optional<net::ScheduledTask> timeout;
    std::vector<std::shared_ptr<net::Channel>> tunnelListeners;

    bool live() const { return !cancelled; }

    // The gate for state reports: a cancelled attempt gets nothing past it, and a failed or
    // disconnected one stops its timers before the report goes out.
    void setState(SSHConnectionState newState)
    {
        if (cancelled) return;
        // The first failure says why; what fails after it (the session channel
        // of a connection the set-up timer closed, say) is only its echo.
        if (state == SSHConnectionState::Case::failed && newState.is(SSHConnectionState::Case::failed)) return;
        if (newState.is(SSHConnectionState::Case::disconnected) || newState.is(SSHConnectionState::Case::failed)) {
            stopTimers();
        }
        state = newState.value;
        reportState(std::move(newState));
    }

    void fail(const std::string& message) { setState(SSHConnectionState::failed(QString::fromStdString(message))); }

    void stopTimers()
    {
        if (keepalive) keepalive->cancel();
        keepalive.reset();
        if (timeout) timeout->cancel();
        timeout.reset();
    }

    // Ends the attempt: nothing it started reports any more.
    void cancel()
    {
        if (cancelled) return;
        // The timers go first, then the flag is set before anything is closed, because closing can
        // run callbacks that would otherwise report a disconnect or failure of an attempt the
        // service has given up.
        stopTimers();
        cancelled = true;
        for (auto& listener : tunnelListeners) listener->close(net::CloseMode::all, std::nullopt);
        tunnelListeners.clear();
        // Closes from the inside out: the session channel, the connection carrying it, then the
        // jump connection carrying both.
        for (auto* channelField : {&childChannel, &channel, &jumpChannel})
            if (*channelField) (*channelField)->close(net::CloseMode::all, std::nullopt);
        childChannel.reset();
        channel.reset();
        jumpChannel.reset();
        shell.reset();
        handler.reset();
        jumpHandler.reset();
    }

    // Passes the recorded error along with the given one, since a channel error may be just the
    // consequence of a handshake that failed earlier.
    std::string failureMessage(const std::exception_ptr& error) const { return connectFailureMessage(error, *errorBox); }

    // ---- steps ------------------------------------------------------------------------------------------

    void start()
    {
        // Armed before any other work, so the limit covers loading keys, connecting, signing in
        // and opening the session. A failure below cancels it through setState().
        armTimeout();
        std::vector<wiressh::WireSSHPrivateKey> keys;
        try {
            keys = loadPrivateKeys(params.privateKeyPEM, params.tryDefaultKeys);
        } catch (...) {
            fail(serviceErrorText(std::current_exception()));
            return;
        }
        auto configuration = targetConfiguration(std::move(keys));
        if (params.jump)
            connectViaJumpHost(std::move(configuration));
        else
            connectDirect(std::move(configuration));
    }

    UserAuthDelegate::MethodsExhausted recordMethodsExhausted() const
    {
        // Captures the box and not the attempt: the attempt owns the delegate that holds this
        // callback, so a strong reference back would keep both alive for good.
        return [box = errorBox](wiressh::WireSSHAvailableUserAuthenticationMethods methods) {
            box->record(std::make_exception_ptr(SSHAuthError::noUsableMethod(describeAuthMethods(methods))));
        };
    }

    UserAuthDelegate::CredentialRejected recordCredentialRejected() const
    {
        return [box = errorBox] { box->record(std::make_exception_ptr(SSHAuthError::credentialRejected())); };
    }

    wiressh::SSHClientConfiguration targetConfiguration(std::vector<wiressh::WireSSHPrivateKey> keys)
    {
        UserAuthDelegate::InteractivePassword prompt;
        // Without a registered handler the prompt stays empty, and the delegate is given nothing
        // to ask the user with.
        if (passwordHandler) {
            // The names, the token and the handler are copied on the loop, so the part that runs
            // on the main thread touches no field of the attempt.
            prompt = [handler = passwordHandler, username = QString::fromStdString(params.username),
                      host = QString::fromStdString(params.host),
                      token = passwordToken](UserAuthDelegate::PasswordAnswer answer) {
                runOnMainThread([handler, username, host, token, answer = std::move(answer)] {
                    handler(username, host, token, [answer](std::optional<QString> password) {
                        // A missing password is passed on as missing, distinct from an empty one.
                        answer(password ? std::optional<std::string>(password->toStdString()) : std::nullopt);
                    });
                });
            };
        }
        // Must be set before the target's handlers are added, because cacheAcceptedPassword()
        // hands this delegate to the sign-in callback.
        userAuth = std::make_shared<UserAuthDelegate>(params.username, effectivePassword(params), std::move(keys),
                                                      std::move(prompt), recordMethodsExhausted(),
                                                      recordCredentialRejected());
        return SSHConnectionSetup::clientConfiguration(userAuth, params.host, params.port, HostKeyStore::shared());
    }

    // The handlers of one SSH connection, appended to `channel`'s pipeline.
    std::shared_ptr<wiressh::WireSSHHandler> addConnectionHandlers(net::Channel& channel,
                                                                   wiressh::SSHClientConfiguration configuration,
                                                                   std::function<void()> onSignedIn)
    {
        // The application never serves a channel the server opens (see SSHConnectionSetup).
        auto ssh = SSHConnectionSetup::clientHandler(std::move(configuration), channel.allocator());
        // The SSH handler comes first, so the recorder and the sign-in watcher behind it receive
        // the errors and events it passes along the pipeline.
        channel.pipeline().addLast(ssh, "ssh");
        channel.pipeline().addLast(std::make_shared<HandshakeErrorRecorder>(errorBox), "handshake-errors");
        // The jump connection passes an empty callback and so gets no watcher, which keeps its
        // password out of the cache.
        if (onSignedIn) channel.pipeline().addLast(std::make_shared<SignInWatcher>(std::move(onSignedIn)), "sign-in");
        return ssh;
    }

    // Only a typed password the server has accepted is kept for other tabs.
    std::function<void()> cacheAcceptedPassword() { return SSHConnectionSetup::cacheAcceptedPassword(params, userAuth); }

    net::ClientBootstrap bootstrap(std::function<void(net::Channel&)> addHandlers) const
    {
        return SSHConnectionSetup::bootstrap(loop, std::move(addHandlers), true);
    }

    void connectDirect(wiressh::SSHClientConfiguration configuration)
    {
        // A port the socket cannot hold must not quietly become another one.
        if (!SSHConnectParams::isPort(params.port)) {
            fail(SSHConnectParams::portOutOfRangeMessage);
            return;
        }
        auto self = shared_from_this();
        // A slot shared by two callbacks: the channel initializer fills it, and the completion
        // reads it. The attempt's own handler stays null until the connection succeeds, so a
        // tunnel requested earlier finds no handler to use.
        auto ssh = std::make_shared<std::shared_ptr<wiressh::WireSSHHandler>>();
        auto connecting = bootstrap([self, ssh, configuration](net::Channel& channel) {
            *ssh = self->addConnectionHandlers(channel, configuration, self->cacheAcceptedPassword());
        });
        // The check above makes this cast exact. Without it, port 65558 would be cut to 22 and
        // reach a different service.
        connecting.connect(params.host, static_cast<std::uint16_t>(params.port))
            .whenComplete([self, ssh](const net::Result<std::shared_ptr<net::Channel>>& connected) {
                if (!self->live()) {
                    // cancel() may have run while the connection was pending, when there was no
                    // channel to close yet. The late arrival has to be closed here, or its socket
                    // would stay open with no owner.
                    if (connected.isSuccess()) connected.value()->close(net::CloseMode::all, std::nullopt);
                    return;
                }
                if (connected.isFailure()) {
                    self->fail(self->failureMessage(connected.error()));
                    return;
                }
                self->channel = connected.value();
                self->handler = *ssh;
                self->openShellChannel();
            });
    }

    // First half of the jump route: signs in to the jump host with its own keys and password, then
    // leaves the target to openTunnelToTarget(). The target's configuration is carried along
    // unused until the tunnel exists. Failures here name the jump host, so the user can tell which
    // machine to look at.
    void connectViaJumpHost(wiressh::SSHClientConfiguration targetConfiguration)
    {
        const auto& jump = *params.jump;
        std::vector<wiressh::WireSSHPrivateKey> jumpKeys;
        // Loaded separately from the target's keys, so a broken jump key ends the attempt before
        // any connection is made.
        try {
            jumpKeys = loadPrivateKeys(jump.privateKeyPEM, jump.tryDefaultKeys);
        } catch (...) {
            fail("Jump host key: " + serviceErrorText(std::current_exception()));
            return;
        }
        // An empty jump password counts as none, as the target's does.
        std::optional<std::string> jumpPassword = jump.password;
        if (jumpPassword && jumpPassword->empty()) jumpPassword.reset();
        // The empty prompt means a jump host is never the subject of a password question; it is
        // offered the keys and password from its own record.
        auto jumpAuth = std::make_shared<UserAuthDelegate>(jump.username, jumpPassword, std::move(jumpKeys),
                                                           UserAuthDelegate::InteractivePassword{},
                                                           recordMethodsExhausted(), recordCredentialRejected());
        wiressh::SSHClientConfiguration jumpConfiguration =
            SSHConnectionSetup::clientConfiguration(jumpAuth, jump.host, jump.port, HostKeyStore::shared());

        if (!SSHConnectParams::isPort(jump.port)) {
            fail("Jump host: The port must lie between 0 and 65535.");
            return;
        }
        auto self = shared_from_this();
        auto ssh = std::make_shared<std::shared_ptr<wiressh::WireSSHHandler>>();
        // The empty last argument leaves out the sign-in callback.
        auto connecting = bootstrap([self, ssh, jumpConfiguration](net::Channel& channel) {
            *ssh = self->addConnectionHandlers(channel, jumpConfiguration, {});
        });
        connecting.connect(jump.host, static_cast<std::uint16_t>(jump.port))
            .whenComplete([self, ssh, targetConfiguration](const net::Result<std::shared_ptr<net::Channel>>& connected) {
                if (!self->live()) {
                    if (connected.isSuccess()) connected.value()->close(net::CloseMode::all, std::nullopt);
                    return;
                }
                if (connected.isFailure()) {
                    self->fail("Jump host: " + self->failureMessage(connected.error()));
                    return;
                }
                self->jumpChannel = connected.value();
                self->jumpHandler = *ssh;
                // Called when the TCP connection is up, which can be before the jump host has
                // accepted the sign-in.
                self->openTunnelToTarget(targetConfiguration);
            });
    }

    // Second half of the jump route: opens a channel through the jump host to the target and runs
    // a complete second SSH connection inside it. From then on the channel and handler fields mean
    // the same as on the direct route, so openShellChannel() serves both.
    void openTunnelToTarget(const wiressh::SSHClientConfiguration& configuration)
    {
        auto self = shared_from_this();
        auto promise = loop->makePromise<std::shared_ptr<net::Channel>>();
        auto ssh = std::make_shared<std::shared_ptr<wiressh::WireSSHHandler>>();
        // Attached before the port check, so a bad port and a refused tunnel are reported the same
        // way, with the same prefix.
        promise.future().whenComplete([self, ssh](const net::Result<std::shared_ptr<net::Channel>>& opened) {
            if (!self->live()) {
                if (opened.isSuccess()) opened.value()->close(net::CloseMode::all, std::nullopt);
                return;
            }
            if (opened.isFailure()) {
                self->fail("Tunnel to target failed: " + self->failureMessage(opened.error()));
                return;
            }
            self->channel = opened.value();
            self->handler = *ssh;
            self->openShellChannel();
        });
        if (!SSHConnectParams::isPort(params.port)) {
            promise.fail(std::make_exception_ptr(std::out_of_range(SSHConnectParams::portOutOfRangeMessage)));
            return;
        }
        // Opening a direct-tcpip channel requires an originator address. No local client socket
        // stands behind this tunnel, so a fixed loopback address fills the field.
        wiressh::SSHChannelType::DirectTCPIP target(params.host, params.port,
                                                    wiressh::SSHSocketAddress::make("127.0.0.1", 22));
        jumpHandler->createChannel(
            promise, wiressh::SSHChannelType::directTCPIP(std::move(target)),
            [self, ssh, configuration](const std::shared_ptr<net::Channel>& channel, const wiressh::SSHChannelType&) {
                // Has to sit in front of the inner SSH handler, which works on plain bytes.
                // Incoming channel data is unpacked before reaching it, and its encrypted output
                // is wrapped on the way out.
                channel->pipeline().addLast(std::make_shared<SSHChannelDataUnwrapper>(), "unwrapper");
                *ssh = self->addConnectionHandlers(*channel, configuration, self->cacheAcceptedPassword());
                return channel->eventLoop()->makeSucceededFuture();
            });
    }

    // Last step of both routes: asks the target for a session channel and puts the shell handler
    // in it. The handler field must be set by then. The attempt counts as connected when this
    // channel opens, not when the TCP connection does.
    void openShellChannel()
    {
        auto self = shared_from_this();
        // The attempt owns the shell handler, so its callbacks hold the attempt weakly; strong
        // references would form a cycle. The completion below may hold it strongly, because that
        // reference ends with the promise.
        std::weak_ptr<Attempt> weak = self;
        shell = std::make_shared<SSHShellHandler>(
            params.initialCols, params.initialRows,
            [weak](std::vector<std::uint8_t> bytes) {
                if (auto attempt = weak.lock(); attempt && attempt->live()) attempt->reportOutput(std::move(bytes));
            },
            [weak] {
                if (auto attempt = weak.lock(); attempt && attempt->live())
                    attempt->setState(SSHConnectionState::disconnected());
            },
            [weak](std::exception_ptr error) {
                if (auto attempt = weak.lock(); attempt && attempt->live()) attempt->fail(attempt->failureMessage(error));
            },
            maxUnconsumedOutput);
        auto promise = loop->makePromise<std::shared_ptr<net::Channel>>();
        promise.future().whenComplete([self](const net::Result<std::shared_ptr<net::Channel>>& opened) {
            if (!self->live()) {
                if (opened.isSuccess()) opened.value()->close(net::CloseMode::all, std::nullopt);
                return;
            }
            if (opened.isFailure()) {
                self->fail(self->failureMessage(opened.error()));
                return;
            }
            self->childChannel = opened.value();
            // A fresh box, so that a later failure is not explained by something recorded during
            // the handshake. The authentication callbacks made earlier keep writing to the old
            // one.
            self->errorBox = std::make_shared<HandshakeErrorBox>();
            // The set-up limit ends here on success; a running session has no deadline.
            if (self->timeout) self->timeout->cancel();
            self->timeout.reset();
            self->startKeepalive();
            self->setState(SSHConnectionState::connected());
        });
        handler->createChannel(promise, wiressh::SSHChannelType::session(),
                               [shellHandler = shell](const std::shared_ptr<net::Channel>& channel,
                                                      const wiressh::SSHChannelType& type) {
                                   // The shell handler is added just to a session channel; another
                                   // type fails the set-up instead of receiving terminal traffic.
                                   if (!(type == wiressh::SSHChannelType::session()))
                                       return channel->eventLoop()->makeFailedFuture<void>(
                                           std::runtime_error("The server opened a channel of the wrong type."));
                                   channel->pipeline().addLast(shellHandler, "shell");
                                   return channel->eventLoop()->makeSucceededFuture();
                               });
    }

    void armTimeout()
    {
        if (timeout) timeout->cancel();
        // Held weakly, so a waiting timer does not keep a finished attempt alive for the rest of
        // the limit.
        std::weak_ptr<Attempt> weak = shared_from_this();
        timeout = loop->scheduleTask(handshakeTimeout, [weak] {
            auto self = weak.lock();
            // A late firing has no effect on an attempt that is cancelled, connected or already
            // failed.
            if (!self || !self->live() || self->state != SSHConnectionState::Case::connecting) return;
            // A recorded handshake error tells the user more than the plain time-out sentence, so
            // it is preferred.
            const auto recorded = self->errorBox->error();
            self->fail(recorded ? describeError(recorded) : timedOutMessage);
            // Closed after reporting, because closing can make the pending session channel fail,
            // and the first failure is the one that is kept.
            if (self->channel) self->channel->close(net::CloseMode::all, std::nullopt);
        });
    }

    // Sends a small request at a fixed interval, first after one full interval, so that a quiet
    // session still produces traffic. Started once the session channel is open; stopTimers() ends
    // it.
    void startKeepalive()
    {
        if (keepalive) keepalive->cancel();
        std::weak_ptr<wiressh::WireSSHHandler> weakHandler = handler;
        keepalive = loop->scheduleRepeatedTask(keepaliveInterval, keepaliveInterval, [weakHandler] {
            // Asks to cancel a remote forwarding this class does not set up, so there is nothing
            // for the server to undo. No promise is passed, since the answer does not matter.
            if (auto ssh = weakHandler.lock())
                ssh->sendTCPForwardingRequest({wiressh::GlobalRequest::TCPForwardingRequest::Cancel{"127.0.0.1", 0}},
                                              std::nullopt);
        });
    }
};

// ---- process-wide ----------------------------------------------------------------------------------------------

const wiressh::WireSSHTransportProtectionSchemes& SSHService::transportProtectionSchemes()
{
    return SSHConnectionSetup::transportProtectionSchemes();
}

void SSHService::installAsFactory()
{
    // Each service made here starts its own single-thread loop group.
    setSSHServiceFactory([] { return std::make_unique<SSHService>(); });
}

// ---- the service -----------------------------------------------------------------------------------------------

SSHService::SSHService() : group_(std::make_unique<net::EventLoopGroup>(1, "ssh-service")) {}

SSHService::~SSHService()
{
    // Queues the cancellation before the group shuts down, and withdraws a password question still
    // open on the main thread.
    retireAttempt();
    // The service is released on the main thread, so the loop thread never joins itself.
    try {
        // An exception leaving a destructor would end the program, so a failed shutdown is
        // swallowed.
        group_->shutdown();
    } catch (...) {
    }
}

void SSHService::setDelegate(SSHServiceDelegate* delegate) { delegate_ = delegate; }

// Replaces the current attempt, if there is one, with a new one. All fields used from the loop are
// filled in before start() is queued, which is what lets the loop read them without a lock.
void SSHService::connect(const SSHConnectParams& params)
{
    retireAttempt();
    auto attempt = std::make_shared<Attempt>();
    // Grows with each attempt. If attempt 4 replaces attempt 3, a report still queued with id 3 no
    // longer matches and is ignored.
    attempt->id = ++attemptId_;
    attempt->params = params;
    attempt->passwordHandler = interactivePasswordHandler();
    attempt->passwordToken = newPasswordAttemptToken();
    attempt->loop = group_->next();
    // Turns null when the service is destroyed, so queued reports that outlive it do nothing.
    const QPointer<SSHService> service(this);
    const auto id = attempt->id;
    // States and output reach the main thread in order; output that piles up
    // while the main thread is busy arrives as one chunk.
    auto reports = std::make_shared<SSHReportQueue>();
    auto drain = [service, id, reports] {
        for (SSHReportQueue::Report& report : reports->take()) {
            // Checked for each report, because the delegate called for the previous one may have
            // destroyed the service.
            if (!service) return;
            if (auto* bytes = std::get_if<QByteArray>(&report))
                service->deliverOutput(id, std::move(*bytes));
            else
                service->report(id, std::get<SSHConnectionState>(std::move(report)));
        }
    };
    attempt->reportState = [service, reports, drain](SSHConnectionState state) {
        if (!service) return;
        // Posts a drain just when the queue asks for one; otherwise the drain already on its way
        // will take this report too.
        if (reports->pushState(std::move(state))) queueOnMainThread(service.data(), drain);
    };
    attempt->reportOutput = [service, reports, drain](std::vector<std::uint8_t> bytes) {
        if (!service) return;
        if (reports->pushOutput(bytes.data(), bytes.size())) queueOnMainThread(service.data(), drain);
    };
    // Set before the attempt starts, so its first report finds a matching id.
    attempt_ = attempt;
    hasConnection_ = false;
    hasShell_ = false;
    state_ = SSHConnectionState::connecting();
    // Announced directly from here, ahead of anything the attempt reports. The attempt itself does
    // not report that it is connecting.
    if (delegate_) delegate_->sshStateChanged(state_);
    attempt->loop->execute([attempt] { attempt->start(); });
}

// Applies a state on the main thread, where the drain calls it, and drops it when its attempt is
// no longer the current one.
void SSHService::report(std::uint64_t attemptId, SSHConnectionState state)
{
    if (!attempt_ || attemptId != attempt_->id) return;
    if (state.is(SSHConnectionState::Case::connected)) {
        hasConnection_ = true;
        hasShell_ = true;
    } else if (state.is(SSHConnectionState::Case::failed) || state.is(SSHConnectionState::Case::disconnected)) {
        // Only the shell flag falls. The connection flag keeps its value until disconnect() or the
        // next connect(), so a session whose shell has ended can still count as connected.
        hasShell_ = false;
        // A question of an attempt that has ended can no longer be used.
        if (attempt_->passwordHandler) withdrawInteractivePassword(attempt_->passwordToken);
    }
    state_ = state;
    if (delegate_) delegate_->sshStateChanged(state_);
}

void SSHService::deliverOutput(std::uint64_t attemptId, QByteArray bytes)
{
    if (!attempt_ || attemptId != attempt_->id) return;
    // A delegate that receives output has to call outputConsumed() as it uses it; that credit is
    // what keeps the shell's output coming.
    if (delegate_)
        delegate_->sshOutputReceived(bytes);
    else
        outputConsumed(bytes.size()); // nobody draws it; it must not hold the window
}

// Carries work from the main thread to the current attempt's loop, and does nothing without an
// attempt.
void SSHService::onLoop(std::function<void(const std::shared_ptr<Attempt>&)> work) const
{
    if (!attempt_) return;
    auto attempt = attempt_;
    attempt->loop->execute([attempt, work = std::move(work)] {
        // Tested again on the loop, since the attempt may have been cancelled while the work
        // waited. Skipped work still releases what it captured.
        if (attempt->live()) work(attempt);
    });
}

namespace {

// Bytes of one send that have not left yet: counted while the send waits for
// the loop and then for the shell channel's window, uncounted when the last
// holder (the queued work or the write's completion) lets go.
class UnsentShare {
public:
    // Counts the bytes at once on the calling thread, so a caller sees its own send in
    // unsentBytes() right away.
    UnsentShare(std::shared_ptr<std::atomic<std::int64_t>> counter, std::int64_t bytes)
        : counter_(std::move(counter))
        , bytes_(bytes)
    {
        *counter_ += bytes_;
    }
    // May run on the loop thread, hence the atomic counter.
    ~UnsentShare() { *counter_ -= bytes_; }
    // A copy would subtract the same bytes twice; holders share one object through a shared
    // pointer.
    UnsentShare(const UnsentShare&) = delete;
    UnsentShare& operator=(const UnsentShare&) = delete;

private:
    // Shared, because a share can outlive the service whose sends it counts.
    std::shared_ptr<std::atomic<std::int64_t>> counter_;
    std::int64_t bytes_;
};

} // namespace

std::int64_t SSHService::unsentBytes() const { return unsent_->load(); }

// Queues bytes for the shell and counts them until they are written or dropped. Empty input and a
// missing attempt are ignored.
void SSHService::send(const QByteArray& bytes)
{
    if (!attempt_ || bytes.isEmpty()) return;
    // Sends of 500 and 300 bytes bring the count to 800; when the first write completes, 300
    // remain.
    auto share = std::make_shared<UnsentShare>(unsent_, bytes.size());
    onLoop([bytes, share](const std::shared_ptr<Attempt>& attempt) {
        // Without an open shell the bytes are dropped, and the share goes with them, so the count
        // falls back.
        if (!attempt->childChannel) return;
        auto buffer = net::ByteBuffer::fromBytes(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
        auto written = attempt->childChannel->eventLoop()->makePromise<void>();
        // The callback exists to hold the share: it is released once the write has succeeded or
        // failed.
        written.future().whenComplete([share](const auto&) {});
        attempt->childChannel->writeAndFlush(std::move(buffer), written);
    });
}

// Tells the remote terminal its new size. A change made before the shell is open is dropped.
void SSHService::resize(int columns, int rows)
{
    onLoop([columns, rows](const std::shared_ptr<Attempt>& attempt) {
        if (!attempt->childChannel) return;
        attempt->childChannel->triggerUserOutboundEvent(
            wiressh::SSHChannelRequestEvent::WindowChangeRequest(std::max(1, columns), std::max(1, rows), 0, 0),
            std::nullopt);
    });
}

// Credits the shell with output that has been used up. Zero and negative amounts are ignored, so
// the credit cannot run backwards.
void SSHService::outputConsumed(std::int64_t bytes)
{
    if (bytes <= 0) return;
    onLoop([bytes](const std::shared_ptr<Attempt>& attempt) {
        if (attempt->shell) attempt->shell->outputConsumed(bytes);
    });
}

// Ends the current attempt without telling the delegate; a caller that wants a state shown sets it
// itself.
void SSHService::retireAttempt()
{
    if (!attempt_) return;
    // The field is emptied at once, so reports already queued for the main thread are dropped even
    // before the loop has carried out the cancellation.
    auto attempt = std::move(attempt_);
    if (attempt->passwordHandler) withdrawInteractivePassword(attempt->passwordToken);
    attempt->loop->execute([attempt] { attempt->cancel(); });
}

void SSHService::disconnect()
{
    // Has to come before the attempt is retired, which clears the parameters' owner. A deliberate
    // disconnect forgets the cached password; a lost connection keeps it.
    if (attempt_ && attempt_->params.cachePassword) PasswordCache::shared().remove(attempt_->params.passwordCacheKey());
    retireAttempt();
    hasConnection_ = false;
    hasShell_ = false;
    // Reported from here, because nothing the retired attempt says is accepted any more.
    state_ = SSHConnectionState::disconnected();
    if (delegate_) delegate_->sshStateChanged(state_);
}

bool SSHService::hasShellChannel() const { return hasShell_; }

bool SSHService::hasConnection() const { return hasConnection_; }

// Opens a local port whose connections go through the target's SSH handler. `bound` hears true
// once the port is listening and false when that listener closes; it is not called when listening
// fails or no connection is there.
void SSHService::startTunnel(int localPort, const std::string& remoteHost, int remotePort,
                             std::function<void(bool up)> bound)
{
    if (!attempt_) return;
    const QPointer<SSHService> service(this);
    const auto id = attempt_->id;
    onLoop([service, id, localPort, remoteHost, remotePort, bound](const std::shared_ptr<Attempt>& attempt) {
        if (!attempt->handler) return;
        // Runs on the loop and moves the answer to the main thread. The service is checked on both
        // sides, because it may go away in between.
        const auto tell = [service, id, bound](bool up) {
            if (!service) return;
            queueOnMainThread(
                service.data(),
                [service, id, bound, up] {
                    if (service) service->tunnelReport(id, bound, up);
                });
        };
        LocalPortForwarder::listen(attempt->loop, attempt->handler, localPort, remoteHost, remotePort)
            .whenComplete([attempt, tell](const net::Result<std::shared_ptr<net::Channel>>& listening) {
                if (listening.isFailure()) return;
                auto listener = listening.value();
                // An attempt cancelled while the port was being bound has already closed its
                // listeners, so this late one must be closed here.
                if (!attempt->live()) {
                    listener->close(net::CloseMode::all, std::nullopt);
                    return;
                }
                attempt->tunnelListeners.push_back(listener);
                // Sent before the close callback is attached, so up is queued ahead of down even
                // for a listener that closes immediately.
                tell(true);
                listener->closeFuture().whenComplete([tell](const net::Result<void>&) { tell(false); });
            });
    });
}

// An up from a replaced attempt is held back while its down is delivered, so `bound` must cope
// with a down that had no up before it.
void SSHService::tunnelReport(std::uint64_t attemptId, const std::function<void(bool)>& bound, bool up)
{
    if (!bound) return;
    // A listener closed by disconnect still reports that it is down.
    if (up && (!attempt_ || attempt_->id != attemptId)) return;
    bound(up);
}

} // namespace vorel
