#include "FileManager/SFTPCommanderModel.h"

#include "Core/ConnectionStore.h"
#include "Core/PasswordAttemptToken.h"
#include "SFTP/SFTPClient.h"
#include "SSH/PasswordCache.h"
#include "SSH/ConnectionFailureMessages.h"
#include "Core/MainThread.h"
#include "SSH/PasswordQuestions.h"
#include "Sessions/SessionHost.h"
#include "Sessions/SignInParams.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace vorel {

namespace {

// What the client needs to reach the saved connection. The file manager
// always goes straight to the host, never through the record's jump host.
SSHConnectParams paramsFor(const SSHConnection& connection, const SessionHost* host)
{
    SSHConnectParams params;
    // A key from the system needs no secret: the keyring is not asked for one.
    const ConnectionSecrets secrets = connection.authType == SSHAuthType::systemKey
        ? ConnectionSecrets{}
        : ConnectionStore::resolvedSecrets(connection, host ? host->linkedSecrets() : nullptr);
    SignInParams::fill(params, connection, secrets);
    params.cachePassword = !connection.askPassword.value_or(false);
    // The password the terminal's sign-in was just accepted with goes first:
    // the saved one may be the wrong one the user has typed over.
    if (params.cachePassword)
        if (auto accepted = PasswordCache::shared().lookup(params.passwordCacheKey())) params.password = *accepted;
    return params;
}

// Asks through the central queue, under this attempt's token so the attempt
// can withdraw its question when it ends.
UserAuthDelegate::InteractivePassword promptFor(const SSHConnection& connection, quint64 attemptToken)
{
    return [username = connection.username, host = connection.host, attemptToken](
               UserAuthDelegate::PasswordAnswer answer) {
        askInteractivePassword(username, host, attemptToken, std::move(answer));
    };
}

// The workers that run connects. The pool belongs to the application object,
// whose destruction waits for them, so no connect outlives the objects of the
// process (a detached thread would race the process's exit). Every connect
// may wait on a password question, so the pool is not capped at the CPU count
// the way the global one is.
QThreadPool& connectWorkers()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return *QThreadPool::globalInstance();
        pool = new QThreadPool(application);
        pool->setMaxThreadCount(64);
    }
    return *pool;
}

} // namespace

SFTPCommanderModel::SFTPCommanderModel(const SSHConnection& connection, QObject* parent)
    : QObject(parent)
    , connection_(connection)
{
}

SFTPCommanderModel::~SFTPCommanderModel()
{
    endAttempt();
}

void SFTPCommanderModel::setPhase(const Phase& phase)
{
    if (phase_ == phase) return;
    phase_ = phase;
    Q_EMIT phaseChanged();
}

void SFTPCommanderModel::connectIfNeeded(bool mayPrompt)
{
    if (phase_.is(Phase::Case::connecting) || phase_.is(Phase::Case::ready)) return;
    connect(mayPrompt);
}

void SFTPCommanderModel::connect(bool mayPrompt)
{
    // Every attempt gets a client of its own: a client connects once, and
    // an attempt still under way must not share it with the next.
    endAttempt();
    setPhase(Phase::connecting());
    const SSHConnectParams params = paramsFor(connection_, host_);
    const quint64 token = newPasswordAttemptToken();
    attemptToken_ = token;
    auto client = std::make_shared<SFTPClient>();
    client_ = client;

    // The client's connect blocks until the server answered, including the
    // time a password question waits for the user, so it runs on a worker;
    // closing the client ends it.
    QPointer<SFTPCommanderModel> self(this);
    UserAuthDelegate::InteractivePassword prompt = mayPrompt ? promptFor(connection_, token) : nullptr;
    connectWorkers().start([self, client, params, prompt = std::move(prompt), token] {
        std::optional<QString> failure;
        try {
            client->connect(params, prompt);
        } catch (...) {
            failure = QString::fromStdString(describeError(std::current_exception()));
        }
        runOnMainThread([self, client, token, failure] {
            if (self) self->finishConnect(client, token, failure);
        });
    });
}

void SFTPCommanderModel::finishConnect(const std::shared_ptr<SFTPClient>& client, quint64 attemptToken,
    const std::optional<QString>& failure)
{
    // A question of an attempt that ended can no longer be used (the server
    // may have dropped the connection while it waited).
    withdrawInteractivePassword(attemptToken);
    // Overtaken by a disconnect or a newer connect: nothing of it is shown.
    if (client != client_) return;
    attemptToken_.reset();
    setPhase(failure ? Phase::failed(*failure) : Phase::ready());
}

void SFTPCommanderModel::disconnect()
{
    endAttempt();
    setPhase(Phase::idle());
}

void SFTPCommanderModel::endAttempt()
{
    if (attemptToken_) withdrawInteractivePassword(*std::exchange(attemptToken_, std::nullopt));
    if (auto client = std::exchange(client_, nullptr)) client->close();
}

} // namespace vorel
