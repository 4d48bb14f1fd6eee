#pragma once

#include <exception>
#include <mutex>

namespace vorel {

// Keeps the first error any layer reports while one connection attempt is set
// up: the error that finally ends an attempt (usually the connection closing)
// says little, the first one says why. Shared by the attempt's handlers and
// callbacks; later errors never replace the first.
class HandshakeErrorBox {
public:
    // Stores the error when the box is still empty; true when it was stored.
    bool record(std::exception_ptr error);
    std::exception_ptr error() const;

private:
    mutable std::mutex mutex_;
    std::exception_ptr error_;
};

} // namespace vorel
