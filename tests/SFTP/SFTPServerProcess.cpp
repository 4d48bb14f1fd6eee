/*
 * Runs OpenSSH's sftp-server as a child process and talks to it over two pipes, one call at a
 * time. After construction, handshake() has to come before the first request(). A request sends
 * one frame and then blocks in receive() until the framer has a whole packet, so replies cannot
 * overlap. Failures on the pipes and replies out of turn are thrown as runtime errors.
 */
#include "SFTPServerProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace vorel::test {

namespace {
constexpr const char* sftpServerPath = "/usr/lib/openssh/sftp-server";
}

SFTPServerProcess::SFTPServerProcess(const std::string& folder, bool byteAtATime) : byteAtATime_(byteAtATime)
{
    int toServer[2], fromServer[2];
    if (pipe(toServer) != 0 || pipe(fromServer) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(toServer[0], 0);
        dup2(fromServer[1], 1);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        // A copy of this end left open in the child would hide the end of input from it, and the
        // destructor's waitpid would not return.
        close(toServer[1]);
        close(fromServer[0]);
        if (chdir(folder.c_str()) != 0) _exit(126);
        execl(sftpServerPath, "sftp-server", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toServer[0]);
    close(fromServer[1]);
    in_ = toServer[1];
    out_ = fromServer[0];
}

SFTPServerProcess::~SFTPServerProcess()
{
    close(in_); // end of input ends the server
    close(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
}

void SFTPServerProcess::handshake()
{
    send(SFTPRequestFrame::initialize());
    // VERSION is the only valid answer to INIT; going on without it would misread the later
    // replies.
    if (receive().kind != SFTPInboundPacket::Kind::version) throw std::runtime_error("no VERSION from sftp-server");
}

void SFTPServerProcess::send(const net::ByteBuffer& frame)
{
    auto view = frame.readableView();
    std::size_t written = 0;
    while (written < view.size()) {
        const ssize_t n = write(in_, view.data() + written, view.size() - written);
        if (n <= 0) throw std::runtime_error("write to sftp-server failed");
        written += static_cast<std::size_t>(n);
    }
}

SFTPInboundPacket SFTPServerProcess::receive()
{
    // Single bytes exercise the framer at each boundary, while the large buffer keeps big
    // transfers quick. A read may return less than the buffer holds, so only n bytes are passed
    // on.
    std::vector<std::uint8_t> chunk(byteAtATime_ ? 1 : 65536);
    for (;;) {
        if (auto packet = framer_.nextPacket()) return SFTPInboundPacket::decode(*packet);
        const ssize_t n = read(out_, chunk.data(), chunk.size());
        if (n <= 0) throw std::runtime_error("sftp-server closed its output");
        framer_.append(net::ByteBuffer::fromBytes(std::span(chunk.data(), static_cast<std::size_t>(n))));
    }
}

SFTPResponse SFTPServerProcess::request(SFTPPacketType type, const SFTPRequestFrame::BodyWriter& body)
{
    const std::uint32_t id = ++nextId_;
    // Recorded before sending, so a request counts even if its reply fails.
    sentTypes_.push_back(type);
    send(SFTPRequestFrame::make(type, id, body));
    const SFTPInboundPacket reply = receive();
    if (reply.kind != SFTPInboundPacket::Kind::reply || reply.id != id || !reply.response)
        throw std::runtime_error("sftp-server answered out of turn");
    return *reply.response;
}

} // namespace vorel::test
