#pragma once

#include <signal.h>
#include <sys/types.h>

namespace vorel::test {

// A process frozen with SIGSTOP for as long as this lives: a frozen keyring
// daemon keeps its D-Bus name and never answers, as a hung daemon does.
class FrozenProcess {
public:
    explicit FrozenProcess(pid_t pid) : m_pid(pid) { if (m_pid > 0) ::kill(m_pid, SIGSTOP); }
    ~FrozenProcess() { thaw(); }
    FrozenProcess(const FrozenProcess&) = delete;
    FrozenProcess& operator=(const FrozenProcess&) = delete;
    void thaw()
    {
        if (m_pid > 0) ::kill(m_pid, SIGCONT);
        m_pid = -1;
    }

private:
    pid_t m_pid;
};

} // namespace vorel::test
