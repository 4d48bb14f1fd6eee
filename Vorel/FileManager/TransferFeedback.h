#pragma once

#include "FileManager/TransferJob.h"

#include <QString>

#include <memory>

namespace vorel {

// What the desktop hears of a transfer that succeeded: the "complete" sound
// (when transfer sounds are on) and, while the application is not active, a
// notification "Upload complete" or "Download complete" with the job's name.
class TransferFeedback {
public:
    virtual ~TransferFeedback() = default;
    virtual void playCompleteSound() = 0;
    virtual bool isApplicationActive() const = 0;
    virtual void notify(const QString& title, const QString& body) = 0;

    // The desktop's own: the freedesktop sound event through the sound
    // service when there is one, notifications over the session bus.
    static std::shared_ptr<TransferFeedback> desktop();
};

} // namespace vorel
