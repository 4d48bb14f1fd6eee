#pragma once

#include "Assistant/AssistantTarget.h"
#include "Assistant/CommandOutputCapture.h"
#include "Core/ConnectionSecrets.h"
#include "Core/SSHConnection.h"
#include "FileManager/SFTPCommanderModel.h"
#include "SSH/SSHConnectionState.h"
#include "SSH/SSHServiceInterface.h"
#include "Sessions/Clock.h"
#include "Sessions/CommandStartWatch.h"
#include "Sessions/EchoWatch.h"
#include "Sessions/InputLineTracker.h"
#include "Sessions/OSDetector.h"
#include "Sessions/PromptAnswerWatch.h"
#include "Sessions/ReplyGate.h"
#include "Sessions/SessionTerminal.h"
#include "Sessions/TypeAhead.h"
#include "Terminal/PromptMarks.h"
#include "Terminal/SendOrigin.h"
#include "Terminal/TerminalTheme.h"
#include "Terminal/TerminalViewDelegate.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>

struct addrinfo;

namespace vorel {

class HistoryStore;
class LocalProcess;
class LocalTransport;
class SerialPort;
class SerialTransport;
class SessionTransport;
class LatencyProbe;
class RDPFrameStore;
class RDPSecretsSource;
class RDPSessionController;
class SessionHost;
class TerminalView;

// What the session area shows for a session: its terminal or its files.
enum class ContentMode { terminal, files };

// One open session (a tab, a grid cell or a detached window) of kind ssh,
// local shell, rdp or serial: its state, its terminal view, its helpers and
// the byte flow between the connection (a transport per kind) and the
// terminal. Main thread only;
// work from other threads is posted back here and dropped once the session
// is gone.
class TerminalSession : public QObject, public AssistantTarget, private TerminalViewDelegate, private SSHServiceDelegate {
    Q_OBJECT

public:
    enum class Kind { ssh, local, rdp, serial };
    // The published values, named in changed().
    enum class Field {
        state, title, viewMode, showAIPanel, showHistoryPanel, latencyMs, activeTunnels, customTitle, customColor,
        lastErrorMessage, currentLine, assistantInput
    };

    static std::shared_ptr<TerminalSession> initSSH(const SSHConnection& connection, HistoryStore* history,
        Clock& clock = Clock::system());
    static std::shared_ptr<TerminalSession> initSerial(const SSHConnection& connection, HistoryStore* history,
        Clock& clock = Clock::system());
    static std::shared_ptr<TerminalSession> initRDP(const SSHConnection& connection, HistoryStore* history,
        Clock& clock = Clock::system());
    static std::shared_ptr<TerminalSession> initLocal(const QString& title, HistoryStore* history,
        Clock& clock = Clock::system());
    ~TerminalSession() override;

    const QUuid& id() const { return id_; }
    Kind kind() const { return kind_; }
    const SSHConnection& connection() const { return connection_; }
    const SSHConnectionState& state() const { return state_; }
    const QString& title() const { return title_; }
    ContentMode viewMode() const { return viewMode_; }
    void setViewMode(ContentMode mode);
    bool showAIPanel() const { return showAIPanel_; }
    void setShowAIPanel(bool show);
    bool showHistoryPanel() const { return showHistoryPanel_; }
    void setShowHistoryPanel(bool show);
    std::optional<int> latencyMs() const { return latencyMs_; }
    int activeTunnels() const { return activeTunnels_; }
    const std::optional<QString>& customTitle() const { return customTitle_; }
    void setCustomTitle(const std::optional<QString>& title);
    const std::optional<TabColor>& customColor() const { return customColor_; }
    void setCustomColor(const std::optional<TabColor>& color);
    const std::optional<QString>& lastErrorMessage() const { return lastErrorMessage_; }
    const QString& currentLine() const { return currentLine_; }
    // The text waiting in the session's assistant input.
    const QString& assistantInput() const { return assistantInput_; }
    void setAssistantInput(const QString& text);
    // The operating system detected from the first SSH output, if any.
    const std::optional<QString>& detectedOS() const { return osDetector_.detected(); }

    // The session's terminal; the view layer keeps the widget that draws it.
    SessionTerminal& terminal() const { return *terminal_; }
    // The shell process of a local session; local sessions only.
    const LocalProcess& localProcess() const;
    // The application around the session: broadcast, detected systems and
    // linked secrets go through it. Not owned; cleared by the host.
    void setHost(SessionHost* host);
    // The port of a serial session; serial sessions only.
    SerialPort& serialPort();
    // The session's file manager (its own SFTP connection; ssh sessions only connect it).
    SFTPCommanderModel& sftp() const { return *sftp_; }
    // The session's SSH service; null when none is installed in this build.
    SSHServiceInterface* sshService() const { return ssh_; }

    // Titles.
    QString displayTitle() const;
    QString effectiveTitle() const;
    static QString summary(const SSHConnection& connection, const SSHConnectionState& state);
    QString summary() const { return summary(connection_, state_); }

    // The remote desktop of an rdp session: its frame store and the part
    // that starts it, asks for credentials and reconnects (null for other kinds).
    RDPFrameStore* rdpStore() const { return rdpStore_.get(); }
    RDPSessionController* rdp() const { return rdp_.get(); }
    // Connects an rdp session at that size in pixels (0 for a side takes the
    // saved resolution's), unless it started already; other kinds ignore it.
    void startRDP(int width, int height);
    void submitRDPCredentials(const QString& user, const QString& password, bool save);

    // Starting, by kind.
    void startSSH(const ConnectionSecrets& secrets, int columns, int rows,
        const std::optional<std::pair<SSHConnection, ConnectionSecrets>>& jump);
    // Starts with the saved secrets of the connection and its jump host,
    // read through the host's keyring worker: the "Connecting" line shows
    // while they are read, and a keyring that does not answer in time ends
    // the start with its sentence. A one-time password replaces the saved one.
    void startSSHWithSavedSecrets(const std::optional<SSHConnection>& jump,
        const std::optional<QString>& oneTimePassword, int columns, int rows);
    // The saved secrets are being read for the start.
    bool awaitingSecrets() const { return secretsRequest_ != 0; }
    void startLocalShell();
    void startSerial();
    // Ends the start of a session that cannot go on: state failed and the red line.
    void failToStart(const QString& message);

    // Theme and terminal settings.
    void applyTheme(const TerminalTheme& theme, const QString& fontName, double fontSize);
    void applyTerminalSettings();

    // Small operations.
    void focusTerminal();
    // Focuses the terminal now, if its window is shown.
    void focusTerminalIfShown() const;
    void clearScreen();
    std::optional<QString> selectedText() const;
    void disconnect();
    // Connects the session's file manager unless it is connected or connecting;
    // ssh sessions only.
    void connectFiles();
    // Types a command for the user (a snippet, a history entry, an
    // assistant's plan) and records it. A local shell's output of it is
    // captured, as of every line sent to it; on a connection the command
    // goes out as it is and nothing is captured.
    void runCommand(const QString& command) override;
    void acceptSuggestion(const QString& suggestion);
    // Scrolls to the previous or next prompt; false when there is none.
    bool jumpToPromptMark(PromptMarks::Direction direction);
    const PromptMarks& promptMarks() const { return promptMarks_; }
    // A copy of another session's input (broadcast); never broadcast again.
    void receiveBroadcast(const QByteArray& bytes);
    // A secret from the vault, and one line feed when pressReturn (the same
    // byte for every kind of session), to this session's connection only:
    // never tracked, recorded, offered for completion or broadcast. Nothing
    // at all for a remote desktop, or when there is no byte to send.
    void typeVaultSecret(const QString& secret, bool pressReturn = true);
    // Text typed for the user without a line end, for them to read and run
    // with Return (the vault's command that installs a public key): into a
    // local shell as if typed on the keyboard, else straight to this
    // session's connection. Nothing for a remote desktop.
    void typeForUser(const QByteArray& bytes);
    // Moves on each time the session begins a connection, so that text meant
    // for one connection is never typed into the next.
    quint64 connectionGeneration() const { return connectionGeneration_; }
    bool hasTerminalFocus() const;
    // Input (keys, pastes, the terminal's replies) the transport has not sent
    // yet, and whether output waits because too much of it does.
    qint64 unsentInputBytes() const;
    bool outputHeldForReplies() const { return replyGate_.held(); }
    // What the SSH service reports, on the main thread: a new state (its
    // line is written, then the state is published) and shell output.
    void handleSSHStateChange(const SSHConnectionState& state);
    void handleSSHOutput(const QByteArray& bytes);
    // A tunnel listener bound (up) or closed; the count never goes below 0.
    void adjustTunnelCount(bool up);

    // Pure rules, public for the tables that check them.
    static std::optional<QString> detectOS(const QString& text);
    static bool looksLikePasswordPrompt(const QString& text);
    // The text an OSC 52 payload asks to put on the clipboard, if any.
    static std::optional<QString> clipboardText(QByteArrayView payload);
    // The exit code of an OSC 133 "D" payload; none when absent or unreadable.
    static std::optional<qint32> promptExitCode(const QString& payload);
    static bool isOpenableLink(const QString& link);
    // Server text written as a state line, without control characters.
    static QString printable(const QString& text);
    // Whole milliseconds of a measured connect time, truncated.
    static int latencyMilliseconds(std::chrono::nanoseconds elapsed);
    // The latency a probe reports for resolved addresses: the name look-up's
    // time plus the connect time of the first address, in order, that accepts
    // a TCP connection within the probe's time-out; none when none does.
    static std::optional<int> firstConnectLatency(const addrinfo* addresses, std::chrono::nanoseconds lookup);

    // The per-kind bytes of a command typed for the user, and of an accepted
    // suggestion given the current line.
    QByteArray commandBytes(const QString& trimmedCommand) const;
    QByteArray suggestionBytes(const QString& suggestion) const;

    // What the assistant reads of the session; shellStateChanged() tells
    // when the shell's prompt marks (OSC 133 A and D) changed it.
    bool isConnected() const override;
    bool isRemoteDesktop() const override { return kind_ == Kind::rdp; }
    QString assistantTitle() const override { return displayTitle(); }
    ShellState shellState() const override;

Q_SIGNALS:
    void changed(TerminalSession::Field field);
    void shellStateChanged();

private:
    TerminalSession(Kind kind, const SSHConnection& connection, const QString& title, HistoryStore* history,
        Clock& clock);
    void wireTerminal();
    void wireRDP();

    // Terminal view delegate (ssh and serial sessions).
    void sizeChanged(TerminalView& view, int columns, int rows) override;
    void send(TerminalView& view, const QByteArray& bytes, SendOrigin origin) override;
    void requestOpenLink(TerminalView& view, const QString& link) override;
    void bell(TerminalView& view) override;
    void clipboardCopy(TerminalView& view, const QByteArray& bytes) override;
    // SSH service delegate.
    void sshStateChanged(const SSHConnectionState& state) override { handleSSHStateChange(state); }
    void sshOutputReceived(const QByteArray& bytes) override { handleSSHOutput(bytes); }

    void forwardLocalInput(const QByteArray& bytes, SendOrigin origin);
    void sendToTransport(const QByteArray& bytes);
    // Input of the session's own making (a command, a suggestion, a copy of
    // another session's input, a secret) to its connection.
    void deliver(const QByteArray& bytes, SendOrigin origin);
    void broadcast(const QByteArray& bytes);
    void trackInput(const QByteArray& bytes);
    void lineEntered(const InputLineTracker::Line& line);
    // An echoed line (or any line of a local shell) is recorded and its
    // output captured, as of the moment its Return was pressed.
    void acceptLine(const QString& line, const EchoWatch::Submission& submission);
    EchoWatch::Submission submissionNow();
    void publishCurrentLine();
    bool atPasswordPrompt() const;
    void write(const QString& text);
    void setState(const SSHConnectionState& state);
    void publish(Field field) { Q_EMIT changed(field); }

    void sendLocal(const QByteArray& bytes, SendOrigin origin);
    void handleSerialData(const QByteArray& bytes);
    void handleSerialError(const QString& message);
    void processTerminated();

    void holdOutput(bool held);
    void sendViewSizeIfChanged();
    void watchOutput(const QByteArray& bytes);
    void scanForOS(const QString& text);
    void writeConnectingLine(const std::optional<SSHConnection>& jump);
    void connectSSH(const ConnectionSecrets& secrets, int columns, int rows,
        const std::optional<std::pair<SSHConnection, ConnectionSecrets>>& jump);
    void armPromptAnswer();
    void sendPromptAnswer();
    void sendPreCommand(const QString& command);
    void handlePromptOSC(QByteArrayView payload);
    void handleClipboardOSC(QByteArrayView payload);
    void beginCommandCapture(const std::optional<QUuid>& entryId, const QString& line,
        const EchoWatch::Submission& submission);
    // `promptRow`: where the next command's prompt stood, when judged later.
    void finishCommandCapture(std::optional<qint32> exitCode, std::optional<std::int64_t> promptRow = std::nullopt);
    // Starts the capture where the watch found the command's output to begin.
    void startCapture(const std::optional<CommandStartWatch::Start>& start);
    // Output has been drawn, or a line feed of it.
    void outputDrawn();
    void lineFeedDrawn();
    // Watches line feeds while a command's start or a line's echo is awaited.
    void watchLineFeeds();
    // Keys typed while a command ran, once the prompt is back.
    void holdTypeAhead();
    void forgetTypedLines();
    void endTypeAhead(const QString& kept);
    void recordPromptMark();
    void flashBell();

    void startLatencyProbe();
    void startTunnels();

    QUuid id_;
    Kind kind_;
    SSHConnection connection_;
    Clock& clock_;
    SSHConnectionState state_;
    QString title_;
    ContentMode viewMode_ = ContentMode::terminal;
    bool showAIPanel_ = false;
    bool showHistoryPanel_ = false;
    std::optional<int> latencyMs_;
    int activeTunnels_ = 0;
    std::optional<QString> customTitle_;
    std::optional<TabColor> customColor_;
    std::optional<QString> lastErrorMessage_;
    QString currentLine_;
    QString assistantInput_;

    std::unique_ptr<LatencyProbe> latencyProbe_;
    OSDetector osDetector_;
    PromptAnswerWatch promptAnswer_;
    QString outputTail_; // the newest output, for the password-prompt test of typed lines
    QStringDecoder outputDecoder_{QStringDecoder::Utf8};
    InputLineTracker inputLine_;
    // Where the cursor stood when typing of the current line began.
    std::optional<TerminalPlace> lineStart_;
    TypeAhead typeAhead_;
    int linesAccepted_ = 0; // counts the lines recorded from the tracker
    EchoWatch echo_{[this](const EchoWatch::Line& line, bool echoed) {
        if (echoed) acceptLine(line.text, line.submission);
    }};
    CommandOutputCapture outputCapture_;
    CommandStartWatch commandStart_;
    // A line went to the shell and its prompt has not come back yet.
    bool commandRunning_ = false;
    PromptMarks promptMarks_;
    std::optional<QUuid> pendingEntryId_;
    ShellState shellState_;
    bool serialStarted_ = false;
    bool localStarted_ = false;
    quint64 connectionGeneration_ = 0;
    bool flashing_ = false;
    bool hasJumpHost_ = false;
    std::pair<int, int> requestedSize_{80, 24}; // columns and rows of the shell's pty request
    quint64 secretsRequest_ = 0; // the keyring read a start waits for, by number; 0: none
    quint64 lastSecretsRequest_ = 0;

    QPointer<HistoryStore> historyStore_;
    SessionHost* host_ = nullptr;
    std::unique_ptr<SessionTerminal> terminal_;
    std::unique_ptr<SessionTransport> transport_; // none for rdp
    // The transport by its kind, for what only that kind does.
    SSHServiceInterface* ssh_ = nullptr;
    LocalTransport* local_ = nullptr;
    SerialTransport* serial_ = nullptr;
    std::unique_ptr<SFTPCommanderModel> sftp_;
    std::unique_ptr<RDPSecretsSource> rdpSecrets_;
    std::unique_ptr<RDPFrameStore> rdpStore_;
    std::unique_ptr<RDPSessionController> rdp_;
    ReplyGate replyGate_{[this] { return unsentInputBytes(); }, [this](bool held) { holdOutput(held); }};
};

} // namespace vorel
