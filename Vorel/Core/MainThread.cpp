#include "Core/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vorel {

void runOnMainThread(std::function<void()> work)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        work();
        return;
    }
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

} // namespace vorel
