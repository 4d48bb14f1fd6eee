/*
 * Runs a dbus-daemon on a configuration written for it, and lets the constructor return only once
 * its socket accepts connections. The constructor writes the config, launches the daemon with its
 * output going to the log, and polls the socket by really connecting to it. The log supplies the
 * error text when the start fails.
 */
#include "support/SessionBus.h"

#include "support/HarnessError.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorel::test {

namespace {

bool unixSocketAccepts(const std::string& path)
{
    sockaddr_un address{};
    // copy() adds no terminating zero; the zeroed address supplies it, so one byte of sun_path
    // must stay free and a path of exactly its size is refused.
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string busConfig(const std::string& socketPath)
{
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)" + socketPath + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

} // namespace

SessionBus::SessionBus(const std::string& directory)
    : log_("dbus-daemon", directory + "/dbus.log")
{
    const std::string socketPath = directory + "/bus";
    address_ = "unix:path=" + socketPath;
    writeTextFile(directory + "/bus.conf", busConfig(socketPath));
    ProcessLaunch launch;
    launch.argv = {"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + directory + "/bus.conf"};
    launch.stdoutPath = log_.path();
    daemon_ = std::make_unique<ChildProcess>(launch);
    // A daemon that exits ends the wait early, so running() is asked again to tell that from
    // success.
    if (!waitUntil([&] { return unixSocketAccepts(socketPath) || !daemon_->running(); }) || !daemon_->running())
        throw HarnessError("the private D-Bus session did not start:\n" + log_.tail());
}

SessionBus::~SessionBus()
{
    // The daemon goes first, so that whatever it writes while ending can still be printed.
    daemon_.reset();
    log_.printIfFailing();
}

} // namespace vorel::test
