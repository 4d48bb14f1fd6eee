#pragma once

#include "Core/SerialSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

namespace vorel {

// One serial device opened for a console session: opened exclusively in raw
// mode with the line format of a SerialSettings, read and written on a
// thread of its own, and reporting the end of the line once.
//
// onData and onError are called on the port's thread, never on the main
// thread; the owner moves them where it needs them. Set both before open().
class SerialPort {
public:
    // The one error of open(); its message is what the user sees.
    class Failure : public std::runtime_error {
    public:
        enum class Case { open };
        explicit Failure(const QString& message)
            : std::runtime_error(message.toStdString())
            , message_(message)
        {
        }
        Case kind() const { return Case::open; }
        const QString& message() const { return message_; }

    private:
        QString message_;
    };

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Closes a previous opening first. Throws Failure; on failure the port is closed.
    void open(const SerialSettings& settings);
    // Queues the bytes for the device, in call order; nothing when closed or empty.
    void write(const QByteArray& bytes);
    // Stops reading and closes the device once queued work is done; never calls onError.
    void close();
    bool isOpen() const;
    // Stops reading the device while the reader catches up; writes go on.
    void setReadPaused(bool paused);
    // Bytes queued by write() that the device has not taken yet.
    qint64 unsentBytes() const;

    std::function<void(const QByteArray& bytes)> onData;
    std::function<void(const QString& message)> onError;

private:
    class Line;
    std::shared_ptr<Line> line_;
};

} // namespace vorel
