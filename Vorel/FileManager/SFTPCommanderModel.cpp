#include "FileManager/SFTPCommanderModel.h"

#include "Core/ConnectionSecretsReader.h"
#include "Core/PasswordAttemptToken.h"
#include "FileManager/DesktopOpener.h"
#include "FileManager/EditCopies.h"
#include "FileManager/FileManagerWorkers.h"
#include "FileManager/TransferFeedback.h"
#include "FileManager/TransferGate.h"
#include "SFTP/SFTPClient.h"
#include "SSH/PasswordCache.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPFileOperations.h"
#include "SSH/ConnectionFailureMessages.h"
#include "Core/MainThread.h"
#include "SSH/PasswordQuestions.h"
#include "Sessions/SessionHost.h"
#include "Sessions/SignInParams.h"
#include "Sessions/Clock.h"
#include "Settings/AppSettings.h"
#include "Core/UserDefaults.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>

#include <utility>

namespace vorel {

namespace {

// What the client needs to reach the saved connection, with the secrets
// read for it. The file manager always goes straight to the host, never
// through the record's jump host.
SSHConnectParams paramsFor(const SSHConnection& connection, const ConnectionSecrets& secrets)
{
    SSHConnectParams params;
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

QString defaultCopiesRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Vorel/files");
}

bool showsHidden()
{
    // Read afresh each time, so a change of the setting shows at the next listing.
    const auto stored = UserDefaults::storedBool(QStringLiteral("vorel.showHiddenFiles"));
    return !stored || *stored;
}

} // namespace

SFTPCommanderModel::SFTPCommanderModel(const SSHConnection& connection, QObject* parent)
    : SFTPCommanderModel(connection, Environment{}, parent)
{
}

SFTPCommanderModel::SFTPCommanderModel(const SSHConnection& connection, Environment environment, QObject* parent)
    : QObject(parent)
    , connection_(connection)
    , environment_(std::move(environment))
    , localURL_(QDir::homePath())
    , conflicts_([this] { Q_EMIT conflictChanged(); })
{
    if (!environment_.feedback) environment_.feedback = TransferFeedback::desktop();
    if (!environment_.openEditor) environment_.openEditor = openInDefaultEditor;
    if (environment_.copiesRoot.isEmpty()) environment_.copiesRoot = defaultCopiesRoot();
    edits_ = std::make_unique<EditCopies>(*this, environment_.copiesRoot, clock());
}

SFTPCommanderModel::~SFTPCommanderModel()
{
    for (auto& [id, gate] : gates_) gate->cancel();
    endAttempt();
}

Clock& SFTPCommanderModel::clock() const
{
    return environment_.clock ? *environment_.clock : Clock::system();
}

void SFTPCommanderModel::setPhase(const Phase& phase)
{
    if (phase_ == phase) return;
    phase_ = phase;
    Q_EMIT phaseChanged();
}

void SFTPCommanderModel::setBusy(bool busy)
{
    if (isBusy_ == busy) return;
    isBusy_ = busy;
    Q_EMIT busyChanged();
}

void SFTPCommanderModel::setStatusText(std::optional<QString> text)
{
    if (statusText_ == text) return;
    statusText_ = std::move(text);
    Q_EMIT statusTextChanged();
}

void SFTPCommanderModel::setRemoteSelection(const QSet<QUuid>& ids)
{
    if (remoteSelection_ == ids) return;
    remoteSelection_ = ids;
    Q_EMIT remoteSelectionChanged();
}

void SFTPCommanderModel::setLocalSelection(const QSet<QString>& paths)
{
    if (localSelection_ == paths) return;
    localSelection_ = paths;
    Q_EMIT localSelectionChanged();
}

QStringList SFTPCommanderModel::commanderLocalIDs() const
{
    QStringList ids;
    for (const QString& path : localSelection_) ids << QStringLiteral("L:") + path;
    return ids;
}

void SFTPCommanderModel::connectIfNeeded(bool mayPrompt)
{
    // A failed connect is tried again when the files are asked for again.
    if (phase_.is(Phase::Case::connecting) || phase_.is(Phase::Case::ready)) return;
    connect(mayPrompt);
}

void SFTPCommanderModel::connect(bool mayPrompt)
{
    // Every attempt gets a client of its own: a client connects once, and
    // an attempt still under way must not share it with the next.
    endAttempt();
    setPhase(Phase::connecting());
    refreshLocal();
    const quint64 token = newPasswordAttemptToken();
    attemptToken_ = token;
    if (environment_.connectParams) {
        startClient(environment_.connectParams(connection_), token, mayPrompt);
        return;
    }
    // A key from the system needs no secret, and without a host there is no
    // keyring to read one through: the keyring is not asked.
    if (connection_.authType == SSHAuthType::systemKey || !host_) {
        startClient(paramsFor(connection_, ConnectionSecrets{}), token, mayPrompt);
        return;
    }
    ConnectionSecretsReader(host_->keyring(), host_->linkedSecrets())
        .read({connection_}, this, [this, token, mayPrompt](const ConnectionSecretsReader::Result& result) {
            // Overtaken by a disconnect or a newer connect while the keyring was asked.
            if (attemptToken_ != token) return;
            if (result.timedOut) {
                attemptToken_.reset();
                setPhase(Phase::failed(result.message()));
                return;
            }
            startClient(paramsFor(connection_, result.secrets[0]), token, mayPrompt);
        });
}

void SFTPCommanderModel::startClient(const SSHConnectParams& params, quint64 token, bool mayPrompt)
{
    auto client = std::make_shared<SFTPClient>();
    client_ = client;

    // The client's connect blocks until the server answered, including the
    // time a password question waits for the user, so it runs on a worker;
    // closing the client ends it. The start folder is asked in the same go.
    UserAuthDelegate::InteractivePassword prompt = mayPrompt ? promptFor(connection_, token) : nullptr;
    runInBackground<std::string>(
        this,
        [client, params, prompt = std::move(prompt)] {
            client->connect(params, prompt);
            try {
                return SFTPFileOperations(*client).realpath(".");
            } catch (...) {
                return std::string("/");
            }
        },
        [this, client, token](net::Result<std::string> outcome) {
            withdrawInteractivePassword(token);
            // Overtaken by a disconnect or a newer connect: nothing of it is shown.
            if (client != client_) return;
            attemptToken_.reset();
            if (outcome.isFailure()) {
                setPhase(Phase::failed(userTextOf(outcome.error())));
                return;
            }
            setPhase(Phase::ready());
            noticeLoss(client);
            openRemote(outcome.value());
        });
}

void SFTPCommanderModel::noticeLoss(const std::shared_ptr<SFTPClient>& client)
{
    QPointer<SFTPCommanderModel> self(this);
    std::weak_ptr<SFTPClient> watched = client;
    client->ended().whenComplete([self, watched](const net::Result<void>&) {
        runOnMainThread([self, watched] {
            // A client we closed ourselves has been replaced by then. Compared
            // by owner, so this never holds the client alive.
            if (!self || !self->client_) return;
            const auto& current = self->client_;
            if (!watched.owner_before(current) && !current.owner_before(watched)) self->connectionLost();
        });
    });
}

void SFTPCommanderModel::connectionLost()
{
    // The dead client goes, as at a disconnect, and the next connect brings a
    // fresh one. The edit copies stay followed: after Retry their next change
    // uploads, and nothing the user saved meanwhile is dropped.
    endAttempt();
    setPhase(Phase::failed(QString::fromStdString(SFTPError::connectionLost().localizedDescription())));
}

void SFTPCommanderModel::disconnect()
{
    edits_->stopAll();
    endAttempt();
    setPhase(Phase::idle());
}

void SFTPCommanderModel::endAttempt()
{
    if (attemptToken_) withdrawInteractivePassword(*std::exchange(attemptToken_, std::nullopt));
    if (auto client = std::exchange(client_, nullptr)) client->close();
}

void SFTPCommanderModel::refreshLocal()
{
    localItems_ = LocalItem::readFolder(localURL_, AppSettings::showHiddenFiles());
    Q_EMIT localChanged();
    setLocalSelection({});
}

void SFTPCommanderModel::setLocalURL(const QString& folder)
{
    localURL_ = folder;
    refreshLocal();
}

void SFTPCommanderModel::openRemote(const std::string& path, std::function<void()> then)
{
    setBusy(true);
    setStatusText(QStringLiteral("Opening ") + displayText(path) + QChar(0x2026));
    runInBackground<std::vector<SFTPItem>>(
        this,
        [client = client_, path] {
            if (!client) throw SFTPError::notConnected();
            return SFTPFileOperations(*client).list(path);
        },
        [this, path, then = std::move(then)](net::Result<std::vector<SFTPItem>> outcome) {
            if (outcome.isFailure()) {
                setStatusText(userTextOf(outcome.error()));
            } else {
                std::vector<SFTPItem> items = std::move(outcome).value();
                if (!showsHidden())
                    std::erase_if(items, [](const SFTPItem& item) { return item.name.starts_with('.'); });
                remoteItems_ = std::move(items);
                remotePath_ = path;
                Q_EMIT remoteChanged();
                setRemoteSelection({});
            }
            setBusy(false);
            if (then) then();
        });
}

} // namespace vorel
