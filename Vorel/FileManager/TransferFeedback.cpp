/*
 * Gives the desktop's answer to a finished transfer: a sound from an external player and a
 * notification sent over the session bus. Both are started and left to run, so the caller gets no
 * result and a desktop without these services just stays silent. The class is hidden here and
 * reached through the factory at the end.
 */
#include "FileManager/TransferFeedback.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

namespace vorel {

namespace {

class DesktopTransferFeedback final : public TransferFeedback {
public:
    void playCompleteSound() override
    {
        // The sound theme's "complete" event, through the desktop's sound
        // service; without one nothing plays.
        const QString player = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
        if (player.isEmpty()) return;
        QProcess::startDetached(player, {QStringLiteral("--id=complete")});
    }

    bool isApplicationActive() const override
    {
        // An application object without a GUI fails the cast and counts as not active, so its
        // notifications are still sent.
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
               QGuiApplication::applicationState() == Qt::ApplicationActive;
    }

    void notify(const QString& title, const QString& body) override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("complete"));
        // Order and types must match the signature of Notify, hence the explicit uint and int.
        // Replacing id 0 asks for a new notification, and -1 leaves the display time to the
        // notification service.
        call << QStringLiteral("Vorel") << uint(0) << QString() << title << body << QStringList() << hints << int(-1);
        // Not waited for: a missing or stalled service never holds the caller.
        QDBusConnection::sessionBus().asyncCall(call);
    }
};

} // namespace

std::shared_ptr<TransferFeedback> TransferFeedback::desktop()
{
    return std::make_shared<DesktopTransferFeedback>();
}

} // namespace vorel
