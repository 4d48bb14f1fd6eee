/*
 * Both methods take the same mutex, so of several threads reporting at once only one fills the
 * box.
 */
#include "SSH/HandshakeErrorBox.h"

namespace vorel {

bool HandshakeErrorBox::record(std::exception_ptr error)
{
    std::lock_guard lock(mutex_);
    if (error_ || !error) return false;
    error_ = std::move(error);
    return true;
}

std::exception_ptr HandshakeErrorBox::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

} // namespace vorel
