/*
 * Passes a session's input, resizes and close to the SSH service it owns; without a service they
 * do nothing and no bytes count as unsent.
 */
#include "Sessions/SSHTransport.h"

#include "Terminal/TerminalEngine.h"

#include <algorithm>

namespace vorel {

SSHTransport::SSHTransport(std::unique_ptr<SSHServiceInterface> service)
    : service_(std::move(service))
{
}

void SSHTransport::write(const QByteArray& bytes)
{
    if (service_) service_->send(bytes);
}

qint64 SSHTransport::unsentBytes() const
{
    return service_ ? service_->unsentBytes() : 0;
}

void SSHTransport::resize(int columns, int rows)
{
    if (!service_ || !service_->hasShellChannel()) return;
    // Clamped from below: 0 by 0 goes out as minimumColumns by 1.
    service_->resize(std::max(columns, TerminalEngine::minimumColumns), std::max(rows, 1));
}

void SSHTransport::close()
{
    if (service_) service_->disconnect();
}

} // namespace vorel
