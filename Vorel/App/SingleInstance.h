#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;

namespace vorel {

// One running Vorel per user: two would overwrite each other's stores. The
// first instance holds a lock file and listens on a local socket, both in the
// user's runtime folder; a later launch asks it to bring its main window
// forward and then ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The folder holding the lock and the socket ($XDG_RUNTIME_DIR, 0700).
    static QString runtimeFolder();
    static QString lockPath();
    static QString socketPath();

    // True when this process is now the one instance (or the lock cannot be
    // used at all); false when another instance holds it.
    bool claim();
    // For the one instance: starts answering later launches.
    bool listen();
    // For a later launch: asks the running instance to come forward. Returns
    // the process exit status: 0 once it answered, 1 when it could not be
    // reached; nothing when that instance ended meanwhile and this process
    // now holds the lock itself.
    std::optional<int> handOver();

Q_SIGNALS:
    // A later launch asked for the main window.
    void activationRequested();

private:
    void answer();

    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace vorel
