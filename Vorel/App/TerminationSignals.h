#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace vorel {

// Turns SIGTERM and SIGINT into a quit() of the application on the main
// thread. The signal handler only writes one byte to a pipe; the main loop
// reads it. The previous handlers come back when this object goes.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void drain();

    int m_readEnd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace vorel
