#pragma once

#include "SFTP/SFTPPacketType.h"
#include "SFTP/SFTPRequestFrame.h"
#include "SFTP/SFTPResponse.h"

namespace vorel {

// Where file operations send their requests: one request, one reply. Called
// off the event loop and off the main thread; blocks until the reply comes,
// and throws the error that ended the wait (SFTPError and the like).
class SFTPRequestChannel {
public:
    virtual ~SFTPRequestChannel() = default;
    virtual SFTPResponse request(SFTPPacketType type, const SFTPRequestFrame::BodyWriter& body) = 0;
};

} // namespace vorel
