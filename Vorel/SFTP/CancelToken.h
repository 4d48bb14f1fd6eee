#pragma once

#include <mutex>

namespace vorel {

// The flag with which the file manager stops one transfer job. Shared (by
// shared_ptr) between the job and whoever may cancel it; read before each
// chunk; never cleared.
class CancelToken {
public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel()
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
    }
    bool isCancelled() const
    {
        std::lock_guard guard(lock_);
        return cancelled_;
    }

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

} // namespace vorel
