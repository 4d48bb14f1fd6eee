#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace vorel::test {

// A FIFO made at a path where the code under test reads a file. Should a read
// wait on it after all, a watchdog opens the FIFO's writing end once a minute
// has passed and closes it again, so the reader sees an empty file and the
// test fails (`hadToRelease`) instead of hanging the run.
class FifoAt {
public:
    explicit FifoAt(std::string path);
    ~FifoAt();
    FifoAt(const FifoAt&) = delete;
    FifoAt& operator=(const FifoAt&) = delete;

    const std::string& path() const { return m_path; }
    // True when a reader was found waiting on the FIFO.
    bool hadToRelease() const { return m_released; }

private:
    void watch();

    std::string m_path;
    std::atomic<bool> m_released = false;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_watchdog;
};

// Whether a FIFO is at the path itself (a link is not followed).
bool isFifo(const std::string& path);

} // namespace vorel::test
