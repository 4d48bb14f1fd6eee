#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"

#include <memory>
#include <string>

namespace vorel::test {

// An Xvfb X server on a display number of its own (one no other server
// holds), with a screen of the given size at 24 bits.
class XvfbDisplay {
public:
    XvfbDisplay(int width = 1024, int height = 768);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N".
    std::string name() const { return ":" + std::to_string(number_); }
    int width() const { return width_; }
    int height() const { return height_; }
    // The server's process (its CPU time is part of what its clients cost).
    pid_t pid() const { return process_ ? process_->pid() : -1; }

private:
    int width_;
    int height_;
    int number_ = 0;
    std::string directory_;
    PeerLog log_;
    std::unique_ptr<ChildProcess> process_;
};

// A plain X client window covering the display that reports every input
// event it receives (xev), so a test can see what reached the desktop.
class XEventWatcher {
public:
    explicit XEventWatcher(const XvfbDisplay& display);
    ~XEventWatcher();
    // True once the watcher has printed a line containing `text`.
    bool saw(const std::string& text) const;
    std::string log() const { return log_.text(); }

private:
    std::string directory_;
    PeerLog log_;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace vorel::test
