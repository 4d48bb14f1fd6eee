#pragma once

#include "Assistant/AssistantTarget.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace vorel {

// Types a plan's commands into one session. Where the shell marks its
// prompts, each command goes only after the previous one has ended and a new
// prompt stands, and the run stops after a command that failed; without
// those marks all commands are typed at once. Stops when the session is gone
// or disconnected. Main thread only.
class PlanRunner : public QObject {
    Q_OBJECT

public:
    enum class Start {
        started,        // typing (or typed) the first command
        nothingToRun,
        noSession,      // gone or disconnected
        notAtPrompt,    // automatic runs only start at a shell prompt
        noIntegration,  // automatic runs need the prompt marks
    };

    explicit PlanRunner(QObject* parent = nullptr);

    // `automatic`: started by auto-run rather than by the user.
    Start start(const std::shared_ptr<AssistantTarget>& target, const QStringList& commands, const QString& prompt,
        bool automatic);
    // The session's shell state may have changed.
    void shellStateChanged();
    void stop();
    bool running() const { return !m_target.expired() && m_waiting; }

Q_SIGNALS:
    // A command was typed for the request `prompt`.
    void typed(const QString& prompt, const QString& command);
    void runningChanged();

private:
    void typeNext();
    std::shared_ptr<AssistantTarget> liveTarget() const;

    std::weak_ptr<AssistantTarget> m_target;
    QStringList m_queue;
    QString m_prompt;
    quint64 m_endsBefore = 0;
    bool m_waiting = false;
};

} // namespace vorel
