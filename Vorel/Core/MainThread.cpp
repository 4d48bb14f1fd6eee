/*
 * Queues work to the application object, or calls it directly when there is none to queue to.
 */
#include "Core/MainThread.h"

#include "Core/QueuedCall.h"

#include <QCoreApplication>

namespace vorel {

void runOnMainThread(std::function<void()> work)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        work();
        return;
    }
    queueOnMainThread(application, std::move(work));
}

} // namespace vorel
