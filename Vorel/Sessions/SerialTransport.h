#pragma once

#include "Serial/SerialPort.h"
#include "Sessions/SessionTransport.h"

namespace vorel {

// A serial line as a session's transport. A serial console has no size to
// tell, so a resize is not sent.
class SerialTransport final : public SessionTransport {
public:
    SerialPort& port() { return port_; }

    void write(const QByteArray& bytes) override { port_.write(bytes); }
    qint64 unsentBytes() const override { return port_.unsentBytes(); }
    void holdOutput(bool held) override { port_.setReadPaused(held); }
    void resize(int, int) override {}
    void close() override { port_.close(); }

private:
    SerialPort port_;
};

} // namespace vorel
