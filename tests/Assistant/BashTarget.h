#pragma once

#include "Assistant/AssistantTarget.h"
#include "Terminal/LocalProcess.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

namespace vorel::test {

// A real bash on a pseudo-terminal standing in for a session: it reads the
// shell's prompt marks (OSC 133 A, and D with the exit status, from
// PROMPT_COMMAND and PS1 when `marked`) as a session does, and types
// commands into the shell.
class BashTarget final : public AssistantTarget {
public:
    BashTarget(bool marked, const QString& folder);
    ~BashTarget() override;

    bool isConnected() const override { return m_connected; }
    bool isRemoteDesktop() const override { return false; }
    QString assistantTitle() const override { return QStringLiteral("bash"); }
    ShellState shellState() const override { return m_state; }
    void runCommand(const QString& command) override;

    // Called after every change of the shell state (the session's duty).
    std::function<void()> onShellStateChanged;
    QStringList typed;
    void disconnect();
    const QByteArray& output() const { return m_output; }

private:
    void scan();

    LocalProcess m_process;
    QByteArray m_output;
    qsizetype m_scanned = 0;
    ShellState m_state;
    bool m_connected = true;
};

} // namespace vorel::test
