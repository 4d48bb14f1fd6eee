/*
 * Runs an interactive bash without startup files and follows its state from its output. Each block
 * of bytes is appended to a buffer, which scan searches for complete prompt marks to update the
 * state and notify the listener.
 */
#include "BashTarget.h"

#include <QProcessEnvironment>

namespace vorel::test {

BashTarget::BashTarget(bool marked, const QString& folder)
{
    LocalProcess::Options options;
    options.executable = QStringLiteral("/bin/bash");
    options.arguments = {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-i")};
    options.workingDirectory = folder;
    options.environment = {QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=") + folder,
        QStringLiteral("TERM=dumb")};
    // Bash runs PROMPT_COMMAND before printing PS1, so D arrives before A and the state settles at
    // the prompt.
    if (marked)
        options.environment << QStringLiteral("PROMPT_COMMAND=printf '\\033]133;D;%s\\007' \"$?\"")
                            << QStringLiteral("PS1=\\[\\033]133;A\\007\\]$ ");
    else
        options.environment << QStringLiteral("PS1=$ ");
    QObject::connect(&m_process, &LocalProcess::dataReceived, [this](const QByteArray& bytes) {
        m_output += bytes;
        scan();
    });
    m_process.start(options);
}

BashTarget::~BashTarget()
{
    // Disconnected first, so late output cannot call the lambda on a half-destroyed object.
    m_process.disconnect();
    m_process.terminate();
}

void BashTarget::runCommand(const QString& command)
{
    typed << command;
    m_process.write(command.toUtf8() + '\n');
}

void BashTarget::disconnect()
{
    m_connected = false;
    if (onShellStateChanged) onShellStateChanged();
}

void BashTarget::scan()
{
    for (;;) {
        const qsizetype start = m_output.indexOf("\x1b]133;", m_scanned);
        if (start < 0) break;
        const qsizetype end = m_output.indexOf('\x07', start);
        // A mark split across reads stays unscanned and is found whole next time.
        if (end < 0) break;
        const QByteArray payload = m_output.mid(start + 6, end - start - 6);
        m_scanned = end + 1;
        if (payload == "A") {
            m_state.promptMarkSeen = true;
            m_state.atPrompt = true;
        } else if (payload.startsWith('D')) {
            ++m_state.commandEnds;
            m_state.atPrompt = false;
            bool ok = false;
            // "D;1" gives 1; a bare "D" leaves no number, so no exit code.
            const int code = payload.mid(2).toInt(&ok);
            m_state.lastExitCode = ok ? std::optional<qint32>(code) : std::nullopt;
        }
        if (onShellStateChanged) onShellStateChanged();
    }
}

} // namespace vorel::test
