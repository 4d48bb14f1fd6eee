#pragma once

#include "SSH/SSHServiceInterface.h"
#include "Sessions/SessionTransport.h"

#include <memory>

namespace vorel {

// An SSH shell as a session's transport. Output is not paused here: an SSH
// channel's window closes by itself once the terminal stops reporting what
// it consumed.
class SSHTransport final : public SessionTransport {
public:
    // `service` may be null when the build has no SSH service.
    explicit SSHTransport(std::unique_ptr<SSHServiceInterface> service);

    SSHServiceInterface* service() const { return service_.get(); }

    void write(const QByteArray& bytes) override;
    qint64 unsentBytes() const override;
    void holdOutput(bool) override {}
    // Sent only once the shell channel is open; the shell starts at the size
    // of its pty request.
    void resize(int columns, int rows) override;
    void close() override;

private:
    std::unique_ptr<SSHServiceInterface> service_;
};

} // namespace vorel
