#pragma once

#include <QByteArray>

#include <functional>
#include <mutex>
#include <thread>

namespace vorel {

// Reads the master side of a pseudo-terminal on a thread of its own, so the
// program on the terminal goes on writing while the main thread parses what
// came before. A pseudo-terminal hands out a few KiB per read; the reads are
// gathered into one buffer that the owner takes whole.
//
// Reading stops while that buffer holds `bound` bytes or more, or while the
// owner has paused it, and goes on as soon as either changes. The thread
// never waits on its owner: it calls `ready` (on its own thread) when the
// buffer stops being empty, once until the owner takes it, and when reading
// has ended (end of file, or EIO once every slave descriptor is closed).
//
// The descriptor is the owner's: it must stay open until stop() returns or
// the reader is destroyed, whichever comes first.
class PseudoTerminalReader {
public:
    struct Output {
        QByteArray bytes;
        bool ended = false; // nothing more will be read
    };

    // Throws std::system_error when the thread cannot be started.
    PseudoTerminalReader(int fd, qsizetype bound, bool paused, std::function<void()> ready);
    ~PseudoTerminalReader();
    PseudoTerminalReader(const PseudoTerminalReader&) = delete;
    PseudoTerminalReader& operator=(const PseudoTerminalReader&) = delete;

    // Everything read so far, in order, and whether reading has ended.
    Output take();
    void setPaused(bool paused);
    // Ends the thread and waits for it: it is never busy for longer than one
    // gathering of reads that do not block. What was read stays for take().
    void stop();

    // Appends what the descriptor has now, without waiting, until it has
    // nothing more or `into` holds `limit` bytes; true when reading has ended.
    static bool readAvailable(int fd, QByteArray& into, qsizetype limit);

private:
    void run();
    // Adds a batch of reads to the buffer and tells the owner when it must look.
    void publish(QByteArray batch, bool ended);
    void wake() const;

    int fd_;
    int wake_ = -1; // an eventfd that interrupts the thread's poll
    qsizetype bound_;
    std::function<void()> ready_;

    mutable std::mutex mutex_;
    QByteArray buffer_; // read and not yet taken
    bool ended_ = false;
    bool paused_ = false;
    bool stopping_ = false;
    bool readyCalled_ = false; // `ready` was called and the owner has not taken since

    std::thread thread_;
};

} // namespace vorel
