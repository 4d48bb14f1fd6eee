#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

#include <sys/types.h>

namespace vorel {

class PseudoTerminalReader;

// Starting a local process failed.
class LocalProcessError : public std::runtime_error {
public:
    enum class Case { pseudoTerminal, processWatch };
    LocalProcessError(Case kind, const QString& message)
        : std::runtime_error(message.toStdString())
        , kind_(kind)
        , message_(message)
    {
    }
    Case kind() const { return kind_; }
    const QString& message() const { return message_; }

private:
    Case kind_;
    QString message_;
};

// One process on a pseudo-terminal (forkpty).
//
// Output is read on a thread of its own (PseudoTerminalReader), so the
// program keeps writing while the main thread parses; it reaches the main
// thread in large chunks through dataReceived. Writes, size changes and the
// process watch stay on the main thread and never block.
//
// The end of the process is learnt by watching the child itself (a pidfd,
// then waitpid), never from the terminal: a background job can hold the
// terminal open long after the shell has exited. An end of input on the
// master (EIO) only ends reading. The end is reported once, after the
// output the process wrote before it.
class LocalProcess : public QObject {
    Q_OBJECT

public:
    struct Options {
        QString executable;
        QStringList arguments;
        QStringList environment; // NAME=value entries: the whole environment of the process
        QString executionName;   // argv[0]; the executable when empty
        QString workingDirectory;
        int columns = 80;
        int rows = 24;
    };

    struct TerminalModes {
        bool echo = true;      // the ECHO flag
        bool canonical = true; // line-by-line input (ICANON); off while a line editor reads keys
    };

    explicit LocalProcess(QObject* parent = nullptr);
    ~LocalProcess() override;

    // Throws LocalProcessError when the pseudo-terminal or the process watch
    // cannot be set up. A program that cannot be executed starts, prints why
    // and exits with status 127.
    void start(const Options& options);

    void write(QByteArrayView bytes);
    void resize(int columns, int rows);
    // Hangs up the process group, then closes the master. The end is still
    // reported when the process goes.
    void terminate();
    // Stops reading while the terminal catches up with earlier output: while
    // paused nothing more is read and dataReceived is not emitted.
    void setReadPaused(bool paused);
    // Hands on what has been read so far, at once (unless paused);
    // dataReceived carries it.
    void readAvailableNow();
    // Input written but not yet taken by the pseudo-terminal.
    qint64 unsentBytes() const { return writeBuffer_.size(); }

    bool isRunning() const { return pid_ > 0 && !exited_; }
    pid_t processId() const { return pid_; }
    TerminalModes terminalModes() const;

Q_SIGNALS:
    void dataReceived(const QByteArray& bytes);
    void finished(int exitCode);

private:
    void startReader();
    // Emits what the reader has gathered, unless paused.
    void deliver();
    // Output the process wrote before it ended, read to the end before the
    // end is reported.
    void deliverFinalOutput();
    void flushWrites();
    void childChanged();
    void closeMaster();

    pid_t pid_ = -1;
    int master_ = -1;
    int pidfd_ = -1;
    bool exited_ = false;
    bool readEnded_ = false;
    bool readPaused_ = false;
    QByteArray writeBuffer_;
    std::unique_ptr<PseudoTerminalReader> reader_; // stopped before the master closes
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<QSocketNotifier> exitNotifier_;
};

} // namespace vorel
