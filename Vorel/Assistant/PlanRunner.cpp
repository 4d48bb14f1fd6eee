/*
 * Works through a queue of commands, driven by shell state reports. start() fills the queue and
 * typeNext() types one command and notes the shell's count of ended commands; shellStateChanged()
 * compares against that count and either types the next command or stops. The session is held
 * weakly, so a run does not keep it alive, and liveTarget() checks it again at each step.
 */
#include "Assistant/PlanRunner.h"

namespace vorel {

PlanRunner::PlanRunner(QObject* parent)
    : QObject(parent)
{
}

std::shared_ptr<AssistantTarget> PlanRunner::liveTarget() const
{
    std::shared_ptr<AssistantTarget> target = m_target.lock();
    return target && target->isConnected() ? target : nullptr;
}

PlanRunner::Start PlanRunner::start(const std::shared_ptr<AssistantTarget>& target, const QStringList& commands,
    const QString& prompt, bool automatic)
{
    // A run in progress ends even when the new one is then refused.
    stop();
    if (commands.isEmpty()) return Start::nothingToRun;
    if (!target || !target->isConnected()) return Start::noSession;
    const AssistantTarget::ShellState state = target->shellState();
    // On this path m_target and m_waiting stay unset, so running() remains false and later shell
    // state reports are ignored.
    if (!state.integrated()) {
        if (automatic) return Start::noIntegration;
        for (const QString& command : commands) {
            // Typing may end the session; nothing goes to it afterwards.
            if (!target->isConnected()) break;
            target->runCommand(command);
            Q_EMIT typed(prompt, command);
        }
        return Start::started;
    }
    // A plan is never typed into a running program, an editor or a password prompt.
    if (automatic && !state.atPrompt) return Start::notAtPrompt;
    m_target = target;
    m_queue = commands;
    m_prompt = prompt;
    typeNext();
    return Start::started;
}

void PlanRunner::typeNext()
{
    const std::shared_ptr<AssistantTarget> target = liveTarget();
    if (!target || m_queue.isEmpty()) {
        stop();
        return;
    }
    // Read before typing, so that the end of this very command counts as new.
    m_endsBefore = target->shellState().commandEnds;
    const QString command = m_queue.takeFirst();
    const bool wasWaiting = m_waiting;
    m_waiting = true;
    target->runCommand(command);
    Q_EMIT typed(m_prompt, command);
    if (!wasWaiting) Q_EMIT runningChanged();
}

void PlanRunner::shellStateChanged()
{
    if (!m_waiting) return;
    const std::shared_ptr<AssistantTarget> target = liveTarget();
    if (!target) {
        stop();
        return;
    }
    const AssistantTarget::ShellState state = target->shellState();
    // With 4 ends noted before typing, a report of 4 means the command still runs; 5 at a prompt
    // lets the run go on. A missing exit code does not stop it.
    if (state.commandEnds <= m_endsBefore || !state.atPrompt) return;
    // The previous command has ended and the shell is back at its prompt.
    if (state.lastExitCode && *state.lastExitCode != 0) {
        stop();
        return;
    }
    typeNext();
}

void PlanRunner::stop()
{
    const bool was = m_waiting;
    m_waiting = false;
    m_queue.clear();
    m_target.reset();
    if (was) Q_EMIT runningChanged();
}

} // namespace vorel
