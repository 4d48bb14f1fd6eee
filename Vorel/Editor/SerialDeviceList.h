#pragma once

#include <QString>
#include <QStringList>

namespace vorel {

// The serial device nodes a console cable can be opened on: USB adapters
// (/dev/ttyUSB*, /dev/ttyACM*), the UARTs of boards such as the Raspberry Pi
// (/dev/ttyAMA*) and NVIDIA's Jetson (/dev/ttyTHS*), Bluetooth serial links
// (/dev/rfcomm*), the stable names under /dev/serial/by-id and by-path, and
// the built-in ports /dev/ttyS* that have hardware behind them (the kernel
// creates many of those without any). Sorted ascending. A folder that cannot
// be read gives no entries; nothing is reported.
class SerialDeviceList {
public:
    // The roots are "/dev" and "/sys/class/tty"; other roots serve tests.
    explicit SerialDeviceList(QString devRoot = QStringLiteral("/dev"),
                              QString ttyClassRoot = QStringLiteral("/sys/class/tty"));

    QStringList list() const;

private:
    bool hasHardware(const QString& ttySName) const;

    QString m_devRoot;
    QString m_ttyClassRoot;
};

} // namespace vorel
