#include "FileManager/FileManagerWorkers.h"

#include "Core/PooledWork.h"
#include "SSH/ConnectionFailureMessages.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <system_error>

namespace vorel {

namespace {

// Owned by the application object, whose destruction waits for them. Jobs
// block on the network for as long as a transfer lasts, so the pool is not
// capped at the CPU count.
QThreadPool& workers()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return *QThreadPool::globalInstance();
        pool = new QThreadPool(application);
        pool->setMaxThreadCount(256);
        pool->setExpiryTimeout(30000);
    }
    return *pool;
}

} // namespace

void startFileManagerWork(std::function<void()> work)
{
    startPooled(workers(), std::move(work));
}

QString userTextOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& failure) {
        // Local file errors: the operating system's own sentence.
        return QString::fromStdString(failure.what());
    } catch (...) {
        return QString::fromStdString(describeError(error));
    }
}

} // namespace vorel
