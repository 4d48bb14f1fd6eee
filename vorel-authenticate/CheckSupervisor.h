#pragma once

#include <functional>

namespace vorel {

// Runs one check in a child process of its own and waits for it, as the
// reaper of every process the check starts: a PAM module may start a program
// in a session of its own (pam_exec does), which killing the check's process
// group does not reach, and whose orphans would otherwise go to init.
//
// When the check ends, its exit is passed on as this process's (the same
// status, or the same signal). When SIGTERM comes first (the application
// gives the check up), the check and every descendant are killed and reaped,
// and then this process ends by SIGTERM. SIGTERM and SIGCHLD are blocked
// here from the start; the check runs with the signal mask this process had.
class CheckSupervisor {
public:
    // `check` runs in the child and returns its exit status.
    explicit CheckSupervisor(std::function<int()> check);

    // Returns the status to exit with when the check's end cannot be passed
    // on as it was; a signal is passed on by dying of it.
    int run();

private:
    std::function<int()> m_check;
};

} // namespace vorel
