#pragma once

#include "SFTP/CancelToken.h"

#include <memory>
#include <mutex>

namespace vorel {

// The cancel flag of one transfer job and the moment its result becomes the
// user's: a cancel that comes before commit() stops the job and keeps what
// was there; one that comes after changes nothing, the job having ended.
class TransferGate {
public:
    TransferGate() : token_(std::make_shared<CancelToken>()) {}

    const std::shared_ptr<CancelToken>& token() const { return token_; }

    // False when the job has already committed its result.
    bool cancel()
    {
        std::lock_guard guard(mutex_);
        if (committed_) return false;
        token_->cancel();
        return true;
    }
    // False when a cancel came first.
    bool commit()
    {
        std::lock_guard guard(mutex_);
        if (token_->isCancelled()) return false;
        committed_ = true;
        return true;
    }
    bool isCancelled() const { return token_->isCancelled(); }

private:
    std::shared_ptr<CancelToken> token_;
    std::mutex mutex_;
    bool committed_ = false;
};

} // namespace vorel
