#pragma once

#include "SFTP/SFTPInboundPacket.h"
#include "SFTP/SFTPPacketFramer.h"
#include "SFTP/SFTPRequestChannel.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace vorel::test {

// OpenSSH's own sftp-server program, spoken to over pipes in the test's
// folder: the real peer of the SFTP packet layer without an SSH connection.
class SFTPServerProcess : public SFTPRequestChannel {
public:
    // `byteAtATime`: frame the server's output one byte at a time.
    explicit SFTPServerProcess(const std::string& folder, bool byteAtATime = false);
    ~SFTPServerProcess() override;
    SFTPServerProcess(const SFTPServerProcess&) = delete;
    SFTPServerProcess& operator=(const SFTPServerProcess&) = delete;

    // INIT, then waits for VERSION; throws when it does not come.
    void handshake();
    void send(const net::ByteBuffer& frame);
    SFTPInboundPacket receive();
    SFTPResponse request(SFTPPacketType type, const SFTPRequestFrame::BodyWriter& body) override;

    // Every request sent, in order.
    const std::vector<SFTPPacketType>& sentTypes() const noexcept { return sentTypes_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool byteAtATime_;
    std::uint32_t nextId_ = 0;
    SFTPPacketFramer framer_;
    std::vector<SFTPPacketType> sentTypes_;
};

} // namespace vorel::test
