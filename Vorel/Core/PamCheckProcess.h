#pragma once

#include "BrowserLink/UniqueFd.h"
#include "PamCheck/PamCheckAnswer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace vorel {

// One run of the password-check program (vorel-authenticate): a child process
// in a process group of its own that inherits no descriptor but its standard
// input and output (one socket to this object) and standard error. The
// password is written to its input at the start, followed by the input's
// end; nothing waits on it. When the process has ended and been reaped, on
// this object's thread, `ended` receives its answer: what it wrote, or
// `unavailable` with a note when it wrote no whole answer or did not exit
// cleanly. An ended process ends the same way, later. `ended` must not
// destroy this object from inside the call.
class PamCheckProcess final : public QObject {
public:
    using Ended = std::function<void(PamCheckAnswer)>;

    // Starts `program` with `arguments`; nothing when it cannot be started,
    // with the reason in `error`.
    static std::unique_ptr<PamCheckProcess> start(const QString& program, const QStringList& arguments,
                                                  std::string_view password, Ended ended, QString& error);

    // A process that has not ended is asked to end (as by end(), without
    // the last resort); when it ends after this, no one reaps it until the
    // program ends.
    ~PamCheckProcess() override;
    PamCheckProcess(const PamCheckProcess&) = delete;
    PamCheckProcess& operator=(const PamCheckProcess&) = delete;

    // Gives the check up: SIGTERM, on which the program kills and reaps
    // everything its modules started, wherever they moved to, and then ends.
    // Only when it has not ended after `endGrace` are it and its group
    // killed. It still ends through `ended`.
    void end();
    static constexpr int endGraceMs = 5000;

    pid_t pid() const { return m_pid; }

private:
    PamCheckProcess(pid_t pid, UniqueFd pidfd, UniqueFd channel, Ended ended);

    void reap();
    PamCheckAnswer answerAfter(int status) const;

    const pid_t m_pid;
    const UniqueFd m_pidfd;
    const UniqueFd m_channel;
    Ended m_ended;
    std::unique_ptr<QSocketNotifier> m_exit;
    std::unique_ptr<QTimer> m_lastResort;
    bool m_reaped = false;
};

} // namespace vorel
