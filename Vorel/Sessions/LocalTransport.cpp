/*
 * Runs the login shell and regulates reading from it by how much output the terminal still has to
 * process. Feeding pauses the reading above 1 MiB and catching up resumes it below 256 KiB;
 * between the marks neither changes it, so it does not flip with each chunk. A hold for replies
 * pauses it too, and reading resumes only when both reasons are gone.
 */
#include "Sessions/LocalTransport.h"

#include "Sessions/SessionTerminal.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

namespace vorel {

LocalTransport::LocalTransport(SessionTerminal& terminal, std::function<bool()> repliesHeld)
    : terminal_(terminal)
    , repliesHeld_(std::move(repliesHeld))
{
}

LocalTransport::~LocalTransport()
{
    // Cut first, so that nothing the ending process signals reaches a session that is being torn
    // down.
    QObject::disconnect(&process_, nullptr, nullptr, nullptr);
    process_.terminate();
}

void LocalTransport::startLoginShell()
{
    QString shell = qEnvironmentVariable("SHELL");
    if (shell.isEmpty()) {
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_shell && *entry->pw_shell)
            shell = QString::fromLocal8Bit(entry->pw_shell);
    }
    if (shell.isEmpty()) shell = QStringLiteral("/bin/sh");

    // The user's own environment, with the terminal's identity replacing
    // whatever the application was started with.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    environment.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    if (!environment.contains(QStringLiteral("LANG"))) environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));

    LocalProcess::Options options;
    options.executable = shell;
    options.environment = environment.toStringList();
    // A leading dash in its name makes a shell act as a login shell: /bin/bash is started as
    // -bash.
    options.executionName = QStringLiteral("-") + QFileInfo(shell).fileName();
    options.workingDirectory = QDir::homePath();
    options.columns = terminal_.columns();
    options.rows = terminal_.rows();
    process_.start(options);
}

void LocalTransport::holdOutput(bool held)
{
    // Releasing the hold with 300 KiB still waiting keeps the pause; terminalCaughtUp() lifts it
    // once less than 256 KiB is left.
    process_.setReadPaused(held || terminal_.pendingOutputBytes() >= resumeBelow);
}

void LocalTransport::feedTerminal(const QByteArray& bytes)
{
    terminal_.feed(bytes);
    if (terminal_.pendingOutputBytes() > pauseAbove) process_.setReadPaused(true);
}

void LocalTransport::terminalCaughtUp()
{
    if (terminal_.pendingOutputBytes() < resumeBelow && !repliesHeld_()) process_.setReadPaused(false);
}

void LocalTransport::pullOutput()
{
    // A paused process (replies held, or the terminal behind) hands on nothing.
    if (terminal_.pendingOutputBytes() < pauseAbove) process_.readAvailableNow();
}

} // namespace vorel
