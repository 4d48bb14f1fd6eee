/*
 * Asks a fixed table of session-bus idle monitors one after another and answers with the first
 * number received, converted to seconds. The callback is moved along from one reply handler to the
 * next query, so a single query is pending at a time, and a used-up table answers with nothing.
 */
#include "Services/IdleTime.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace vorel {

namespace {

struct Monitor {
    const char* service;
    const char* path;
    const char* interface;
    const char* method;
    double secondsPerUnit;
};

// Sources are asked in this order; the last field converts to seconds, so a GetIdletime reply of
// 90000 gives 90000 * 0.001 = 90.
constexpr Monitor monitors[] = {
    {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
        "GetIdletime", 0.001},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
        "GetSessionIdleTime", 1.0},
};

void askIdleTime(std::size_t index, QPointer<QObject> context, std::function<void(std::optional<double>)> answer)
{
    if (index >= std::size(monitors)) {
        answer(std::nullopt);
        return;
    }
    const Monitor& monitor = monitors[index];
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(monitor.service),
        QLatin1String(monitor.path), QLatin1String(monitor.interface), QLatin1String(monitor.method));
    // The watcher is the context's child, so destroying the context drops the pending handler and
    // no answer comes. Each source gets 2000 ms to reply.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, 2000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
        [watcher, index, context, answer = std::move(answer)]() mutable {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            // Stays false for an error reply (a timeout, say), an empty one or a value that is no
            // number; each of these moves on to the next source.
            bool ok = false;
            const double units = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                ? reply.arguments().first().toDouble(&ok)
                : 0;
            if (ok) {
                answer(units * monitors[index].secondsPerUnit);
                return;
            }
            askIdleTime(index + 1, context, std::move(answer));
        });
}

} // namespace

IdleSource sessionIdleTime()
{
    return [](QObject* context, std::function<void(std::optional<double>)> answer) {
        if (!QDBusConnection::sessionBus().isConnected()) {
            answer(std::nullopt);
            return;
        }
        askIdleTime(0, context, std::move(answer));
    };
}

} // namespace vorel
