#include "App/SingleInstance.h"

#include "Core/Log.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

namespace vorel {

namespace {
const QByteArray activateRequest = "activate\n";
const QByteArray activateAnswer = "ok\n";
constexpr int handOverTimeoutMs = 10000;
} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), m_lock(lockPath())
{
    // Only a lock whose process is gone is stale, however old it is.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(socketPath());
    }
}

QString SingleInstance::runtimeFolder()
{
    // Qt checks the folder's owner and mode and makes a private one when
    // XDG_RUNTIME_DIR is unset.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::lockPath()
{
    return runtimeFolder() + QStringLiteral("/vorel-instance.lock");
}

QString SingleInstance::socketPath()
{
    return runtimeFolder() + QStringLiteral("/vorel-instance.sock");
}

bool SingleInstance::claim()
{
    if (m_lock.tryLock(0)) return true;
    if (m_lock.error() == QLockFile::LockFailedError) return false; // another instance holds it
    // A runtime folder we cannot write to must not keep Vorel from starting.
    log::write(log::Tag::vorel, QStringLiteral("Tek örnek kilidi alınamadı: %1").arg(lockPath()));
    return true;
}

bool SingleInstance::listen()
{
    // A socket left by a run that was killed is ours to replace: we hold the lock.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        log::write(log::Tag::vorel, QStringLiteral("Tek örnek soketi açılamadı: %1").arg(m_server->errorString()));
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::answer);
    return true;
}

void SingleInstance::answer()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) socket->abort(); // not one of ours
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == activateRequest) {
                log::write(log::Tag::vorel, QStringLiteral("Yeni başlatma isteği: ana pencere öne getiriliyor"));
                Q_EMIT activationRequested();
                socket->write(activateAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

std::optional<int> SingleInstance::handOver()
{
    // The running instance may still be starting up and not listening yet.
    const QDeadlineTimer deadline(handOverTimeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(1000)) {
            socket.write(activateRequest);
            socket.waitForBytesWritten(1000);
            while (!socket.canReadLine() && socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {}
            if (socket.readLine(64) == activateAnswer) return 0;
            break;
        }
        // The lock is free again when the other instance has just ended:
        // this launch then becomes the one instance.
        if (m_lock.tryLock(0)) return std::nullopt;
        QThread::msleep(100);
    }
    std::fprintf(stderr, "Vorel is already running but did not answer.\n");
    return 1;
}

} // namespace vorel

