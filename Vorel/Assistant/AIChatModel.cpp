/*
 * Runs a conversation with the assistant. send() makes the input a turn, startCustom() or
 * startBuiltIn() reads the secret it needs from the keyring, and consume() fills the turn from the
 * reply stream, parses commands out of it and may hand them to the plan runner. These steps finish
 * later, so they carry the turn's id and look the turn up again instead of holding a pointer.
 * m_activeTurn, m_sending and m_stream describe the single send in flight, and endSending() resets
 * them together.
 */
#include "Assistant/AIChatModel.h"

#include "Assistant/AssistantSecrets.h"
#include "Core/KeyringWorker.h"
#include "Assistant/ChatCompletionStream.h"
#include "Assistant/PlanRunner.h"
#include "Assistant/VorelGateway.h"
#include "Core/UserDefaults.h"
#include "Settings/AppSettings.h"

#include <QCoreApplication>

namespace vorel {

namespace {
const QString autoRunKey = QStringLiteral("vorel.aiAutoRun");
const QString modelKey = QStringLiteral("vorel.aiModel");
const QString shareLearningKey = QStringLiteral("vorel.aiShareLearning");
} // namespace

// This goes at the head of the user message, not into the system message, and is used with a
// custom provider only.
const QString AIChatModel::linuxRequestPrompt = QStringLiteral(
    "You are assisting on a Linux/Unix server over SSH. Reply with ONLY the shell commands that accomplish the "
    "request \u2014 one command per line, no numbering, no prose, no explanations, no markdown headings. If a command "
    "is destructive, still output only the command. Only add a short note if the request is impossible or ambiguous.");
const QString AIChatModel::windowsRequestPrompt = QStringLiteral(
    "You are a senior Windows system engineer. The user is connected to a Windows machine over RDP and will act "
    "manually (GUI or their own terminal). Answer as a normal chat: concise explanations and steps; include "
    "PowerShell/CMD snippets inline where helpful. Do NOT format the whole reply as a bare command list.");
const QString AIChatModel::requestSeparator = QStringLiteral("\n\nUser request: ");
// The system message for a custom provider when the built-in service supplies none. The danger
// mark is asked for at the end of a line, so a line is known to be unmarked only once it is
// complete.
const QString AIChatModel::commandSystemPrompt = QStringLiteral(
    "You are a shell command assistant for remote Linux servers accessed over SSH.\n"
    "Reply with ONLY the shell command(s) needed to accomplish the user's request, as a numbered list (1., 2., ...).\n"
    "No prose, no explanations, no markdown, no code fences.\n"
    "If a command is destructive or risky (rm -rf, mkfs, dd, shutdown, reboot, stopping critical services, chmod -R "
    "on system paths, etc.), append \"  # DANGER\" to the end of that line.\n"
    "Example: user \"restart apache2\" -> 1. systemctl restart apache2");
const QString AIChatModel::defaultCustomModel = QStringLiteral("gpt-4o-mini");

// These texts are functions, not constants, so each call translates into the language installed at
// that moment.
QString AIChatModel::settingsNeededText()
{
    return QCoreApplication::translate("AIChatModel", "Set your provider's Base URL, model and API key in Settings.");
}

QString AIChatModel::builtInNotSetUpText()
{
    return QCoreApplication::translate("AIChatModel",
        "The built-in assistant is not set up on this computer. Choose a service in Settings \u25b8 AI.");
}

QString AIChatModel::keyringFailedText()
{
    return QCoreApplication::translate("AIChatModel", "The API key could not be read from your keyring.");
}

QString AIChatModel::autoRunNeedsIntegrationText()
{
    return QCoreApplication::translate("AIChatModel",
        "Auto-run needs shell integration: this session's shell does not mark its prompts.");
}

// The gateway and the keyring are held by reference and must outlive this object. Auto-run stays
// off until the user has stored a choice.
AIChatModel::AIChatModel(VorelGateway& gateway, KeyringWorker& keyring, QObject* parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_keyring(keyring)
    , m_runner(std::make_unique<PlanRunner>())
    , m_autoRun(UserDefaults::storedBool(autoRunKey).value_or(false))
{
    // Commands typed by the runner are reported just like those started by hand in runCommand().
    connect(m_runner.get(), &PlanRunner::typed, this, &AIChatModel::report);
    connect(m_runner.get(), &PlanRunner::runningChanged, this, [this] { Q_EMIT changed(Field::running); });
}

AIChatModel::~AIChatModel()
{
    // The reply stops with the conversation.
    if (m_stream) m_stream->cancel();
}

void AIChatModel::setInput(const QString& text)
{
    if (text == m_input) return;
    m_input = text;
    Q_EMIT changed(Field::input);
}

void AIChatModel::setAutoRun(bool on)
{
    // Stored even when this object already has the value: its copy was read once at construction,
    // and the stored setting may have changed since.
    UserDefaults::setValue(autoRunKey, on);
    if (on == m_autoRun) return;
    m_autoRun = on;
    Q_EMIT changed(Field::autoRun);
}

void AIChatModel::setOwner(std::weak_ptr<AssistantTarget> owner)
{
    // A plan still running was started for the former owner, so it stops before the owner changes.
    m_runner->stop();
    m_owner = std::move(owner);
}

bool AIChatModel::canRun() const
{
    const std::shared_ptr<AssistantTarget> target = owner();
    return target && target->isConnected();
}

bool AIChatModel::ownerIsRemoteDesktop() const
{
    const std::shared_ptr<AssistantTarget> target = owner();
    return target && target->isRemoteDesktop();
}

std::optional<QString> AIChatModel::autoRunNote() const
{
    const std::shared_ptr<AssistantTarget> target = owner();
    if (!target || target->isRemoteDesktop() || target->shellState().integrated()) return std::nullopt;
    return autoRunNeedsIntegrationText();
}

// The pointer leads into m_turns, so appending or clearing can invalidate it. Use it at once and
// look the turn up again in a later callback.
AIChatModel::Turn* AIChatModel::findTurn(const QUuid& id)
{
    for (Turn& turn : m_turns)
        if (turn.id == id) return &turn;
    return nullptr;
}

// Sending: a blank input or a send while one is in flight does nothing.
// Otherwise the input becomes a new turn at once, before anything can fail,
// so every send leaves a turn with commands, reply text or an error.
void AIChatModel::send()
{
    const QString request = m_input.trimmed();
    if (request.isEmpty() || m_sending) return;
    // Decided once for the whole send, so a change of owner during the reply doesn't alter how
    // that reply is prompted or parsed.
    const bool isWindows = ownerIsRemoteDesktop();
    m_input.clear();
    Turn turn;
    turn.id = QUuid::createUuid();
    turn.prompt = request;
    m_turns.append(turn);
    m_sending = true;
    // Must be set before a provider starts: a missing URL makes startCustom() call endSending()
    // straight away, and that ignores every id but the active one.
    m_activeTurn = turn.id;
    Q_EMIT changed(Field::input);
    Q_EMIT changed(Field::turns);
    Q_EMIT changed(Field::sending);
    if (AppSettings::aiProvider() == AIProvider::custom)
        startCustom(turn.id, request, isWindows);
    else
        startBuiltIn(turn.id, request, isWindows);
}

void AIChatModel::startCustom(const QUuid& turnId, const QString& request, bool isWindows)
{
    const std::optional<QUrl> url = AppSettings::aiChatCompletionsURL();
    if (!url) {
        failTurn(turnId, settingsNeededText());
        endSending(turnId);
        return;
    }
    // For a shell session, "restart nginx" becomes the Linux prompt, a blank line and then "User
    // request: restart nginx".
    const QString prefixed = (isWindows ? windowsRequestPrompt : linuxRequestPrompt) + requestSeparator + request;
    readSecret(AssistantSecrets::customKeyAccount, [=, this](const KeychainRead& key) {
        // The conversation may have been cleared while the keyring was read, so this check is
        // repeated after each wait.
        if (!stillSending(turnId)) return;
        // A failed read and a missing key get different texts, because only the second can be
        // cured by filling in the settings.
        if (key.failed() || key.value.isEmpty()) {
            failTurn(turnId, key.failed() ? keyringFailedText() : settingsNeededText());
            endSending(turnId);
            return;
        }
        const QString model = UserDefaults::storedString(modelKey).value_or(defaultCustomModel);
        // The paths below all end here: no built-in service, no usable credential, or an answer
        // from the prompt request. An absent prompt means our own is used.
        const auto sendWith = [=, this](const std::optional<QString>& systemPrompt) {
            if (!stillSending(turnId)) return;
            const QList<ChatMessage> messages{{QStringLiteral("system"), systemPrompt.value_or(commandSystemPrompt)},
                {QStringLiteral("user"), prefixed}};
            consume(turnId, isWindows, m_gateway.streamChatCompletion(*url, key.value, {}, model, messages, this));
        };
        if (!m_gateway.builtInBase()) {
            sendWith(std::nullopt);
            return;
        }
        // The built-in service may supply a better system prompt; any problem
        // there falls back to our own.
        readSecret(AssistantSecrets::serviceCredentialAccount, [=, this](const KeychainRead& credential) {
            if (!stillSending(turnId)) return;
            if (!credential.found() || credential.value.isEmpty()) {
                sendWith(std::nullopt);
                return;
            }
            m_gateway.fetchBrainPrompt(credential.value, this, sendWith);
        });
    });
}

void AIChatModel::startBuiltIn(const QUuid& turnId, const QString& request, bool isWindows)
{
    const std::optional<QUrl> base = m_gateway.builtInBase();
    if (!base) {
        failTurn(turnId, builtInNotSetUpText());
        endSending(turnId);
        return;
    }
    readSecret(AssistantSecrets::serviceCredentialAccount, [=, this](const KeychainRead& credential) {
        if (!stillSending(turnId)) return;
        if (credential.failed() || credential.value.isEmpty()) {
            failTurn(turnId, credential.failed() ? keyringFailedText() : builtInNotSetUpText());
            endSending(turnId);
            return;
        }
        // The built-in service gets the bare request without a system message or prefix, and
        // learns the kind of target from a header.
        const QMap<QString, QString> headers{{QStringLiteral("X-Brain"), QStringLiteral("vorel")},
            {QStringLiteral("X-OS"), isWindows ? QStringLiteral("windows") : QStringLiteral("linux")}};
        consume(turnId, isWindows,
            m_gateway.streamChatCompletion(VorelGateway::appending(*base, QStringLiteral("chat/completions")),
                credential.value, headers, QStringLiteral("vorel"), {{QStringLiteral("user"), request}}, this));
    });
}

void AIChatModel::consume(const QUuid& turnId, bool isWindows, ChatCompletionStream* stream)
{
    m_stream = stream;
    connect(stream, &ChatCompletionStream::piece, this, [this, turnId](const QString& piece) {
        Turn* turn = findTurn(turnId);
        if (!turn) return;
        turn->rawReply += piece;
        Q_EMIT changed(Field::turns);
    });
    // Commands are parsed once, at the end, because a piece can stop in the middle of a line. If
    // an unconfirmed reply holds "1. cd /srv", a line break and "2. rm -rf ol", only the first
    // line is parsed.
    connect(stream, &ChatCompletionStream::finished, this, [this, turnId, isWindows, stream] {
        // Remote-desktop replies stay chat text.
        if (Turn* turn = findTurn(turnId); turn && !isWindows) {
            // A reply whose end nobody confirmed may have been cut in the
            // middle of a line: its unfinished last line could be the front
            // of a command whose danger mark never came.
            turn->commands = VorelGateway::parsePlannedCommands(
                stream->endedUnconfirmed() ? VorelGateway::completeLines(turn->rawReply) : turn->rawReply);
            Q_EMIT changed(Field::turns);
        }
        endSending(turnId);
        // The setting is read when the reply ends, so switching auto-run on or off during a reply
        // still counts for it.
        if (m_autoRun && !isWindows) autoRunLatest();
    });
    connect(stream, &ChatCompletionStream::failed, this, [this, turnId](const GatewayError& error) {
        failTurn(turnId, error.errorDescription());
        endSending(turnId);
    });
}

void AIChatModel::endSending(const QUuid& turnId)
{
    // A late end from an earlier stream must not close a newer send. With nothing in flight,
    // clearConversation() passes the null id, which matches, and the call leaves without a signal.
    if (m_activeTurn != turnId) return;
    // This often runs inside one of the stream's own signals, so the stream can't be deleted on
    // the spot.
    if (m_stream) m_stream->deleteLater();
    m_stream = nullptr;
    m_activeTurn = QUuid();
    if (!m_sending) return;
    m_sending = false;
    Q_EMIT changed(Field::sending);
}

void AIChatModel::failTurn(const QUuid& turnId, const QString& text)
{
    Turn* turn = findTurn(turnId);
    if (!turn) return;
    // Reply text received before the failure stays in the turn beside the error.
    turn->error = text;
    Q_EMIT changed(Field::turns);
}

void AIChatModel::clearConversation()
{
    if (m_stream) m_stream->cancel();
    // The argument refers to the very field endSending() resets, so that method must compare the
    // id before the reset and not read it afterwards.
    endSending(m_activeTurn);
    m_runner->stop();
    m_turns.clear();
    m_input.clear();
    Q_EMIT changed(Field::turns);
    Q_EMIT changed(Field::input);
}

void AIChatModel::runCommand(const PlannedCommand& command, const QString& prompt)
{
    const std::shared_ptr<AssistantTarget> target = owner();
    // Without a connected target the command is neither run nor reported. A dangerous command is
    // accepted here, since this runs one chosen command and not a plan.
    if (!target || !target->isConnected()) return;
    target->runCommand(command.command);
    report(prompt, command.command);
}

void AIChatModel::runAll(const QUuid& turnId)
{
    if (const Turn* turn = findTurn(turnId)) startRun(*turn, false);
}

void AIChatModel::autoRunLatest()
{
    // A failed turn is not run, even if part of its reply had arrived.
    if (m_turns.isEmpty() || m_turns.last().error) return;
    startRun(m_turns.last(), true);
}

// Dangerous commands are passed over: each keeps its own Run button.
void AIChatModel::startRun(const Turn& turn, bool automatic)
{
    // The order is kept and later commands still run: if the second of three is dangerous, the
    // runner gets the first and the third.
    QStringList safe;
    for (const PlannedCommand& command : turn.commands)
        if (!command.dangerous) safe << command.command;
    m_runner->start(owner(), safe, turn.prompt, automatic);
}

bool AIChatModel::running() const
{
    return m_runner->running();
}

void AIChatModel::stopRunning()
{
    m_runner->stop();
}

void AIChatModel::shellStateChanged()
{
    m_runner->shellStateChanged();
}

void AIChatModel::report(const QString& prompt, const QString& command)
{
    // Nothing is shared unless the user has turned it on, and the setting is read afresh for each
    // command. The report goes to the built-in service even when a custom provider wrote the
    // command.
    if (!UserDefaults::storedBool(shareLearningKey).value_or(false) || !m_gateway.builtInBase()) return;
    const QString provider
        = AppSettings::aiProvider() == AIProvider::custom ? QStringLiteral("custom") : QStringLiteral("vorel");
    // The gateway may be gone by the time the keyring answers, so the callback holds a guarded
    // pointer and drops the report in that case.
    QPointer<VorelGateway> gateway(&m_gateway);
    readSecret(AssistantSecrets::serviceCredentialAccount,
        [gateway, prompt, command, provider](const KeychainRead& credential) {
            // A missing or unreadable credential drops the report silently, as the command itself
            // has already been sent.
            if (gateway && credential.found() && !credential.value.isEmpty())
                gateway->reportLearning(credential.value, prompt, {command}, provider);
        });
}

void AIChatModel::readSecret(const QString& account, std::function<void(const KeychainRead&)> done)
{
    m_keyring.read(account, this, [done = std::move(done)](const KeyringReadReply& reply) { done(reply.read); });
}

} // namespace vorel
