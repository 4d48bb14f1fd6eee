#include "Sessions/TerminalSession.h"

#include "Assistant/HistoryStore.h"
#include "Core/ConnectionSecretsReader.h"
#include "Core/ConnectionStore.h"
#include "Core/MainThread.h"
#include "Core/UserDefaults.h"
#include "RemoteDesktop/RDPFrameStore.h"
#include "Sessions/LatencyProbe.h"
#include "Sessions/LocalTransport.h"
#include "Sessions/RDPSecretsSource.h"
#include "Sessions/RDPSessionController.h"
#include "Sessions/SSHTransport.h"
#include "Sessions/SerialTransport.h"
#include "Sessions/SessionHost.h"
#include "Sessions/SignInParams.h"
#include "Terminal/TerminalViewDelegate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace vorel {

namespace {

constexpr int promptTailLength = 160;
// Enough bytes for promptTailLength characters of up to four bytes each.
constexpr qsizetype tailBytes = 1024;
constexpr auto preCommandDelay = std::chrono::milliseconds(700);
constexpr auto bellFlash = std::chrono::milliseconds(80);
constexpr char ctrlU = 0x15;

QString loginName()
{
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

SSHConnection localPlaceholder(const QString& title)
{
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.name = title;
    connection.host = QStringLiteral("local");
    connection.port = 22;
    connection.username = loginName();
    connection.authType = SSHAuthType::systemKey;
    connection.group = QStringLiteral("Local");
    connection.createdAt = QDateTime::currentDateTimeUtc();
    connection.proto = ConnectionProtocol::ssh;
    return connection;
}

bool hostHidingOn()
{
    return hideHostsFlag() || UserDefaults::storedBool(QStringLiteral("vorel.hideHosts")).value_or(false);
}

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

// ---- creation ---------------------------------------------------------------

TerminalSession::TerminalSession(Kind kind, const SSHConnection& connection, const QString& title,
    HistoryStore* history, Clock& clock)
    : id_(QUuid::createUuid())
    , kind_(kind)
    , connection_(connection)
    , clock_(clock)
    , title_(title)
    , promptAnswer_(clock)
    , historyStore_(history)
    , sftp_(std::make_unique<SFTPCommanderModel>(connection_))
{
    terminal_ = makeSessionTerminal(id_);
    switch (kind_) {
    case Kind::ssh: {
        auto transport = std::make_unique<SSHTransport>(makeSSHService());
        ssh_ = transport->service();
        if (ssh_) ssh_->setDelegate(this);
        transport_ = std::move(transport);
        break;
    }
    case Kind::local: {
        auto transport = std::make_unique<LocalTransport>(*terminal_, [this] { return replyGate_.held(); });
        local_ = transport.get();
        transport_ = std::move(transport);
        break;
    }
    case Kind::serial: {
        auto transport = std::make_unique<SerialTransport>();
        serial_ = transport.get();
        transport_ = std::move(transport);
        break;
    }
    case Kind::rdp: break;
    }
    if (kind_ == Kind::rdp) wireRDP();
    wireTerminal();
}

void TerminalSession::wireRDP()
{
    rdpSecrets_ = std::make_unique<KeyringRDPSecrets>();
    rdpStore_ = std::make_unique<RDPFrameStore>();
    rdp_ = std::make_unique<RDPSessionController>(connection_, *rdpStore_, *rdpSecrets_, clock_);
    connect(rdp_.get(), &RDPSessionController::stateChanged, this, [this] { setState(rdp_->state()); });
    // At quit the engine is stopped and joined within a bound, so FreeRDP
    // never outlives the objects its thread reports to.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
            [this] { rdpStore_->shutdown(std::chrono::seconds(3)); });
}

void TerminalSession::startRDP(int width, int height)
{
    if (rdp_) rdp_->startRDP(width, height);
}

void TerminalSession::submitRDPCredentials(const QString& user, const QString& password, bool save)
{
    if (rdp_) rdp_->submitCredentials(user, password, save);
}

std::shared_ptr<TerminalSession> TerminalSession::initSSH(const SSHConnection& connection, HistoryStore* history,
    Clock& clock)
{
    return std::shared_ptr<TerminalSession>(new TerminalSession(Kind::ssh, connection, connection.title(), history, clock));
}

std::shared_ptr<TerminalSession> TerminalSession::initSerial(const SSHConnection& connection, HistoryStore* history,
    Clock& clock)
{
    return std::shared_ptr<TerminalSession>(
        new TerminalSession(Kind::serial, connection, connection.title(), history, clock));
}

std::shared_ptr<TerminalSession> TerminalSession::initRDP(const SSHConnection& connection, HistoryStore* history,
    Clock& clock)
{
    return std::shared_ptr<TerminalSession>(new TerminalSession(Kind::rdp, connection, connection.title(), history, clock));
}

std::shared_ptr<TerminalSession> TerminalSession::initLocal(const QString& title, HistoryStore* history, Clock& clock)
{
    return std::shared_ptr<TerminalSession>(new TerminalSession(Kind::local, localPlaceholder(title), title, history, clock));
}

TerminalSession::~TerminalSession()
{
    // The port's thread posts to this object; it must be gone first.
    if (serial_) serial_->close();
    if (ssh_) ssh_->setDelegate(nullptr);
    if (terminal_) {
        terminal_->setLineFeedWatcher(nullptr);
        terminal_->setDelegate(nullptr);
        terminal_->setOutputConsumedHandler(nullptr);
        terminal_->setOutputPullHandler(nullptr);
    }
    // The shell is ended before the terminal it feeds goes.
    transport_.reset();
}

const LocalProcess& TerminalSession::localProcess() const
{
    Q_ASSERT(local_);
    return local_->process();
}

SerialPort& TerminalSession::serialPort()
{
    Q_ASSERT(serial_);
    return serial_->port();
}

void TerminalSession::setHost(SessionHost* host)
{
    host_ = host;
    sftp_->setHost(host);
    if (auto* keyring = dynamic_cast<KeyringRDPSecrets*>(rdpSecrets_.get()))
        keyring->setSources(host ? &host->keyring() : nullptr, host ? host->linkedSecrets() : nullptr);
}

void TerminalSession::wireTerminal()
{
    SessionTerminal& terminal = *terminal_;
    terminal.setOptionAsMeta(false);
    if (kind_ == Kind::rdp) return; // never shown

    QPointer<TerminalSession> self(this);
    terminal.registerOscHandler(52, [self](QByteArrayView payload) {
        if (self) self->handleClipboardOSC(payload);
    });
    terminal.registerOscHandler(133, [self](QByteArrayView payload) {
        if (self) self->handlePromptOSC(payload);
    });
    terminal.setDelegate(this);

    if (local_) {
        QObject::connect(&local_->process(), &LocalProcess::dataReceived, this,
            [this](const QByteArray& bytes) { local_->feedTerminal(bytes); });
        terminal.setOutputConsumedHandler([this](qint64) {
            local_->terminalCaughtUp();
            outputDrawn();
        });
        terminal.setOutputPullHandler([this] { local_->pullOutput(); });
        QObject::connect(&local_->process(), &LocalProcess::finished, this, [this](int) {
            terminal_->processPendingOutput();
            processTerminated();
        });
        return;
    }
    terminal.setOutputConsumedHandler([this](qint64 bytes) {
        if (ssh_) ssh_->outputConsumed(bytes);
        outputDrawn();
    });
}

void TerminalSession::sendLocal(const QByteArray& bytes, SendOrigin origin)
{
    if (bytes.isEmpty()) return;
    forwardLocalInput(bytes, origin);
    transport_->write(bytes);
    replyGate_.check();
}

qint64 TerminalSession::unsentInputBytes() const
{
    return transport_ ? transport_->unsentBytes() : 0;
}

void TerminalSession::holdOutput(bool held)
{
    // Output already read waits in the terminal; the transport stops giving
    // more: an ssh shell's window closes because nothing more is reported
    // consumed, a port or a pseudo-terminal is not read.
    terminal_->setOutputHeld(held);
    if (transport_) transport_->holdOutput(held);
}

// ---- published values -------------------------------------------------------

void TerminalSession::setViewMode(ContentMode mode)
{
    if (viewMode_ == mode) return;
    viewMode_ = mode;
    publish(Field::viewMode);
}

void TerminalSession::setShowAIPanel(bool show)
{
    if (showAIPanel_ == show) return;
    showAIPanel_ = show;
    publish(Field::showAIPanel);
}

void TerminalSession::setShowHistoryPanel(bool show)
{
    if (showHistoryPanel_ == show) return;
    showHistoryPanel_ = show;
    publish(Field::showHistoryPanel);
}

void TerminalSession::setCustomTitle(const std::optional<QString>& title)
{
    customTitle_ = title;
    publish(Field::customTitle);
}

void TerminalSession::setCustomColor(const std::optional<TabColor>& color)
{
    customColor_ = color;
    publish(Field::customColor);
}

void TerminalSession::setAssistantInput(const QString& text)
{
    assistantInput_ = text;
    publish(Field::assistantInput);
}

void TerminalSession::setState(const SSHConnectionState& state)
{
    using Case = SSHConnectionState::Case;
    if (state.is(Case::connecting) || (state.is(Case::connected) && !state_.is(Case::connecting)))
        ++connectionGeneration_;
    state_ = state;
    publish(Field::state);
}

// ---- titles -----------------------------------------------------------------

QString TerminalSession::displayTitle() const
{
    if (customTitle_) {
        const QString trimmed = trimSpacesAndTabs(*customTitle_);
        if (!trimmed.isEmpty()) return trimmed;
    }
    if (title_ == connection_.title()) return connection_.displayTitle();
    return !title_.isEmpty() && hostHidingOn() ? QStringLiteral("***") : title_;
}

QString TerminalSession::effectiveTitle() const
{
    if (customTitle_) {
        const QString trimmed = trimSpacesAndTabs(*customTitle_);
        if (!trimmed.isEmpty()) return trimmed;
    }
    return title_;
}

QString TerminalSession::summary(const SSHConnection& connection, const SSHConnectionState& state)
{
    QStringList parts;
    switch (connection.proto) {
    case ConnectionProtocol::ssh:
        parts << QStringLiteral("SSH") << QStringLiteral("port %1").arg(connection.port)
              << QStringLiteral("auth ") + sshAuthTypeValues.rawValue(connection.authType)
              << (connection.jumpConnectionId ? QStringLiteral("via jump host") : QStringLiteral("no jump host"));
        if (connection.tunnels && !connection.tunnels->isEmpty()) {
            const auto enabled = std::count_if(connection.tunnels->begin(), connection.tunnels->end(),
                [](const TunnelSpec& tunnel) { return tunnel.enabled; });
            parts << QString::number(enabled) + QStringLiteral(" tunnel(s) configured");
        }
        break;
    case ConnectionProtocol::rdp: parts << QStringLiteral("RDP") << QStringLiteral("port %1").arg(connection.port); break;
    case ConnectionProtocol::serial:
        parts << QStringLiteral("Serial");
        if (connection.serial) parts << connection.serial->lineSummary();
        break;
    }
    parts << QStringLiteral("state ") + state.caseName();
    return parts.join(QStringLiteral(" · "));
}

// ---- starting ---------------------------------------------------------------

void TerminalSession::write(const QString& text)
{
    terminal_->feed(text.toUtf8());
}

void TerminalSession::failToStart(const QString& message)
{
    lastErrorMessage_ = message;
    publish(Field::lastErrorMessage);
    write(QStringLiteral("\r\n\033[31m✗ Error: ") + printable(message) + QStringLiteral("\033[0m\r\n"));
    setState(SSHConnectionState::failed(message));
}

void TerminalSession::startSSH(const ConnectionSecrets& secrets, int columns, int rows,
    const std::optional<std::pair<SSHConnection, ConnectionSecrets>>& jump)
{
    writeConnectingLine(jump ? std::optional<SSHConnection>(jump->first) : std::nullopt);
    connectSSH(secrets, columns, rows, jump);
}

void TerminalSession::startSSHWithSavedSecrets(const std::optional<SSHConnection>& jump,
    const std::optional<QString>& oneTimePassword, int columns, int rows)
{
    writeConnectingLine(jump);
    if (!host_) {
        // Nothing to read saved secrets through: a sign-in without them.
        ConnectionSecrets secrets;
        if (oneTimePassword) secrets.password = *oneTimePassword;
        std::optional<std::pair<SSHConnection, ConnectionSecrets>> hop;
        if (jump) hop = std::make_pair(*jump, ConnectionSecrets{});
        connectSSH(secrets, columns, rows, hop);
        return;
    }
    setState(SSHConnectionState::connecting());
    std::vector<SSHConnection> asked{connection_};
    if (jump) asked.push_back(*jump);
    const quint64 request = secretsRequest_ = ++lastSecretsRequest_;
    // The answer is taken only by the start that asked: a disconnect
    // meanwhile cancels it, and a session that is gone drops it.
    ConnectionSecretsReader(host_->keyring(), host_->linkedSecrets())
        .read(asked, this, [this, request, jump, oneTimePassword, columns, rows](
                               const ConnectionSecretsReader::Result& result) {
            if (secretsRequest_ != request) return;
            secretsRequest_ = 0;
            if (result.timedOut) {
                failToStart(result.message());
                return;
            }
            ConnectionSecrets secrets = result.secrets[0];
            if (oneTimePassword) secrets.password = *oneTimePassword;
            std::optional<std::pair<SSHConnection, ConnectionSecrets>> hop;
            if (jump) hop = std::make_pair(*jump, result.secrets[1]);
            connectSSH(secrets, columns, rows, hop);
        });
}

void TerminalSession::writeConnectingLine(const std::optional<SSHConnection>& jump)
{
    if (jump)
        write(QStringLiteral("Connecting: ") + connection_.endpointSummary() + QStringLiteral(" via ") + jump->title()
            + QStringLiteral(" ...\r\n"));
    else
        write(QStringLiteral("Connecting: ") + connection_.endpointSummary() + QStringLiteral(" ...\r\n"));
}

void TerminalSession::connectSSH(const ConnectionSecrets& secrets, int columns, int rows,
    const std::optional<std::pair<SSHConnection, ConnectionSecrets>>& jump)
{
    SSHConnectParams params;
    SignInParams::fill(params, connection_, secrets);
    params.initialCols = columns;
    params.initialRows = rows;
    requestedSize_ = {columns, rows};
    params.cachePassword = !connection_.askPassword.value_or(false);
    hasJumpHost_ = jump.has_value();
    if (jump) {
        SSHConnectParams::JumpParams hop;
        SignInParams::fill(hop, jump->first, jump->second);
        params.jump = hop;
    }
    if (!ssh_) {
        failToStart(QStringLiteral("SSH connections are not available in this build."));
        return;
    }
    ssh_->connect(params);
}

void TerminalSession::startLocalShell()
{
    if (kind_ != Kind::local || localStarted_) return;
    localStarted_ = true;

    setState(SSHConnectionState::connected());
    try {
        local_->startLoginShell();
    } catch (const LocalProcessError& error) {
        failToStart(error.message());
        return;
    }
    applyTerminalSettings();
}

void TerminalSession::startSerial()
{
    if (kind_ != Kind::serial || serialStarted_ || !connection_.serial) return;
    serialStarted_ = true;
    const SerialSettings settings = *connection_.serial;
    write(QStringLiteral("Opening ") + QFileInfo(settings.device).fileName() + QStringLiteral(" at ")
        + settings.lineSummary() + QStringLiteral(" ...\r\n"));

    QPointer<TerminalSession> self(this);
    SerialPort& port = serial_->port();
    port.onData = [self](const QByteArray& bytes) {
        runOnMainThread([self, bytes] { if (self) self->handleSerialData(bytes); });
    };
    port.onError = [self](const QString& message) {
        runOnMainThread([self, message] { if (self) self->handleSerialError(message); });
    };
    try {
        port.open(settings);
    } catch (const SerialPort::Failure& failure) {
        serialStarted_ = false;
        setState(SSHConnectionState::failed(failure.message()));
        write(QStringLiteral("\r\n\033[31m✗ ") + printable(failure.message()) + QStringLiteral("\033[0m\r\n"));
        return;
    }
    setState(SSHConnectionState::connected());
    applyTerminalSettings();
    write(QStringLiteral("\033[32m✓ Connected\033[0m — press Enter if the console looks idle.\r\n"));
}

// ---- theme and settings -----------------------------------------------------

void TerminalSession::applyTheme(const TerminalTheme& theme, const QString& fontName, double fontSize)
{
    terminal_->applyTheme(theme, fontName, fontSize);
}

void TerminalSession::applyTerminalSettings()
{
    if (kind_ == Kind::rdp) return;
    terminal_->applyTerminalSettings();
}

// ---- small operations -------------------------------------------------------

void TerminalSession::focusTerminal()
{
    if (kind_ == Kind::rdp) return;
    QTimer::singleShot(0, this, [this] { terminal_->focusIfShown(); });
}

void TerminalSession::focusTerminalIfShown() const
{
    terminal_->focusIfShown();
}

bool TerminalSession::hasTerminalFocus() const
{
    return terminal_->hasFocus();
}

void TerminalSession::clearScreen()
{
    deliver(QByteArray(1, '\x0c'), SendOrigin::command);
}

std::optional<QString> TerminalSession::selectedText() const
{
    const QString text = terminal_->selectedText();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

void TerminalSession::disconnect()
{
    latencyProbe_.reset();
    switch (kind_) {
    case Kind::local:
    case Kind::serial: transport_->close(); break;
    case Kind::ssh:
        sftp_->disconnect();
        if (secretsRequest_) {
            // Still reading the saved secrets: nothing was started to stop.
            secretsRequest_ = 0;
            handleSSHStateChange(SSHConnectionState::disconnected());
            break;
        }
        transport_->close();
        break;
    case Kind::rdp: rdp_->disconnect(); break;
    }
}

void TerminalSession::connectFiles()
{
    // Started by the session itself, so it never puts a question over the terminal.
    if (kind_ == Kind::ssh) sftp_->connectIfNeeded(false);
}

// ---- input ------------------------------------------------------------------

void TerminalSession::sendToTransport(const QByteArray& bytes)
{
    // A local shell's input always goes through sendLocal, which follows it.
    if (transport_ && kind_ != Kind::local) transport_->write(bytes);
}

void TerminalSession::deliver(const QByteArray& bytes, SendOrigin origin)
{
    if (kind_ == Kind::local)
        sendLocal(bytes, origin);
    else
        sendToTransport(bytes);
}

void TerminalSession::broadcast(const QByteArray& bytes)
{
    QPointer<TerminalSession> self(this);
    QMetaObject::invokeMethod(this, [self, bytes] {
        if (!self) return;
        if (self->host_) self->host_->sendInput(bytes, *self);
    }, Qt::QueuedConnection);
}

void TerminalSession::send(TerminalView&, const QByteArray& bytes, SendOrigin origin)
{
    if (kind_ == Kind::local) {
        sendLocal(bytes, origin);
        return;
    }
    // Only what the user typed or pasted is tracked and copied to other
    // sessions; the terminal's replies and vault secrets go to this
    // session's connection alone.
    if (origin == SendOrigin::user) trackInput(bytes);
    sendToTransport(bytes);
    replyGate_.check();
    if (origin == SendOrigin::user) broadcast(bytes);
}

void TerminalSession::forwardLocalInput(const QByteArray& bytes, SendOrigin origin)
{
    switch (origin) {
    case SendOrigin::user:
    case SendOrigin::command:
        trackInput(bytes);
        broadcast(bytes);
        break;
    case SendOrigin::broadcast: trackInput(bytes); break; // a copy travels once
    case SendOrigin::vaultSecret:
    case SendOrigin::reply: break;
    }
}

void TerminalSession::typeVaultSecret(const QString& secret, bool pressReturn)
{
    QByteArray bytes = secret.toUtf8();
    if (pressReturn) bytes.append('\n');
    if (bytes.isEmpty()) return;
    deliver(bytes, SendOrigin::vaultSecret);
}

void TerminalSession::typeForUser(const QByteArray& bytes)
{
    if (bytes.isEmpty() || kind_ == Kind::rdp) return;
    deliver(bytes, SendOrigin::user);
}

void TerminalSession::receiveBroadcast(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return;
    deliver(bytes, SendOrigin::broadcast);
}

bool TerminalSession::atPasswordPrompt() const
{
    // A local program reading a password turns echo off but still reads
    // whole lines; a line editor turns echo off too, but reads keys.
    if (kind_ == Kind::local) {
        const auto modes = local_->process().terminalModes();
        return !modes.echo && modes.canonical;
    }
    return looksLikePasswordPrompt(outputTail_);
}

void TerminalSession::trackInput(const QByteArray& bytes)
{
    const TerminalEngine& engine = terminal_->engine();
    // The first keys after the prompt came back: what the shell drew of the
    // keys typed ahead begins this line, the rest went to the program.
    if (typeAhead_.holding()) endTypeAhead(typeAhead_.drawnTail(engine));
    if (!lineStart_) lineStart_ = TerminalPlace::cursor(engine);
    inputLine_.feed(bytes, engine.alternateScreen(), [this](const InputLineTracker::Line& line) { lineEntered(line); });
    if (inputLine_.isEmpty()) lineStart_.reset();
    publishCurrentLine();
}

void TerminalSession::lineEntered(const InputLineTracker::Line& line)
{
    const TerminalEngine& engine = terminal_->engine();
    const TerminalPlace start = lineStart_.value_or(TerminalPlace::cursor(engine));
    // A line after this one in the same keys begins where the cursor stands.
    lineStart_ = TerminalPlace::cursor(engine);
    // A password typed at a prompt is never recorded, and the command that
    // asked for it keeps its capture.
    if (atPasswordPrompt()) return;
    // At once, before any of the shell's answer is drawn: the cursor still
    // stands on the line as it was when it was sent.
    const EchoWatch::Submission submission = submissionNow();
    // A local shell's terminal tells hidden input by its modes; a connection
    // tells it only by whether the far side shows what was typed, which may
    // come after the Return.
    if (kind_ == Kind::local) {
        acceptLine(line.text, submission);
        return;
    }
    echo_.submit(engine,
        EchoWatch::Line{line.text, start, line.edited, terminal_->pendingOutputBytes() > 0, submission});
    watchLineFeeds();
}

EchoWatch::Submission TerminalSession::submissionNow()
{
    const TerminalEngine& engine = terminal_->engine();
    return {TerminalPlace::cursor(engine).row, promptMarks_.cursorRow(engine), terminal_->isAtBottom(),
        engine.alternateScreen()};
}

void TerminalSession::acceptLine(const QString& line, const EchoWatch::Submission& submission)
{
    ++linesAccepted_;
    // The shell has read the line (it echoed it): a prompt mark from now on
    // ends its command, not one still on its way from before.
    commandRunning_ = true;
    std::optional<QUuid> entryId;
    if (historyStore_) entryId = historyStore_->record(line, connection_.id, connection_.title());
    beginCommandCapture(entryId, line, submission);
}

void TerminalSession::publishCurrentLine()
{
    QPointer<TerminalSession> self(this);
    const QString current = inputLine_.currentLine();
    QMetaObject::invokeMethod(this, [self, current] {
        if (!self || self->currentLine_ == current) return;
        self->currentLine_ = current;
        self->publish(Field::currentLine);
    }, Qt::QueuedConnection);
}

QByteArray TerminalSession::commandBytes(const QString& trimmedCommand) const
{
    const QByteArray command = trimmedCommand.toUtf8();
    const bool windows = osDetector_.detected() == QStringLiteral("windows");
    switch (kind_) {
    case Kind::serial: return command + '\r';
    case Kind::ssh:
    case Kind::local:
        // Ctrl-U first, so the command never merges with a half-typed line.
        return windows ? command + '\n' : QByteArray(1, ctrlU) + command + '\n';
    case Kind::rdp: break;
    }
    return {};
}

QByteArray TerminalSession::suggestionBytes(const QString& suggestion) const
{
    if (suggestion.startsWith(currentLine_)) return suggestion.mid(currentLine_.size()).toUtf8();
    const bool keepsLine = kind_ == Kind::serial || osDetector_.detected() == QStringLiteral("windows");
    return keepsLine ? suggestion.toUtf8() : QByteArray(1, ctrlU) + suggestion.toUtf8();
}

void TerminalSession::runCommand(const QString& command)
{
    const QString trimmed = command.trimmed();
    if (trimmed.isEmpty()) return;
    if (historyStore_) historyStore_->record(trimmed, connection_.id, connection_.title());
    // A local shell's send passes the tracker, which captures the output.
    // The other kinds send past it and capture nothing of the command; what
    // the command before it printed ends here, so that output is not the
    // earlier command's either.
    if (kind_ == Kind::ssh || kind_ == Kind::serial) finishCommandCapture(std::nullopt);
    deliver(commandBytes(trimmed), SendOrigin::command);
    if (kind_ != Kind::rdp) commandRunning_ = true;
    inputLine_.clear();
    lineStart_.reset();
    typeAhead_.clear();
    currentLine_.clear();
    publish(Field::currentLine);
}

void TerminalSession::acceptSuggestion(const QString& suggestion)
{
    const QByteArray bytes = suggestionBytes(suggestion);
    if (!bytes.isEmpty()) deliver(bytes, SendOrigin::command);
    if (!lineStart_ && kind_ != Kind::rdp) lineStart_ = TerminalPlace::cursor(terminal_->engine());
    // Completed by the application: the line counts as shown.
    inputLine_.setLine(suggestion, true);
    currentLine_ = suggestion;
    publish(Field::currentLine);
}

// ---- output -----------------------------------------------------------------

void TerminalSession::watchOutput(const QByteArray& bytes)
{
    // Once the system is known and no prompt is awaited, only the end of
    // the output matters (is it a password prompt?): a flood is not decoded
    // whole on the main thread, which would cost about a third of the time
    // the terminal needs for it.
    const bool wholeText = kind_ == Kind::ssh && (!osDetector_.finished() || promptAnswer_.armed());
    if (!wholeText && bytes.size() > tailBytes) {
        // UTF-8 finds its footing again at the first byte that is not a
        // continuation; what the chunk leaves split stays in the decoder.
        QByteArrayView tail = QByteArrayView(bytes).last(tailBytes);
        for (int skipped = 0; skipped < 3 && !tail.isEmpty() && (static_cast<uchar>(tail.front()) & 0xC0) == 0x80; ++skipped)
            tail = tail.sliced(1);
        outputDecoder_.resetState();
        outputTail_ = QString(outputDecoder_(tail)).right(promptTailLength);
        return;
    }
    // One decoder for the stream, so a character split between chunks is
    // read whole.
    const QString text = outputDecoder_(bytes);
    outputTail_ = (outputTail_ + text).right(promptTailLength);
    if (kind_ != Kind::ssh) return;
    scanForOS(text);
    if (promptAnswer_.promptSeen(text)) sendPromptAnswer();
}

void TerminalSession::handleSSHOutput(const QByteArray& bytes)
{
    terminal_->feed(bytes);
    watchOutput(bytes);
}

void TerminalSession::handleSSHStateChange(const SSHConnectionState& state)
{
    switch (state.value) {
    case SSHConnectionState::Case::disconnected:
        // The server may end the session by itself: the probe stops with it.
        latencyProbe_.reset();
        forgetTypedLines();
        write(QStringLiteral("\r\n\033[33mConnection closed.\033[0m\r\n"));
        break;
    case SSHConnectionState::Case::failed:
        latencyProbe_.reset();
        forgetTypedLines();
        write(QStringLiteral("\r\n\033[31m✗ Error: ") + printable(state.text.value_or(QString()))
            + QStringLiteral("\033[0m\r\n"));
        break;
    case SSHConnectionState::Case::idle:
    case SSHConnectionState::Case::connecting: break;
    case SSHConnectionState::Case::connected: {
        write(QStringLiteral("\033[32m✓ Connected\033[0m\r\n"));
        sendViewSizeIfChanged();
        applyTerminalSettings();
        startLatencyProbe();
        startTunnels();
        const QString command = connection_.preCommand.value_or(QString()).trimmed();
        if (!command.isEmpty()) {
            QPointer<TerminalSession> self(this);
            clock_.schedule(preCommandDelay, this, [self, command] {
                if (self) self->sendPreCommand(command);
            });
        }
        break;
    }
    }
    QPointer<TerminalSession> self(this);
    QMetaObject::invokeMethod(this, [self, state] {
        if (!self) return;
        self->setState(state);
        if (state.is(SSHConnectionState::Case::failed)) {
            self->lastErrorMessage_ = state.text.value_or(QString());
            self->publish(Field::lastErrorMessage);
        } else if (state.is(SSHConnectionState::Case::connected)) {
            self->lastErrorMessage_.reset();
            self->publish(Field::lastErrorMessage);
        }
    }, Qt::QueuedConnection);
    // The file manager connects in the background once the state is out. It
    // goes straight to the host: behind a jump host that would go around the
    // bastion, so there it waits until the user opens the files.
    if (state.is(SSHConnectionState::Case::connected) && kind_ == Kind::ssh && !hasJumpHost_) {
        QMetaObject::invokeMethod(this, [self] { if (self) self->connectFiles(); }, Qt::QueuedConnection);
    }
}

void TerminalSession::sendPreCommand(const QString& command)
{
    if (ssh_) ssh_->send((command + QLatin1Char('\n')).toUtf8());
    armPromptAnswer();
}

void TerminalSession::handleSerialData(const QByteArray& bytes)
{
    terminal_->feed(bytes);
    watchOutput(bytes);
}

void TerminalSession::handleSerialError(const QString& message)
{
    forgetTypedLines();
    setState(SSHConnectionState::disconnected(message));
    write(QStringLiteral("\r\n\033[33mSerial port closed: ") + printable(message) + QStringLiteral("\033[0m\r\n")
        + QStringLiteral("Plug the cable back in, then right-click the tab → Reconnect.\r\n"));
}

void TerminalSession::processTerminated()
{
    QPointer<TerminalSession> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self) self->setState(SSHConnectionState::disconnected(QStringLiteral("exited")));
    }, Qt::QueuedConnection);
    write(QStringLiteral("\r\n\033[33m[process exited]\033[0m\r\n"));
}

// ---- terminal callbacks -----------------------------------------------------

void TerminalSession::sizeChanged(TerminalView&, int columns, int rows)
{
    if (transport_) transport_->resize(columns, rows);
}

void TerminalSession::sendViewSizeIfChanged()
{
    // The view's size changes before the shell channel opens are not sent;
    // the shell starts at the size of the pty request, so the size the view
    // has now follows at once when it differs.
    if (kind_ != Kind::ssh || !ssh_ || !ssh_->hasShellChannel()) return;
    const std::pair<int, int> size{std::max(terminal_->columns(), 1), std::max(terminal_->rows(), 1)};
    if (size != requestedSize_) ssh_->resize(size.first, size.second);
}

bool TerminalSession::isOpenableLink(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void TerminalSession::requestOpenLink(TerminalView&, const QString& link)
{
    if (isOpenableLink(link)) terminal_->openLink(link);
}

void TerminalSession::bell(TerminalView&)
{
    // A local shell's bell is always the system's sound.
    if (kind_ == Kind::local) {
        terminal_->beep();
        return;
    }
    const QString mode = UserDefaults::storedString(QStringLiteral("vorel.bellMode")).value_or(QStringLiteral("sound"));
    if (mode == QLatin1String("off")) return;
    if (mode == QLatin1String("visual")) {
        flashBell();
        return;
    }
    terminal_->beep();
}

void TerminalSession::flashBell()
{
    if (flashing_) return; // the running flash restores the original background
    flashing_ = true;
    terminal_->setBellFlash(true);
    QPointer<TerminalSession> self(this);
    clock_.schedule(bellFlash, this, [self] {
        if (!self) return;
        self->terminal_->setBellFlash(false);
        self->flashing_ = false;
    });
}

void TerminalSession::clipboardCopy(TerminalView&, const QByteArray& bytes)
{
    if (const auto text = strictUtf8(bytes)) terminal_->setClipboardText(*text);
}

std::optional<QString> TerminalSession::clipboardText(QByteArrayView payload)
{
    const qsizetype separator = payload.indexOf(';');
    if (separator < 0) return std::nullopt;
    const QByteArrayView data = payload.sliced(separator + 1);
    if (data.isEmpty() || data.front() == '?') return std::nullopt;
    if (data.size() > TerminalEngine::clipboardPayloadBound) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(data.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const auto text = strictUtf8(*decoded);
    if (!text || text->isEmpty()) return std::nullopt;
    return text;
}

void TerminalSession::handleClipboardOSC(QByteArrayView payload)
{
    // Only the session the user works in may replace the clipboard: any
    // program on any open server could otherwise plant a command there.
    if (!hasTerminalFocus()) return;
    if (const auto text = clipboardText(payload)) terminal_->setClipboardText(*text);
}

QString TerminalSession::printable(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control) result.append(c);
    return result;
}

// ---- watchers ---------------------------------------------------------------

std::optional<QString> TerminalSession::detectOS(const QString& text)
{
    return OSDetector::detect(text);
}

void TerminalSession::scanForOS(const QString& text)
{
    if (kind_ != Kind::ssh) return;
    const auto hint = osDetector_.scan(text);
    if (hint && host_) host_->rememberDetectedOS(connection_.id, *hint);
}

bool TerminalSession::looksLikePasswordPrompt(const QString& text)
{
    return PromptAnswerWatch::looksLikePasswordPrompt(text);
}

void TerminalSession::armPromptAnswer()
{
    if (connection_.onConnectAnswer) promptAnswer_.arm();
}

void TerminalSession::sendPromptAnswer()
{
    if (!connection_.onConnectAnswer || !host_) return;
    auto send = [this](const std::optional<QString>& answer) {
        if (answer && !answer->isEmpty() && ssh_) ssh_->send((*answer + QLatin1Char('\n')).toUtf8());
    };
    const ConnectionSecretsReader reader(host_->keyring(), host_->linkedSecrets());
    if (const auto item = connection_.onConnectAnswer->vaultItem()) {
        if (!host_->linkedSecrets()) return;
        reader.readLinked(*item, this, [send](const KeyringReadReply& reply) { send(reply.read.text()); });
        return;
    }
    reader.read({connection_}, this,
        [send](const ConnectionSecretsReader::Result& result) { send(result.secrets[0].password); });
}

std::optional<qint32> TerminalSession::promptExitCode(const QString& payload)
{
    const QStringList pieces = payload.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (pieces.size() < 2) return std::nullopt;
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    if (!number.match(pieces[1]).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 value = pieces[1].toLongLong(&ok);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

void TerminalSession::handlePromptOSC(QByteArrayView payload)
{
    const auto text = strictUtf8(payload);
    if (!text) return;
    QPointer<TerminalSession> self(this);
    const TerminalEngine& engine = terminal_->engine();
    if (text->startsWith(QLatin1Char('A'))) {
        echo_.promptMark(engine, true);
        watchLineFeeds();
        // Keys typed while the command ran went to it, or wait for the
        // shell, which shows them again after its prompt.
        if (std::exchange(commandRunning_, false)) holdTypeAhead();
        shellState_.promptMarkSeen = true;
        // A prompt on the alternate screen belongs to a full-screen program.
        shellState_.atPrompt = !terminal_->engine().alternateScreen();
        QMetaObject::invokeMethod(this, [self] { if (self) self->recordPromptMark(); }, Qt::QueuedConnection);
    } else if (text->startsWith(QLatin1Char('D'))) {
        // Finished at once, while the cursor still stands where the
        // command's output ended; a line typed before answers first.
        echo_.promptMark(engine, false);
        const std::optional<qint32> exitCode = promptExitCode(*text);
        finishCommandCapture(exitCode);
        ++shellState_.commandEnds;
        shellState_.lastExitCode = exitCode;
        shellState_.atPrompt = false;
    } else if (text->startsWith(QLatin1Char('C'))) {
        // The command runs now: its output begins at the cursor.
        echo_.promptMark(engine, false);
        startCapture(commandStart_.commandExecuted(engine));
        watchLineFeeds();
        return;
    } else if (text->startsWith(QLatin1Char('B'))) {
        // The prompt ends here: keys typed ahead are drawn from here on.
        typeAhead_.promptEnded(engine);
        return;
    } else {
        return;
    }
    // Told after the engine has finished this output: whoever listens may
    // type into the session at once.
    QMetaObject::invokeMethod(this, [self] { if (self) Q_EMIT self->shellStateChanged(); }, Qt::QueuedConnection);
}

bool TerminalSession::isConnected() const
{
    return state_.is(SSHConnectionState::Case::connected);
}

AssistantTarget::ShellState TerminalSession::shellState() const
{
    ShellState state = shellState_;
    // A full-screen program started at the prompt has taken the keys.
    if (kind_ != Kind::rdp && terminal_->engine().alternateScreen()) state.atPrompt = false;
    return state;
}

void TerminalSession::beginCommandCapture(const std::optional<QUuid>& entryId, const QString& line,
    const EchoWatch::Submission& submission)
{
    const TerminalEngine& engine = terminal_->engine();
    if (outputCapture_.isCapturing() || commandStart_.waiting()) finishCommandCapture(std::nullopt, submission.cursorRow);
    promptMarks_.recordAt(engine, submission.atBottom, submission.markRow); // the line sent is a prompt line
    if (!entryId) return;
    pendingEntryId_ = entryId;
    // Scrolled back, or under a full-screen program: nothing is captured.
    if (!submission.atBottom || submission.fullScreen) return;
    // Where the output begins is known once the shell has echoed the line
    // (or marked the command's start), not at the Return.
    commandStart_.submitted(submission.cursorRow, *entryId, line);
    watchLineFeeds();
}

void TerminalSession::startCapture(const std::optional<CommandStartWatch::Start>& start)
{
    if (!start) return;
    outputCapture_.beginAt(start->row, start->entryId);
    watchLineFeeds();
}

void TerminalSession::watchLineFeeds()
{
    if (commandStart_.waiting() || echo_.waiting())
        terminal_->setLineFeedWatcher([this] { lineFeedDrawn(); });
    else
        terminal_->setLineFeedWatcher(nullptr);
}

void TerminalSession::lineFeedDrawn()
{
    const TerminalEngine& engine = terminal_->engine();
    startCapture(commandStart_.lineFeed(engine));
    // A line feed answers the oldest Return; a line found echoed by it
    // ended its echo with it, where its output begins.
    const int accepted = linesAccepted_;
    echo_.lineFeed(engine);
    if (linesAccepted_ != accepted) startCapture(commandStart_.lineFeed(engine));
    watchLineFeeds();
}

void TerminalSession::outputDrawn()
{
    const TerminalEngine& engine = terminal_->engine();
    if (typeAhead_.holding()) {
        if (const auto drawn = typeAhead_.drawnWhole(engine)) endTypeAhead(*drawn);
    }
    if (echo_.waiting()) {
        echo_.outputDrawn(engine);
        watchLineFeeds();
    }
}

void TerminalSession::forgetTypedLines()
{
    // Lines whose echo never came are not recorded once the link is gone.
    echo_.clear();
    typeAhead_.clear();
    watchLineFeeds();
}

void TerminalSession::holdTypeAhead()
{
    const TerminalEngine& engine = terminal_->engine();
    // Keys held at an earlier prompt that nothing judged yet are judged now.
    if (typeAhead_.holding()) endTypeAhead(typeAhead_.drawnTail(engine));
    typeAhead_.promptStarted(engine, inputLine_.currentLine(), inputLine_.edited());
    inputLine_.clear();
    lineStart_.reset();
    publishCurrentLine();
}

void TerminalSession::endTypeAhead(const QString& kept)
{
    const bool edited = typeAhead_.edited();
    const TerminalPlace anchor = typeAhead_.anchor();
    typeAhead_.clear();
    if (kept.isEmpty()) return;
    inputLine_.setLine(kept + inputLine_.currentLine(), edited || inputLine_.edited());
    lineStart_ = anchor;
    publishCurrentLine();
}

void TerminalSession::finishCommandCapture(std::optional<qint32> exitCode, std::optional<std::int64_t> promptRow)
{
    // Nothing told where the output began: the row below the line as sent.
    startCapture(commandStart_.takeAtSubmission());
    const auto result = outputCapture_.finish(terminal_->engine(), terminal_->isAtBottom(), promptRow);
    watchLineFeeds();
    if (historyStore_) {
        if (result)
            historyStore_->attachResult(result->second, exitCode, result->first);
        else if (exitCode && pendingEntryId_)
            historyStore_->attachResult(std::nullopt, exitCode, *pendingEntryId_);
    }
    pendingEntryId_.reset();
}

void TerminalSession::recordPromptMark()
{
    promptMarks_.record(terminal_->engine(), terminal_->isAtBottom());
}

bool TerminalSession::jumpToPromptMark(PromptMarks::Direction direction)
{
    if (kind_ == Kind::rdp) return false;
    return terminal_->jumpToPromptMark(promptMarks_, direction);
}

// ---- latency and tunnels ----------------------------------------------------

int TerminalSession::latencyMilliseconds(std::chrono::nanoseconds elapsed)
{
    return LatencyProbe::latencyMilliseconds(elapsed);
}

std::optional<int> TerminalSession::firstConnectLatency(const addrinfo* addresses, std::chrono::nanoseconds lookup)
{
    return LatencyProbe::firstConnectLatency(addresses, lookup);
}

void TerminalSession::startLatencyProbe()
{
    if (kind_ != Kind::ssh || latencyProbe_) return;
    // Through a jump host the target is not reachable directly; probing it
    // would reach around the bastion, so the latency stays unknown.
    if (hasJumpHost_) return;
    latencyProbe_ = std::make_unique<LatencyProbe>(connection_.host, connection_.port, [this](std::optional<int> result) {
        latencyMs_ = result;
        publish(Field::latencyMs);
    });
}

void TerminalSession::startTunnels()
{
    if (kind_ != Kind::ssh || !connection_.tunnels || !ssh_ || !ssh_->hasConnection()) return;
    QPointer<TerminalSession> self(this);
    for (const TunnelSpec& tunnel : *connection_.tunnels) {
        if (!tunnel.enabled) continue;
        ssh_->startTunnel(int(tunnel.localPort), tunnel.remoteHost.toStdString(), int(tunnel.remotePort),
            [self](bool up) { if (self) self->adjustTunnelCount(up); });
    }
}

void TerminalSession::adjustTunnelCount(bool up)
{
    activeTunnels_ = std::max(0, activeTunnels_ + (up ? 1 : -1));
    publish(Field::activeTunnels);
}

} // namespace vorel
