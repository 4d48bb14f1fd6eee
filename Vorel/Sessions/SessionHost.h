#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace vorel {

class KeyringWorker;
class LinkedSecretSource;
class TerminalSession;

// What a session needs of the application around it. The central state
// implements it and gives it to each session it opens; a session without a
// host keeps to itself.
class SessionHost {
public:
    virtual ~SessionHost() = default;
    // Copies the user's input to the other sessions when broadcasting is on.
    virtual void sendInput(const QByteArray& bytes, const TerminalSession& source) = 0;
    // Remembers the operating system detected on a saved connection.
    virtual void rememberDetectedOS(const QUuid& connectionId, const QString& hint) = 0;
    // Where linked secrets are read; null when there is no vault.
    virtual LinkedSecretSource* linkedSecrets() const = 0;
    // Where saved secrets are read, off the main thread.
    virtual KeyringWorker& keyring() = 0;
};

} // namespace vorel
