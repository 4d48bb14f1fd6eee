#include "Core/QueuedCall.h"

#include <QCoreApplication>
#include <QThread>

namespace vorel::detail {

namespace {

// The one receiver of queued calls, living on the main thread.
class QueuedCallDispatcher final : public QObject {
public:
    bool event(QEvent* event) override
    {
        // Before even its type is read: the event may be one of ours.
        acceptHandOff(event);
        if (event->type() != QueuedCallEvent::kind()) return QObject::event(event);
        static_cast<QueuedCallEvent*>(event)->deliver();
        return true;
    }
};

QObject* dispatcher()
{
    // Made by whichever thread posts first and handed to the main thread at
    // once; it lives as long as the process, so a call posted while the
    // application shuts down never meets a destroyed receiver.
    static QueuedCallDispatcher* const instance = [] {
        auto* made = new QueuedCallDispatcher;
        made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return instance;
}

} // namespace

QueuedCallEvent::QueuedCallEvent(QObject* context)
    : QEvent(kind())
    , m_context(context)
{
}

QEvent::Type QueuedCallEvent::kind()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void QueuedCallEvent::deliver()
{
    acceptHandOff(this);
    if (m_context) run();
}

void postToMainThread(std::unique_ptr<QueuedCallEvent> call)
{
    if (!QCoreApplication::instance()) return;
    announceHandOff(call.get());
    QCoreApplication::postEvent(dispatcher(), call.release());
}

} // namespace vorel::detail
