#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

struct addrinfo;

namespace vorel {

// Measures a server's latency every few seconds: the time to resolve its
// name plus the time a TCP connection to it takes, off the main thread.
// Each result arrives on the main thread, and none after the probe is gone.
class LatencyProbe : public QObject {
    Q_OBJECT
public:
    using Report = std::function<void(std::optional<int> milliseconds)>;

    // Probes at once and then at every interval; `report` gets every result.
    LatencyProbe(const QString& host, quint16 port, Report report);

    // Whole milliseconds of a measured connect time, truncated.
    static int latencyMilliseconds(std::chrono::nanoseconds elapsed);
    // The latency a probe reports for resolved addresses: the name look-up's
    // time plus the connect time of the first address, in order, that accepts
    // a TCP connection within the probe's time-out; none when none does.
    static std::optional<int> firstConnectLatency(const addrinfo* addresses, std::chrono::nanoseconds lookup);

private:
    void probe();

    QByteArray host_;
    QByteArray port_;
    Report report_;
    QTimer timer_;
};

} // namespace vorel
